// `orvo_tray` as a user starts it, on the simulated machine with the toolkit
// offscreen:
//   - the cold start, from the program's start to its tray icon being
//     shown. Offscreen no tray host answers, so Qt's icon, once shown,
//     starts watching for one, and the offscreen platform warns that it
//     cannot ("systemTrayWindowChanged"): that line is the moment;
//   - the CPU time of the idle tray with its window hidden
//     (`--benchmark_filter=Idle`; takes a minute), and the frames drawn
//     meanwhile (none: the window is never shown).
#include <benchmark/benchmark.h>

#include "ui/ui_bench_support.h"

namespace orvo::tray {
namespace {

using namespace std::chrono_literals;
namespace bench = orvo::ui::bench;

constexpr std::string_view kTrayIconShown = "systemTrayWindowChanged";

void BM_TrayColdStartToIcon(benchmark::State& state) {
    bench::time_cold_starts(state, ORVO_TRAY_PROGRAM, {}, kTrayIconShown, ORVO_PROGRAM);
}
BENCHMARK(BM_TrayColdStartToIcon)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HiddenTrayIdleCpu(benchmark::State& state) {
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        bench::Session session;
        bench::Program tray(ORVO_TRAY_PROGRAM, {}, session);
        if (!tray.wait_for_error_line(kTrayIconShown, 60s)) {
            state.SkipWithError(("no tray icon: " + tray.error_output()).c_str());
            break;
        }
        // The start-up's own work (the first display discovery) settles first.
        (void)tray.count_error_lines(bench::kFrameRendered, 2s);
        const double cpu_start = bench::process_cpu_ms(tray.pid());
        const auto t0 = bench::Clock::now();
        const int frames = tray.count_error_lines(bench::kFrameRendered, idle);
        const double cpu_ms = bench::process_cpu_ms(tray.pid()) - cpu_start;
        const double idle_ms = bench::milliseconds(bench::Clock::now() - t0);
        const int shutdown = bench::run_program(ORVO_PROGRAM, {"shutdown"}, session);
        if (shutdown != 0 || tray.wait() != 0) {
            state.SkipWithError(("`orvo_tray` did not end cleanly: " + tray.error_output()).c_str());
            break;
        }
        bench::report_idle(state, cpu_ms, idle_ms, frames);
    }
}
BENCHMARK(BM_HiddenTrayIdleCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvo::tray

BENCHMARK_MAIN();
