// The Quick Access window's costs a user feels, on the simulated machine
// with the toolkit offscreen and the software renderer:
//   - the cold start of `orvo ui`, from the program's start to the window's
//     first frame (the frame line of Qt's software render loop);
//   - the CPU time of a hidden window left idle (`--benchmark_filter=Idle`;
//     takes a minute): the real runner in this process, its window hidden
//     as a user hides it, by bringing another program to the front; the
//     150 ms auto-hide timer keeps running and must not make it draw;
//   - opening each page and going back, from the controller's flag to the
//     first frame grabbed, and this process's memory over many such cycles.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/single_instance.h"
#include "quick_access/ui_worker.h"
#include "sim/machine/machine.h"
#include "ui/component_host.h"
#include "ui/controller_binding.h"
#include "ui/sample_states.h"
#include "ui/ui_bench_support.h"
#include "ui/qt_runner.h"
#include "ui/ui_toolkit.h"

namespace orvo::ui {
namespace {

using namespace std::chrono_literals;
using bench::Clock;

void BM_ColdStartToFirstFrame(benchmark::State& state) {
    bench::time_cold_starts(state, ORVO_PROGRAM, {"ui"}, bench::kFrameRendered, ORVO_PROGRAM);
}
BENCHMARK(BM_ColdStartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

double own_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs `then` on the UI thread once `ready` holds, looking every 10 ms,
// unless `owner` is gone by then.
void when(QObject* owner, std::function<bool()> ready, std::function<void()> then) {
    if (ready()) {
        then();
        return;
    }
    QTimer::singleShot(10, owner, [owner, ready = std::move(ready), then = std::move(then)]() mutable {
        when(owner, std::move(ready), std::move(then));
    });
}

void BM_HiddenWindowIdleCpu(benchmark::State& state) {
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        bench::Session session;
        session.apply_here();
        sim::machine().build(sim::default_machine_description());
        QtUiToolkit toolkit;
        int frames = 0;
        int frames_while_idle = -1;
        double cpu_ms = -1;
        Clock::time_point idle_start;
        double idle_ms = 0;
        std::string failure;
        // Owns the steps below: none outlives this iteration.
        QObject steps;
        // Ends the run as `orvo shutdown` does, so the runner's shutdown
        // listener lets go of its event too.
        const auto end_run = [] { (void)app::signal_shutdown(); };
        // Once the loop runs the window is shown: wait for its first frame,
        // then the user clicks another program and the window hides itself.
        QTimer::singleShot(idle + 60s, &steps, [&] {
            failure = "the window was not drawn, or not hidden, within a minute";
            end_run();
        });
        QTimer::singleShot(0, &steps, [&] {
            if (!toolkit.root()) {
                failure = "no window";
                end_run();
                return;
            }
            QQuickWindow& window = toolkit.root()->window->window();
            QObject::connect(&window, &QQuickWindow::frameSwapped, &steps, [&frames] { ++frames; });
            when(&steps, [&] { return frames > 0; }, [&] {
                const auto& others = sim::machine().opened_windows();
                if (others.size() < 2) {
                    failure = "the simulated desktop has no other program's window";
                    end_run();
                    return;
                }
                sim::machine().windows()->set_foreground_window(others[1]);
                when(&steps, [&window] { return !window.isVisible(); }, [&, idle] {
                    const int frames_at_hide = frames;
                    const double cpu_at_hide = own_cpu_ms();
                    idle_start = Clock::now();
                    QTimer::singleShot(idle, &steps, [&, frames_at_hide, cpu_at_hide] {
                        cpu_ms = own_cpu_ms() - cpu_at_hide;
                        idle_ms = bench::milliseconds(Clock::now() - idle_start);
                        frames_while_idle = frames - frames_at_hide;
                        end_run();
                    });
                });
            });
        });
        quick_access::UiRunOptions options;
        options.show_window = true;
        options.spawn_worker = quick_access::ui_worker_spawner();
        auto ran = quick_access::run_ui(toolkit, options);
        sim::machine().reset();
        if (!ran) failure = ran.error();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        bench::report_idle(state, cpu_ms, idle_ms, frames_while_idle);
    }
}
BENCHMARK(BM_HiddenWindowIdleCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A window with every property at its default and an everyday group, shown.
struct ShownWindow {
    ShownWindow() {
        auto made = new_bound_root_window(scheme);
        if (!made) throw std::runtime_error(made.error());
        bound = std::move(*made);
        for (const auto& [name, value] : idle_mirror_group()) (void)write_root_value(bound->window->root(), name, value);
        for (const auto& [name, value] : edid_target_display()) (void)write_root_value(bound->window->root(), name, value);
        window().show();
        settle();
        (void)window().grabWindow();
    }
    QQuickWindow& window() { return bound->window->window(); }
    quick_access::QuickAccessWindow& view() { return *bound->view; }
    // Posted work and the pages' deferred deletions.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool shows(const char* name) { return find_named_item(window().contentItem(), QString::fromLatin1(name)); }
    // From the controller's write to the first frame grabbed.
    double frame_after(const std::function<void()>& write) {
        const auto t0 = Clock::now();
        write();
        settle();
        (void)window().grabWindow();
        return bench::milliseconds(Clock::now() - t0);
    }

    SettableColorScheme scheme;
    std::unique_ptr<BoundRootWindow> bound;
};

// A page the controller opens with a write and closes with another.
struct Page {
    const char* name;  // the page's item
    std::function<void(quick_access::QuickAccessWindow&, bool)> show;
};

const std::vector<Page>& pages() {
    using View = quick_access::QuickAccessWindow;
    static const std::vector<Page> all = {
        {"target_screen_size_page", [](View& v, bool on) { v.set_show_target_screen_page(on); }},
        {"streaming_screen_page", [](View& v, bool on) { v.set_show_streaming_screen_page(on); }},
        {"manual_reference_page", [](View& v, bool on) { v.set_show_manual_reference_page(on); }},
        {"diagnostics_page", [](View& v, bool on) { v.set_show_diagnostics_page(on); }},
        {"remove_group_dialog", [](View& v, bool on) { v.set_pending_remove_group_index(on ? 0 : -1); }},
    };
    return all;
}

// Opens the page and goes back; false (with the state skipped) when the
// page did not come or did not go.
bool cycle(benchmark::State& state, ShownWindow& shown, const Page& page, double& open_ms, double& back_ms) {
    open_ms = shown.frame_after([&] { page.show(shown.view(), true); });
    const bool opened = shown.shows(page.name);
    back_ms = shown.frame_after([&] { page.show(shown.view(), false); });
    if (!opened || shown.shows(page.name) || !shown.shows("display_mapping_page")) {
        state.SkipWithError((std::string(page.name) + " did not open and close").c_str());
        return false;
    }
    return true;
}

void BM_PageOpenAndBack(benchmark::State& state) {
    const Page& page = pages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(page.name);
    ShownWindow shown;
    std::vector<double> opens, backs;
    for (auto _ : state) {
        double open_ms = 0, back_ms = 0;
        if (!cycle(state, shown, page, open_ms, back_ms)) break;
        opens.push_back(open_ms);
        backs.push_back(back_ms);
        state.SetIterationTime((open_ms + back_ms) / 1000.0);
    }
    state.counters["open_median_ms"] = bench::median(opens);
    state.counters["back_median_ms"] = bench::median(backs);
}
BENCHMARK(BM_PageOpenAndBack)->DenseRange(0, 4)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every page in turn, one per iteration: this process's resident memory
// before the first cycle and after the last.
void BM_PageCyclesMemory(benchmark::State& state) {
    ShownWindow shown;
    // One round first, so what every page loads once (its compiled markup,
    // glyphs) is in the start figure.
    double open_ms = 0, back_ms = 0;
    for (const Page& page : pages())
        if (!cycle(state, shown, page, open_ms, back_ms)) return;
    const double start = bench::resident_kib(::getpid());
    std::size_t i = 0;
    for (auto _ : state) {
        if (!cycle(state, shown, pages()[i++ % pages().size()], open_ms, back_ms)) break;
        state.SetIterationTime((open_ms + back_ms) / 1000.0);
    }
    const double end = bench::resident_kib(::getpid());
    state.counters["rss_start_kib"] = start;
    state.counters["rss_end_kib"] = end;
    state.counters["rss_growth_kib"] = end - start;
}
BENCHMARK(BM_PageCyclesMemory)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo::ui

int main(int argc, char** argv) {
    // The product's toolkit set-up, offscreen unless the caller chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (auto prepared = orvo::ui::prepare_ui_toolkit(); !prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().c_str());
        return 1;
    }
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    if (auto finished = orvo::ui::finish_ui_toolkit(); !finished) {
        std::fprintf(stderr, "%s\n", finished.error().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
