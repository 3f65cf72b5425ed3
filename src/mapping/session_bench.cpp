// Start and stop of a mapping session on the simulated machine with a
// virtual clock: how long each stage takes on the machine's clock, set
// against the fixed waits the stages are made of (the driver's and the
// device's delays, the 100 ms polls, the stop's two 750 ms pauses).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "mapping/session.h"
#include "sim/core/named_objects.h"
#include "mapping/session_env_sim.h"
#include "sim/machine/machine.h"

namespace {

using namespace orvo;

const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

void BM_SessionStartStop(benchmark::State& state) {
    // The caller's namespace (ORVO_SIM_NAMESPACE), else one of this run's
    // own: two runs on one machine never meet each other's named objects.
    const char* chosen = std::getenv("ORVO_SIM_NAMESPACE");
    const bool own_namespace = !chosen || !*chosen;
    if (own_namespace) sim::set_object_namespace("mapping-bench-" + std::to_string(::getpid()));
    double start_ms = 0, topology_ms = 0, stop_ms = 0;
    for (auto _ : state) {
        auto clock = std::make_shared<platform::VirtualClock>();
        sim::machine().build(sim::default_machine_description(), clock);
        const auto t0 = clock->now();
        std::chrono::nanoseconds first_progress{}, last_progress{};
        mapping::MappingEventSink sink([&](mapping::MappingEvent e) {
            if (std::holds_alternative<mapping::MappingEvent::TopologyProgress>(e.value)) {
                if (first_progress.count() == 0) first_progress = clock->now();
                last_progress = clock->now();
            }
        });
        config::MappingPlan plan{{{0, {1920, 1080, 60, 1}, config::Rotation::Deg0, config::MirrorRoute{kSecond}},
                                  {2, {1280, 720, 60, 1}, config::Rotation::Deg0, config::StreamOnlyRoute{}}}};
        auto session = mapping::start_mapping_session(plan, sink, std::make_shared<std::atomic<bool>>(false),
                                                      mapping::sim_session_env(sim::machine()));
        if (!session) {
            state.SkipWithError(("the start failed: " + mapping::display_mapping_error(session.error())).c_str());
            sim::machine().reset();
            break;
        }
        const auto t1 = clock->now();
        auto stopped = mapping::stop_mapping_session(*session);
        const auto t2 = clock->now();
        if (!stopped) {
            state.SkipWithError(("the stop failed: " + mapping::display_mapping_error(stopped.error())).c_str());
            sim::machine().reset();
            break;
        }
        start_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        topology_ms += std::chrono::duration<double, std::milli>(last_progress - first_progress).count();
        stop_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
        sim::machine().reset();
    }
    if (own_namespace) sim::remove_object_namespace();
    const double n = static_cast<double>(state.iterations());
    state.counters["start_to_ready_virtual_ms"] = start_ms / n;
    state.counters["topology_virtual_ms"] = topology_ms / n;
    state.counters["stop_virtual_ms"] = stop_ms / n;
}
BENCHMARK(BM_SessionStartStop)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
