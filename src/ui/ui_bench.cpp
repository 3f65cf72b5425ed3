// The Quick Access window's costs a user feels, on the simulated machine
// with the software renderer:
//   - the cold start of `orvo ui` on an X display ($DISPLAY, e.g. Xvfb),
//     from the program's start to the first paint of its mapped window as
//     the X server sees it, against a bare Qt Quick window of the same size
//     and flags started in the same runs (the floor; the ratio is a counter),
//     and against a static copy of the window's first page (its texts in
//     the bundled faces, no controller: the second ratio says what the
//     program adds to drawing that page);
//   - a hidden window left idle (`--benchmark_filter=Idle`; takes a minute):
//     the real runner in this process, its window hidden as a user hides it,
//     by bringing another program to the front: its CPU time, the frames it
//     drew and its wake-ups a second;
//   - with 8 groups, the controller bound to the window and the window shown
//     (offscreen unless QT_QPA_PLATFORM says otherwise): each page opened
//     and closed through the root window's callbacks, to the next frame the
//     window draws; the commit handlers and keystrokes, p50 and p99; the
//     busy indicator's frames a second against the screen's refresh rate,
//     and its picture changes a second;
//     and this process's memory over many page cycles.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/single_instance.h"
#include "common/benchmark_main.h"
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

QString qml_string(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Every visible text item under `item` as a Text of the same string, face,
// colour, place and alignment.
void copy_texts(QQuickItem* item, qreal opacity, const QRectF& view, QString& out, int& count) {
    opacity *= item->opacity();
    if (!item->isVisible() || opacity <= 0) return;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!text.isEmpty() && rect.intersects(view)) {
            const QFont font = item->property("font").value<QFont>();
            const QFontInfo face(font);
            const auto number = [](double v) { return QString::number(v); };
            // An enumeration's value by its name (the markup takes no number).
            const auto property = [item](const char* name) {
                const QMetaProperty p = item->metaObject()->property(item->metaObject()->indexOfProperty(name));
                const int value = p.read(item).toInt();
                const char* key = p.isEnumType() ? p.enumerator().valueToKey(value) : nullptr;
                return key ? QStringLiteral("Text.") + QLatin1String(key) : QString::number(value);
            };
            // Put together piece by piece: a page's text may hold "%1".
            out += QStringLiteral("  Text { x: ") + number(rect.x()) + QStringLiteral("; y: ") + number(rect.y()) +
                   QStringLiteral("; width: ") + number(rect.width()) + QStringLiteral("; height: ") +
                   number(rect.height()) + QStringLiteral("; opacity: ") + number(opacity) +
                   QStringLiteral("\n    text: ") + qml_string(text) +
                   QStringLiteral("; textFormat: Text.PlainText; color: \"") +
                   item->property("color").value<QColor>().name(QColor::HexArgb) +
                   QStringLiteral("\"\n    font.family: ") + qml_string(face.family()) +
                   (font.pixelSize() > 0 ? QStringLiteral("; font.pixelSize: ") + number(font.pixelSize())
                                         : QStringLiteral("; font.pointSize: ") + number(font.pointSizeF())) +
                   QStringLiteral("; font.weight: ") + number(font.weight()) + QStringLiteral("; font.italic: ") +
                   (font.italic() ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral("\n    horizontalAlignment: ") + property("horizontalAlignment") +
                   QStringLiteral("; verticalAlignment: ") + property("verticalAlignment") +
                   QStringLiteral("; elide: ") + property("elide") + QStringLiteral("; wrapMode: ") +
                   property("wrapMode") + QStringLiteral("; renderType: ") + property("renderType") +
                   QStringLiteral(" }\n");
            ++count;
        }
    }
    for (QQuickItem* child : item->childItems()) copy_texts(child, opacity, view, out, count);
}

// Ends the run as `orvo shutdown` does, so the runner's shutdown listener
// lets go of its event too.
void end_run() { (void)app::signal_shutdown(); }

// What a step of a window run has: the step's owner, the shown window, its
// frames drawn so far and the run's failure.
struct WindowRun {
    QObject& steps;
    QQuickWindow& window;
    const int& frames;
    std::string& failure;
};

// The real runner in this process on the default machine, its window shown
// (offscreen) as `orvo ui` shows it: `at_first_frame` runs once the window
// drew its first frame, and ends the run with end_run(); after `limit` the
// run fails with `late`. The failure, or nothing.
std::string run_default_window(std::chrono::milliseconds limit, const std::string& late,
                               const std::function<void(WindowRun)>& at_first_frame) {
    bench::Session session;
    session.apply_here();
    sim::machine().build(sim::default_machine_description());
    QtUiToolkit toolkit;
    std::string failure;
    int frames = 0;
    // Owns the steps: none outlives the run.
    QObject steps;
    QTimer::singleShot(limit, &steps, [&] {
        failure = late;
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
        when(&steps, [&] { return frames > 0; }, [&] { at_first_frame(WindowRun{steps, window, frames, failure}); });
    });
    quick_access::UiRunOptions options;
    options.show_window = true;
    options.spawn_worker = quick_access::ui_worker_spawner();
    auto ran = quick_access::run_ui(toolkit, options);
    sim::machine().reset();
    if (!ran) failure = ran.error();
    return failure;
}

// The first page `orvo ui` draws on the default machine, at its first
// frame, copied as static markup for the second floor: the same texts in
// the same faces, with no controller, no pages' markup and no other item.
// Written to `path`; the number of texts, or nothing with the reason in
// `failure`.
std::optional<int> write_first_page_copy(const std::string& path, std::string& failure) {
    QString markup;
    int texts = 0;
    failure = run_default_window(60s, "the window was not drawn within a minute", [&](WindowRun run) {
        markup = QStringLiteral("import QtQuick\n"
                                "Window { width: @WIDTH@; height: @HEIGHT@; visible: true; color: \"%1\"\n"
                                "  flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint\n")
                     .arg(run.window.color().name(QColor::HexArgb));
        copy_texts(run.window.contentItem(), 1.0, QRectF(0, 0, run.window.width(), run.window.height()), markup,
                   texts);
        markup += QStringLiteral("}\n");
        end_run();
    });
    if (!failure.empty()) return std::nullopt;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(markup.toUtf8()) < 0) {
        failure = "cannot write " + path;
        return std::nullopt;
    }
    return texts;
}

void BM_ColdStartToFirstPaint(benchmark::State& state) {
    // Refused before the page copy's run of the window, which takes seconds.
    if (std::string why; bench::x_display(why).empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string page_copy =
        (std::filesystem::temp_directory_path() / ("orvo-ui-bench-first-page-" + std::to_string(::getpid()) + ".qml"))
            .string();
    std::string failure;
    const auto texts = write_first_page_copy(page_copy, failure);
    if (!texts) {
        state.SkipWithError(("no copy of the first page: " + failure).c_str());
        return;
    }
    state.counters["page_copy_texts"] = *texts;
    bench::time_starts_to_paint(state, ORVO_PROGRAM, {"ui"}, bench::XPaints::Where::top_level, ORVO_PROGRAM, true,
                                page_copy);
    std::error_code ec;
    std::filesystem::remove(page_copy, ec);
}
BENCHMARK(BM_ColdStartToFirstPaint)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HiddenWindowIdleCpu(benchmark::State& state) {
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        int frames_while_idle = -1;
        double cpu_ms = -1;
        long long wakeups = 0;
        Clock::time_point idle_start;
        double idle_ms = 0;
        // Once the window drew its first frame the user clicks another
        // program, and the window hides itself.
        const std::string failure = run_default_window(
            idle + 60s, "the window was not drawn, or not hidden, within a minute", [&](WindowRun run) {
                const auto& others = sim::machine().opened_windows();
                if (others.size() < 2) {
                    run.failure = "the simulated desktop has no other program's window";
                    end_run();
                    return;
                }
                sim::machine().windows()->set_foreground_window(others[1]);
                QQuickWindow* window = &run.window;
                QObject* steps = &run.steps;
                const int* frames = &run.frames;
                when(steps, [window] { return !window->isVisible(); }, [&, steps, frames, idle] {
                    const int frames_at_hide = *frames;
                    const double cpu_at_hide = own_cpu_ms();
                    const bench::Wakeups wakeups_at_hide = bench::wakeups(::getpid());
                    idle_start = Clock::now();
                    QTimer::singleShot(idle, steps, [&, frames, frames_at_hide, cpu_at_hide, wakeups_at_hide] {
                        wakeups = bench::wakeups_since(::getpid(), wakeups_at_hide);
                        cpu_ms = own_cpu_ms() - cpu_at_hide;
                        idle_ms = bench::milliseconds(Clock::now() - idle_start);
                        frames_while_idle = *frames - frames_at_hide;
                        end_run();
                    });
                });
            });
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

void BM_PageOpenAndBack(benchmark::State& state, const Page& page) {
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
// Each named after its page.
const bool pages_registered = [] {
    for (const Page& page : pages()) {
        benchmark::RegisterBenchmark(("BM_PageOpenAndBack/" + std::string(page.name)).c_str(), BM_PageOpenAndBack,
                                     page)
            ->Iterations(100)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// The commit handlers and keystrokes of `quick_access_bench`, on the bound
// and shown window: the handler with the bindings' writes and the relayout
// it starts. The window draws between actions, untimed, as it would
// between a user's clicks.
void BM_BoundHandler(benchmark::State& state, const handlers::Action& action) {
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
        if (action.reset) action.reset(b.c, i - 1);
        b.settle();
    }
    handlers::report_latency(state, ms);
}
// The first five actions (a group selected, a target picked, a group added
// and a keystroke in each editor), each named after its action.
const bool bound_handlers_registered = [] {
    const auto& all = handlers::actions();
    for (std::size_t a = 0; a < 5 && a < all.size(); ++a) {
        benchmark::RegisterBenchmark(("BM_BoundHandler/" + std::string(all[a].name)).c_str(), BM_BoundHandler, all[a])
            ->Iterations(500)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

// The busy indicator spinning while a mapping starts or stops, on the bound
// and shown window: the frames it draws a second against the screen's
// refresh rate, and this process's CPU time a second; then how often a
// frame's picture differs from the one before (a frame that draws the same
// picture again costs without showing anything).
void BM_BusyIndicatorFrames(benchmark::State& state) {
    BoundController b(8);
    for (auto _ : state) {
        quick_access::set_mapping_state(*b.c.window, false, true);
        b.run_for(500ms);  // the indicator appears and settles into its spin
        const int frames_start = b.frames;
        const double cpu_start = own_cpu_ms();
        const auto t0 = Clock::now();
        b.run_for(std::chrono::seconds(state.range(0)));
        const double ms = bench::milliseconds(Clock::now() - t0);
        const double cpu_ms = own_cpu_ms() - cpu_start;
        const int frames = b.frames - frames_start;
        // Then as long again, each frame's picture grabbed (untimed: the
        // grab draws the scene once more) and set against the last one's.
        int grabbed = 0, changes = 0;
        bool grabbing = false;
        QImage last = b.window().grabWindow();
        // Owns the connection and the grabs still to come.
        auto grabs = std::make_unique<QObject>();
        QObject::connect(&b.window(), &QQuickWindow::frameSwapped, grabs.get(), [&] {
            if (grabbing) return;
            QTimer::singleShot(0, grabs.get(), [&] {
                grabbing = true;
                QImage picture = b.window().grabWindow();
                grabbing = false;
                ++grabbed;
                if (picture != last) ++changes;
                last = std::move(picture);
            });
        });
        const auto t1 = Clock::now();
        b.run_for(std::chrono::seconds(state.range(0)));
        const double grab_ms = bench::milliseconds(Clock::now() - t1);
        grabs.reset();
        quick_access::set_mapping_state(*b.c.window, false, false);
        b.quiet();
        state.SetIterationTime(ms / 1000.0);
        state.counters["frames_per_second"] = frames * 1000.0 / ms;
        state.counters["refresh_rate_hz"] = b.window().screen() ? b.window().screen()->refreshRate() : 0.0;
        state.counters["cpu_percent"] = cpu_ms * 100.0 / ms;
        state.counters["grabbed_frames_per_second"] = grabbed * 1000.0 / grab_ms;
        state.counters["picture_changes_per_second"] = changes * 1000.0 / grab_ms;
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
    return orvo::bench::run_benchmarks(argc, argv);
}
