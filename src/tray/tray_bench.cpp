// `orvo_tray` as a user starts it, on the simulated machine:
//   - the cold start on an X display ($DISPLAY, e.g. Xvfb) with a tray host
//     running (`trayer`, started by the benchmark; skipped when it is not
//     installed), from the program's start to the first paint of its icon
//     inside the tray host, as the X server sees it;
//   - the idle tray with its window hidden (`--benchmark_filter=Idle`; takes
//     a minute), offscreen: its CPU time, the frames drawn meanwhile (none:
//     the window is never shown) and its wake-ups a second.
#include <benchmark/benchmark.h>

#include "ui/ui_bench_support.h"

namespace orvo::tray {
namespace {

using namespace std::chrono_literals;
namespace bench = orvo::ui::bench;

// Offscreen no tray host answers, so Qt's icon, once shown, starts watching
// for one, and the offscreen platform warns that it cannot: that line is
// the moment the icon was shown.
constexpr std::string_view kTrayIconShown = "systemTrayWindowChanged";

void BM_TrayColdStartToIconPainted(benchmark::State& state) {
    std::string why;
    const std::string display = bench::x_display(why);
    const std::string trayer = bench::find_on_path("trayer");
    if (display.empty() || trayer.empty()) {
        state.SkipWithError(display.empty() ? why.c_str()
                                            : "no tray host: install Debian's `trayer` (apt-get install trayer)");
        return;
    }
    auto paints = bench::XPaints::open(display, why);
    if (!paints) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (paints->selection_owned("_NET_SYSTEM_TRAY_S0", 0ms)) {
        state.SkipWithError(("the X display " + display + " has a tray host already: use one of its own").c_str());
        return;
    }
    bench::Session host_session(display);
    bench::Program host(trayer, {"--expand", "false", "--widthtype", "request"}, host_session);
    if (!paints->selection_owned("_NET_SYSTEM_TRAY_S0", 10s)) {
        state.SkipWithError(("`trayer` did not take the tray: " + host.error_output()).c_str());
        return;
    }
    paints.reset();
    bench::time_starts_to_paint(state, ORVO_TRAY_PROGRAM, {}, bench::XPaints::Where::embedded, ORVO_PROGRAM, false);
}
BENCHMARK(BM_TrayColdStartToIconPainted)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        const bench::Wakeups wakeups_start = bench::wakeups(tray.pid());
        const auto t0 = bench::Clock::now();
        const int frames = tray.count_error_lines(bench::kFrameRendered, idle);
        const double cpu_ms = bench::process_cpu_ms(tray.pid()) - cpu_start;
        const long long wakeups = bench::wakeups_since(tray.pid(), wakeups_start);
        const double idle_ms = bench::milliseconds(bench::Clock::now() - t0);
        const int shutdown = bench::run_program(ORVO_PROGRAM, {"shutdown"}, session);
        if (shutdown != 0 || tray.wait() != 0) {
            state.SkipWithError(("`orvo_tray` did not end cleanly: " + tray.error_output()).c_str());
            break;
        }
        bench::report_idle(state, cpu_ms, idle_ms, frames, wakeups);
    }
}
BENCHMARK(BM_HiddenTrayIdleCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvo::tray

BENCHMARK_MAIN();
