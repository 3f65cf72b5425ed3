// `orvo_tray` as a user starts it, on the simulated machine, on an X display
// ($DISPLAY, e.g. Xvfb) with no tray host of its own: the benchmark starts
// one (Debian's `trayer`; skipped when it is not installed):
//   - the cold start, from the program's start to the first paint of its
//     icon inside the tray host, as the X server sees it;
//   - the idle tray with its window hidden (`--benchmark_filter=Idle`; takes
//     a minute), once its icon was painted: its CPU time, the frames drawn
//     meanwhile (none: the window is never shown) and its wake-ups a second.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui/ui_bench_support.h"

namespace orvo::tray {
namespace {

using namespace std::chrono_literals;
namespace bench = orvo::ui::bench;

constexpr const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";

// The X display with the benchmark's own tray host running on it, and a
// watch on the display's paints from before the host started.
struct TrayHost {
    std::string display;
    std::unique_ptr<bench::XPaints> paints;
    std::unique_ptr<bench::Session> session;
    std::unique_ptr<bench::Program> host;
};

// Null, with the state skipped, when there is no display or `trayer`, the
// display has a tray host already, or `trayer` does not take the tray.
std::unique_ptr<TrayHost> start_tray_host(benchmark::State& state) {
    auto tray = std::make_unique<TrayHost>();
    std::string why;
    tray->display = bench::x_display(why);
    const std::string trayer = bench::find_on_path("trayer");
    if (tray->display.empty() || trayer.empty()) {
        state.SkipWithError(tray->display.empty() ? why.c_str()
                                                  : "no tray host: install Debian's `trayer` (apt-get install trayer)");
        return nullptr;
    }
    tray->paints = bench::XPaints::open(tray->display, why);
    if (!tray->paints) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    if (tray->paints->selection_owned(kTraySelection, 0ms)) {
        state.SkipWithError(
            ("the X display " + tray->display + " has a tray host already: use a display of its own").c_str());
        return nullptr;
    }
    tray->session = std::make_unique<bench::Session>(tray->display);
    tray->host = std::make_unique<bench::Program>(
        trayer, std::vector<std::string>{"--expand", "false", "--widthtype", "request"}, *tray->session);
    if (!tray->paints->selection_owned(kTraySelection, 10s)) {
        state.SkipWithError(("`trayer` did not take the tray: " + tray->host->error_output()).c_str());
        return nullptr;
    }
    tray->paints->forget();
    return tray;
}

void BM_TrayColdStartToIconPainted(benchmark::State& state) {
    auto tray = start_tray_host(state);
    if (!tray) return;
    tray->paints.reset();
    bench::time_starts_to_paint(state, ORVO_TRAY_PROGRAM, {}, bench::XPaints::Where::embedded, ORVO_PROGRAM, false);
}
BENCHMARK(BM_TrayColdStartToIconPainted)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HiddenTrayIdleCpu(benchmark::State& state) {
    const auto idle = std::chrono::seconds(state.range(0));
    auto tray_host = start_tray_host(state);
    if (!tray_host) return;
    for (auto _ : state) {
        bench::Session session(tray_host->display);
        tray_host->paints->forget();
        bench::Program tray(ORVO_TRAY_PROGRAM, {}, session);
        if (!tray_host->paints->wait_paint(bench::XPaints::Where::embedded, 60s)) {
            state.SkipWithError(("no tray icon was painted within a minute: " + tray.error_output()).c_str());
            break;
        }
        tray_host->paints->forget();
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
