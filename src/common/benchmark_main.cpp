#include "common/benchmark_main.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace orvo::bench {
namespace {

// Shows the runs as the library's own display (its --benchmark_format)
// does, and counts those that ended with an error.
class ErrorCountingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit ErrorCountingReporter(benchmark::BenchmarkReporter& shown) : shown_(shown) {
        SetOutputStream(&shown.GetOutputStream());
        SetErrorStream(&shown.GetErrorStream());
    }
    bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) ++errors_;
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }
    int errors() const { return errors_; }

private:
    benchmark::BenchmarkReporter& shown_;
    int errors_ = 0;
};

}  // namespace

int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The library's default display lives as long as the program.
    ErrorCountingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // No match: the library said so on standard error.
    return matched == 0 || reporter.errors() > 0 ? 1 : 0;
}

}  // namespace orvo::bench
