# The mapping session (staged start, topology bring-up, stop) and the
# console's mapping entry, on top of orvo_mapping_base.
orvo_add_library(orvo_mapping
  SOURCES session_start.cpp session_topology.cpp session_stop.cpp session_env.cpp
  DEPS orvo_mapping_base orvo_config orvo_display orvo_virtual_display orvo_window_migration orvo_renderer
       orvo_diagnostics)

# End-to-end scenarios on the simulated machine (host only).
if(NOT ORVO_WINDOWS)
  orvo_add_test(mapping_tests
    HOST_SOURCES session_scenarios_test.cpp
    DEPS orvo_mapping orvo_sim_machine
    TIMEOUT 600)
endif()

orvo_add_benchmark(mapping_bench SOURCES session_bench.cpp DEPS orvo_mapping orvo_sim_machine)
# A run to its end exits 0; a filter that matches no benchmark is refused.
orvo_add_benchmark_check(mapping_bench_runs BENCHMARK mapping_bench EXIT 0 EXPECT "BM_SessionStartStop")
orvo_add_benchmark_check(mapping_bench_refuses_an_unknown_filter BENCHMARK mapping_bench
  ARGS --benchmark_filter=NoSuchBenchmark EXIT 1 EXPECT "Failed to match any benchmarks against regex: NoSuchBenchmark")
