// Latency of the handlers that commit and save on the UI thread, with 8
// groups over 6 displays and the real configuration file written, and of
// one keystroke in the streaming and manual reference editors: the
// controller alone, with no window bound (`ui_bench` times the same actions
// on the bound window; the difference is the bindings' cost).
#include <benchmark/benchmark.h>

#include "quick_access/handler_bench_support.h"

namespace orvo::quick_access {
namespace {

void BM_Handler(benchmark::State& state) {
    const bench::Action& action = bench::actions()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(action.name);
    bench::Controller c(action.groups);
    action.prepare(c);
    c.run_timers();
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        action.step(c, i++);
        c.run_timers();
        ms.push_back(bench::milliseconds(std::chrono::steady_clock::now() - t0));
        state.SetIterationTime(ms.back() / 1000.0);
        if (action.undo) {
            action.undo(c);
            c.run_timers();
        }
    }
    bench::report_latency(state, ms);
}
BENCHMARK(BM_Handler)
    ->DenseRange(0, 4)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvo::quick_access
