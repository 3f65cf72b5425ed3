// The Quick Access window's costs a user feels, on the simulated machine
// with the software renderer:
//   - the cold start of `orvo ui` on an X display ($DISPLAY, e.g. Xvfb),
//     from the program's start to the first paint of its mapped window as
//     the X server sees it, against a Qt Quick hello-world of the same size
//     and flags started in the same runs (the floor; the ratio is a counter);
//   - a hidden window left idle (`--benchmark_filter=Idle`; takes a minute):
//     the real runner in this process, its window hidden as a user hides it,
//     by bringing another program to the front: its CPU time, the frames it
//     drew and its wake-ups a second;
//   - with 8 groups, the controller bound to the window and the window shown
//     (offscreen unless QT_QPA_PLATFORM says otherwise): each page opened
//     and closed through the root window's callbacks, to the next frame the
//     window draws; the commit handlers and keystrokes, p50 and p99; the
//     busy indicator's frames a second against the screen's refresh rate;
//     and this process's memory over many page cycles.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "app/single_instance.h"
#include "quick_access/handler_bench_support.h"
#include "quick_access/ui_worker.h"
#include "sim/machine/machine.h"
#include "ui/component_host.h"
#include "ui/controller_binding.h"
#include "ui/ui_bench_support.h"
#include "ui/qt_runner.h"
#include "ui/ui_toolkit.h"

namespace orvo::ui {
namespace {

using namespace std::chrono_literals;
using bench::Clock;
namespace handlers = quick_access::bench;

void BM_ColdStartToFirstPaint(benchmark::State& state) {
    bench::time_starts_to_paint(state, ORVO_PROGRAM, {"ui"}, bench::XPaints::Where::top_level, ORVO_PROGRAM, true);
}
BENCHMARK(BM_ColdStartToFirstPaint)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        long long wakeups = 0;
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
                    const bench::Wakeups wakeups_at_hide = bench::wakeups(::getpid());
                    idle_start = Clock::now();
                    QTimer::singleShot(idle, &steps, [&, frames_at_hide, cpu_at_hide, wakeups_at_hide] {
                        wakeups = bench::wakeups_since(::getpid(), wakeups_at_hide);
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
        bench::report_idle(state, cpu_ms, idle_ms, frames_while_idle, wakeups);
    }
}
BENCHMARK(BM_HiddenWindowIdleCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The controller with `groups` groups bound to the real window, shown.
struct BoundController {
    explicit BoundController(std::size_t groups) : c(groups) {
        auto made = new_quick_access_window(scheme);
        if (!made) throw std::runtime_error(made.error());
        qml = std::move(*made);
        auto bound = bind_root_window(*c.window, *qml);
        if (!bound) throw std::runtime_error(bound.error());
        binding = std::move(*bound);
        QObject::connect(&window(), &QQuickWindow::frameSwapped, &window(), [this] { ++frames; });
        window().show();
        quiet();
    }
    ~BoundController() {
        binding = ViewBinding();
        qml.reset();
        settle();
    }
    QQuickWindow& window() { return qml->window(); }
    // Posted work, the relayout timers and the pages' deferred deletions.
    void settle() {
        QCoreApplication::processEvents();
        c.run_timers();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Until the window has drawn what was asked and is idle again.
    void quiet() {
        for (int seen = -1; seen != frames;) {
            seen = frames;
            const auto until = Clock::now() + 30ms;
            while (Clock::now() < until) {
                settle();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        }
    }
    // Fires a callback of the root window as its markup does.
    void fire(const char* callback, std::optional<int> value = std::nullopt) {
        if (value) QMetaObject::invokeMethod(&window(), callback, Qt::DirectConnection, Q_ARG(int, *value));
        else QMetaObject::invokeMethod(&window(), callback, Qt::DirectConnection);
    }
    // From `act` to the next frame the window draws; nothing when none
    // comes within a second.
    std::optional<double> frame_after(const std::function<void()>& act) {
        const int before = frames;
        const auto t0 = Clock::now();
        act();
        c.run_timers();
        const auto limit = t0 + 1s;
        while (frames == before && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            c.run_timers();
        }
        if (frames == before) return std::nullopt;
        return bench::milliseconds(Clock::now() - t0);
    }
    // Runs the event loop for `span` as the program does: asleep between
    // events, so the CPU time is the window's own.
    void run_for(std::chrono::milliseconds span) {
        QEventLoop loop;
        QTimer::singleShot(span, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bool shows(const char* name) { return find_named_item(window().contentItem(), QString::fromLatin1(name)); }

    handlers::Controller c;
    SettableColorScheme scheme;
    std::shared_ptr<QuickAccessWindow> qml;
    ViewBinding binding;
    int frames = 0;
};

// A page the user opens and closes: the group it belongs to and the
// callbacks its button and its back header fire.
struct Page {
    const char* name;  // the page's item
    int group;
    const char* open;
    const char* close;
};

const std::vector<Page>& pages() {
    static const std::vector<Page> all = {
        {"target_screen_size_page", 0, "open_target_screen_page", "close_target_screen_page"},
        {"streaming_screen_page", 6, "open_streaming_screen_page", "close_streaming_screen_page"},
        {"manual_reference_page", 0, "open_manual_reference_page", "close_manual_reference_page"},
        {"diagnostics_page", 0, "show_diagnostics", "close_diagnostics_page"},
    };
    return all;
}

// Opens the page and goes back, each to its frame; false (with the state
// skipped) when the page did not come or did not go.
bool cycle(benchmark::State& state, BoundController& b, const Page& page, double& open_ms, double& back_ms) {
    const auto fail = [&](const char* what) {
        state.SkipWithError((std::string(page.name) + " " + what).c_str());
        return false;
    };
    if (quick_access::read_active(b.c.state) != static_cast<std::size_t>(page.group)) {
        b.fire("select_mapping_group", page.group);
        b.quiet();
    }
    const auto opened = b.frame_after([&] { b.fire(page.open); });
    if (!opened || !b.shows(page.name)) return fail("did not open to a new frame");
    b.quiet();
    const auto back = b.frame_after([&] { b.fire(page.close); });
    if (!back || b.shows(page.name) || !b.shows("display_mapping_page")) return fail("did not close to a new frame");
    b.quiet();
    open_ms = *opened;
    back_ms = *back;
    return true;
}

void BM_PageOpenAndBack(benchmark::State& state) {
    const Page& page = pages()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(page.name);
    BoundController b(8);
    std::vector<double> opens, backs;
    for (auto _ : state) {
        double open_ms = 0, back_ms = 0;
        if (!cycle(state, b, page, open_ms, back_ms)) break;
        opens.push_back(open_ms);
        backs.push_back(back_ms);
        state.SetIterationTime((open_ms + back_ms) / 1000.0);
    }
    state.counters["open_p50_ms"] = handlers::percentile(opens, 0.50);
    state.counters["open_p99_ms"] = handlers::percentile(opens, 0.99);
    state.counters["back_p50_ms"] = handlers::percentile(backs, 0.50);
    state.counters["back_p99_ms"] = handlers::percentile(backs, 0.99);
}
BENCHMARK(BM_PageOpenAndBack)->DenseRange(0, 3)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The commit handlers and keystrokes of `quick_access_bench`, on the bound
// and shown window: the handler with the bindings' writes and the relayout
// it starts. The window draws between actions, untimed, as it would
// between a user's clicks.
void BM_BoundHandler(benchmark::State& state) {
    const handlers::Action& action = handlers::actions()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(action.name);
    BoundController b(action.groups);
    action.prepare(b.c);
    b.quiet();
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        action.step(b.c, i++);
        b.c.run_timers();
        ms.push_back(bench::milliseconds(Clock::now() - t0));
        state.SetIterationTime(ms.back() / 1000.0);
        if (action.undo) action.undo(b.c);
        b.settle();
    }
    handlers::report_latency(state, ms);
}
BENCHMARK(BM_BoundHandler)->DenseRange(0, 4)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The busy indicator spinning while a mapping starts or stops, on the bound
// and shown window: the frames it draws a second against the screen's
// refresh rate, and this process's CPU time a second.
void BM_BusyIndicatorFrames(benchmark::State& state) {
    BoundController b(8);
    for (auto _ : state) {
        b.c.window->set_mapping_busy(true);
        b.run_for(500ms);  // the indicator appears and settles into its spin
        const int frames_start = b.frames;
        const double cpu_start = own_cpu_ms();
        const auto t0 = Clock::now();
        b.run_for(std::chrono::seconds(state.range(0)));
        const double ms = bench::milliseconds(Clock::now() - t0);
        const double cpu_ms = own_cpu_ms() - cpu_start;
        const int frames = b.frames - frames_start;
        b.c.window->set_mapping_busy(false);
        b.quiet();
        state.SetIterationTime(ms / 1000.0);
        state.counters["frames_per_second"] = frames * 1000.0 / ms;
        state.counters["refresh_rate_hz"] = b.window().screen() ? b.window().screen()->refreshRate() : 0.0;
        state.counters["cpu_percent"] = cpu_ms * 100.0 / ms;
    }
}
BENCHMARK(BM_BusyIndicatorFrames)->Arg(5)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// Every page in turn, one per iteration: this process's resident memory
// before the first cycle and after the last.
void BM_PageCyclesMemory(benchmark::State& state) {
    BoundController b(8);
    // One round first, so what every page loads once (its compiled markup,
    // glyphs) is in the start figure.
    double open_ms = 0, back_ms = 0;
    for (const Page& page : pages())
        if (!cycle(state, b, page, open_ms, back_ms)) return;
    const double start = bench::resident_kib(::getpid());
    std::size_t i = 0;
    for (auto _ : state) {
        if (!cycle(state, b, pages()[i++ % pages().size()], open_ms, back_ms)) break;
        state.SetIterationTime((open_ms + back_ms) / 1000.0);
    }
    const double end = bench::resident_kib(::getpid());
    state.counters["rss_start_kib"] = start;
    state.counters["rss_end_kib"] = end;
    state.counters["rss_growth_kib"] = end - start;
}
BENCHMARK(BM_PageCyclesMemory)->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);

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
