// Cost of one record, and how long a writer waits while another rotates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/diagnostics.h"

namespace orvo::diagnostics {
namespace {

// Owns a log in a temporary folder named after the process id. Benchmarks in one process reuse
// that name one after another, each removing the folder when it is done.
struct BenchLog {
    std::filesystem::path dir;
    std::unique_ptr<DiagnosticsLog> log;  // null when it could not be opened
    std::string error;
    explicit BenchLog(std::uint64_t limit = kLogSizeLimit) {
        dir = std::filesystem::temp_directory_path() /
              ("orvo-bench-" + std::to_string(platform::current_process_id()));
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        auto opened = DiagnosticsLog::open(LogDependencies{}, (dir / "orvo.log").string(), limit);
        if (opened) log = std::move(*opened);
        else error = "the log could not be opened: " + opened.error().text;
    }
    ~BenchLog() {
        // The log closes its file before the folder is removed; Windows may refuse to delete a
        // file that is still open.
        log.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The first failed write of any thread, reported once the timed loops are
// over (a thread that left its loop early would keep the others waiting).
class WriteFailures {
public:
    void add(const LogError& e) {
        std::lock_guard lock(mutex_);
        // Later errors are ignored, so the report names the first failure and not its
        // consequences.
        if (first_.empty()) first_ = "a record could not be written: " + e.text;
    }
    void report(benchmark::State& state) {
        std::lock_guard lock(mutex_);
        if (!first_.empty()) state.SkipWithError(first_.c_str());
    }

private:
    std::mutex mutex_;
    std::string first_;
};

DiagnosticRecord bench_record(LogLevel level) {
    return DiagnosticRecord{unix_time_millis(), level, "renderer", "dirty-copy-stats", "4242-1",
                            "frames=240 dirty_rects=12 copied_bytes=3145728 full_copies=0"};
}

void BM_WriteInfo(benchmark::State& state) {
    // Static because every benchmark thread runs this function and all must write to one log.
    // Thread 0 fills the pointers before the timed loop, whose start waits for all threads, so the
    // others do not read them too early.
    static BenchLog* shared = nullptr;
    static WriteFailures* failures = nullptr;
    if (state.thread_index() == 0) {
        shared = new BenchLog();
        failures = new WriteFailures();
    }
    for (auto _ : state) {
        if (!shared->log) continue;
        if (auto written = shared->log->write_record(bench_record(LogLevel::info)); !written)
            failures->add(written.error());
    }
    // The end of the loop also waits for all threads, so none is still writing when thread 0
    // deletes the log.
    if (state.thread_index() == 0) {
        if (!shared->log) state.SkipWithError(shared->error.c_str());
        failures->report(state);
        delete shared;
        delete failures;
        shared = nullptr;
        failures = nullptr;
    }
}
BENCHMARK(BM_WriteInfo)->Threads(1)->Threads(8)->UseRealTime();

// Each of these records is flushed to disk before write_record returns, so this measures the flush
// as well as the write.
void BM_WriteError(benchmark::State& state) {
    BenchLog bench;
    if (!bench.log) {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    WriteFailures failures;
    for (auto _ : state) {
        if (auto written = bench.log->write_record(bench_record(LogLevel::error)); !written)
            failures.add(written.error());
    }
    failures.report(state);
}
BENCHMARK(BM_WriteError);

// The longest time a writer waits while the other thread's records rotate
// the file over and over (a small limit makes every few records rotate).
void BM_LongestWaitDuringRotation(benchmark::State& state) {
    // One of these lines takes 188 bytes with a 13-digit time. 21 of them make 3948 bytes and the
    // next would reach 4136, so about every 21 records cause a rotation.
    BenchLog bench(4096);
    if (!bench.log) {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    WriteFailures failures;
    std::atomic<bool> stop{false};
    std::thread rotator([&] {
        while (!stop.load())
            if (auto written = bench.log->write_record(bench_record(LogLevel::info)); !written)
                failures.add(written.error());
    });
    std::chrono::nanoseconds longest{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto written = bench.log->write_record(bench_record(LogLevel::info));
        // The time covers serializing and writing as well as the wait for the mutex, and it
        // includes rotations this thread has to do itself.
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
        if (!written) failures.add(written.error());
    }
    // The rotator must be joined before the failures are reported and the locals it refers to are
    // destroyed.
    stop = true;
    rotator.join();
    failures.report(state);
    state.counters["longest_wait_us"] = std::chrono::duration<double, std::micro>(longest).count();
}
// A fixed count gives each run the same number of chances to meet a slow rotation, since a maximum
// tends to grow with the number of samples.
BENCHMARK(BM_LongestWaitDuringRotation)->Iterations(20000);

}  // namespace
}  // namespace orvo::diagnostics
