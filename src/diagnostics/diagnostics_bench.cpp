// Cost of one record, and how long a writer waits while another rotates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "diagnostics/diagnostics.h"

namespace orvo::diagnostics {
namespace {

struct BenchLog {
    std::filesystem::path dir;
    std::unique_ptr<DiagnosticsLog> log;
    explicit BenchLog(std::uint64_t limit = kLogSizeLimit) {
        dir = std::filesystem::temp_directory_path() /
              ("orvo-bench-" + std::to_string(platform::current_process_id()));
        std::filesystem::create_directories(dir);
        log = std::move(*DiagnosticsLog::open(LogDependencies{}, (dir / "orvo.log").string(), limit));
    }
    ~BenchLog() {
        log.reset();
        std::filesystem::remove_all(dir);
    }
};

DiagnosticRecord bench_record(LogLevel level) {
    return DiagnosticRecord{unix_time_millis(), level, "renderer", "dirty-copy-stats", "4242-1",
                            "frames=240 dirty_rects=12 copied_bytes=3145728 full_copies=0"};
}

void BM_WriteInfo(benchmark::State& state) {
    static BenchLog* shared = nullptr;
    if (state.thread_index() == 0) shared = new BenchLog();
    for (auto _ : state) (void)shared->log->write_record(bench_record(LogLevel::info));
    if (state.thread_index() == 0) {
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK(BM_WriteInfo)->Threads(1)->Threads(8)->UseRealTime();

void BM_WriteError(benchmark::State& state) {
    BenchLog bench;
    for (auto _ : state) (void)bench.log->write_record(bench_record(LogLevel::error));
}
BENCHMARK(BM_WriteError);

// The longest time a writer waits while the other thread's records rotate
// the file over and over (a small limit makes every few records rotate).
void BM_LongestWaitDuringRotation(benchmark::State& state) {
    BenchLog bench(4096);
    std::atomic<bool> stop{false};
    std::thread rotator([&] {
        while (!stop.load()) (void)bench.log->write_record(bench_record(LogLevel::info));
    });
    std::chrono::nanoseconds longest{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        (void)bench.log->write_record(bench_record(LogLevel::info));
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
    }
    stop = true;
    rotator.join();
    state.counters["longest_wait_us"] = std::chrono::duration<double, std::micro>(longest).count();
}
BENCHMARK(BM_LongestWaitDuringRotation)->Iterations(20000);

}  // namespace
}  // namespace orvo::diagnostics

BENCHMARK_MAIN();
