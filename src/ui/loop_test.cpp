// The event loop's services: posts from other threads, the end of the
// loop, timers, the native window's host, and a hidden window that draws
// nothing.
#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>
#include <thread>
#include <gtest/gtest.h>

#include <chrono>

#include "quick_access/placement.h"
#include "ui/controller_binding.h"
#include "ui/quick_access_window.h"
#include "ui/qt_event_loop.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::loop_test {
namespace {

using namespace std::chrono_literals;

// Ends a loop that a broken test would leave running.
void guard_loop() {
    QTimer::singleShot(10s, qApp, [] { QCoreApplication::exit(99); });
}

TEST(UiLoop, PostsFromOtherThreadsRunOnTheUiThreadInOrder) {
    auto loop = std::make_shared<QtEventLoop>();
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> seen;
    bool all_on_ui_thread = true;
    std::thread worker([&, loop] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(loop->post([&, i] {
                seen.push_back(i);
                all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
            }));
        }
        loop->quit();  // as the shutdown listener does
    });
    guard_loop();
    EXPECT_EQ(loop->run(), 0);
    worker.join();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(all_on_ui_thread);
}

TEST(UiLoop, NothingPostedAfterTheQuitRuns) {
    auto loop = std::make_shared<QtEventLoop>();
    int ran = 0;
    EXPECT_TRUE(loop->live());
    loop->quit();  // asked before the loop runs: it ends as soon as it starts
    ASSERT_TRUE(loop->post([&] { ++ran; }));  // queued behind the quit
    guard_loop();
    EXPECT_EQ(loop->run(), 0);
    EXPECT_FALSE(loop->live());
    EXPECT_FALSE(loop->post([&] { ++ran; }));
    testing::process_events();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop->run(), 0);  // a second run returns at once

    // The last owner may be another thread; posting there stays safe.
    std::thread last([&ran, loop = std::move(loop)]() mutable {
        EXPECT_FALSE(loop->post([&] { ++ran; }));
        loop.reset();
    });
    last.join();
    testing::process_events();
    EXPECT_EQ(ran, 0);
}

TEST(UiLoop, HidingTheLastWindowDoesNotEndTheLoop) {
    SettableColorScheme scheme;
    auto window = new_quick_access_window(scheme);
    ASSERT_TRUE(window.ok()) << window.error();
    QtEventLoop loop;
    QQuickWindow& w = window.value()->window();
    w.show();
    bool still_running = false;
    QTimer::singleShot(0, qApp, [&] { w.close(); });
    QTimer::singleShot(50, qApp, [&] {
        still_running = true;
        loop.quit();
    });
    guard_loop();
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(still_running);
}

TEST(QtTimers, ZeroDelayRunsAfterTheCurrentHandler) {
    QtTimers timers;
    std::vector<std::string> order;
    timers.single_shot(0ms, [&] { order.push_back("timer"); });
    order.push_back("handler returns");
    EXPECT_EQ(order, (std::vector<std::string>{"handler returns"}));
    testing::process_events();
    EXPECT_EQ(order, (std::vector<std::string>{"handler returns", "timer"}));
}

TEST(QtTimers, DelayedAndRepeatingTimers) {
    QtTimers timers;
    bool later = false;
    // Not early: judged by the clock, not by how long the loop ran before a
    // look (a busy machine can hold this thread past the delay).
    const auto set_at = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fired_at{};
    timers.single_shot(60ms, [&] {
        later = true;
        fired_at = std::chrono::steady_clock::now();
    });
    int ticks = 0;
    const auto id = timers.start_repeating(20ms, [&] { ++ticks; });
    EXPECT_TRUE(timers.running(id));
    testing::process_events(180);
    EXPECT_TRUE(later);
    EXPECT_GE(fired_at - set_at, 60ms);
    EXPECT_GE(ticks, 3);
    timers.stop(id);
    EXPECT_FALSE(timers.running(id));
    const int stopped_at = ticks;
    testing::process_events(60);
    EXPECT_EQ(ticks, stopped_at);

    // Timers die with their owner: nothing fires into a dead controller.
    bool fired = false;
    {
        QtTimers short_lived;
        short_lived.single_shot(10ms, [&] { fired = true; });
        short_lived.start_repeating(10ms, [&] { fired = true; });
    }
    testing::process_events(40);
    EXPECT_FALSE(fired);
}

// A desktop whose foreground window is this process's own.
class OwnForeground final : public quick_access::ShellQueries {
public:
    std::optional<Rect> tray_icon_rect() override { return std::nullopt; }
    std::optional<Rect> cursor_anchor() override { return std::nullopt; }
    std::optional<quick_access::MonitorArea> monitor_near(std::int32_t, std::int32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> foreground_process_id() override { return 7; }
    std::uint32_t current_process_id() override { return 7; }
    void bring_to_front(std::uintptr_t window) override { raised.push_back(window); }
    std::vector<std::uintptr_t> raised;
};

// The auto-hide timer runs all the time; it must never make the renderer
// draw, neither while the window is hidden nor while it idles on screen.
TEST(QtTimers, AutoHideTickDrawsNothing) {
    SettableColorScheme scheme;
    auto made = new_bound_root_window(scheme);
    ASSERT_TRUE(made.ok()) << made.error();
    QQuickWindow& w = (*made)->window->window();
    int frames = 0;
    QObject::connect(&w, &QQuickWindow::afterRendering, &w, [&] { ++frames; }, Qt::DirectConnection);
    int ticks = 0;
    QtTimers timers;
    OwnForeground shell;
    timers.start_repeating(quick_access::kAutoHideInterval, [&, weak = quick_access::WeakHandle((*made)->view)] {
        quick_access::auto_hide_tick(weak, shell);
        ++ticks;
    });
    testing::process_events(700);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(frames, 0) << "a hidden window drew";

    (void)testing::grab(w);
    testing::process_events(200);
    const int shown_frames = frames;
    const int shown_ticks = ticks;
    testing::process_events(700);
    EXPECT_GE(ticks, shown_ticks + 3);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(frames, shown_frames) << "an idle window redrew on the timer";
}

TEST(WindowHost, ShowsHidesMovesAndRedrawsTheWindow) {
    SettableColorScheme scheme;
    auto made = new_quick_access_window(scheme);
    ASSERT_TRUE(made.ok());
    QuickWindowHost& host = made.value()->host();
    QQuickWindow& w = made.value()->window();
    EXPECT_FALSE(host.visible());
    EXPECT_EQ(host.physical_size(), (std::pair<std::int32_t, std::int32_t>{384, 544}));
    host.show();
    EXPECT_TRUE(host.visible());
    host.move_to(300, 200);
    EXPECT_EQ(w.position(), QPoint(300, 200));
    int frames = 0;
    QObject::connect(&w, &QQuickWindow::afterRendering, &w, [&] { ++frames; }, Qt::DirectConnection);
    testing::process_events(50);
    const int before = frames;
    host.request_redraw();
    testing::process_events(50);
    EXPECT_GT(frames, before);
    host.render_snapshot();
    host.hide();
    EXPECT_FALSE(host.visible());
#if defined(_WIN32)
    // Offscreen there is no real window, but the host still answers with the
    // platform's id for it.
    EXPECT_NE(host.native_handle(), 0u);
#else
    EXPECT_EQ(host.native_handle(), 0u);  // no Win32 handle here
#endif

    // Once the window is gone the host does nothing.
    QuickWindowHost orphan(nullptr);
    orphan.show();
    orphan.move_to(1, 1);
    EXPECT_FALSE(orphan.visible());
    EXPECT_EQ(orphan.physical_size(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

// The raise that a show posts looks at Qt's platform window without making
// it, and skips a window gone before the raise ran.
TEST(WindowHost, TheRaiseNeedsAPlatformWindowAndMakesNone) {
    auto view = std::make_shared<quick_access::QuickAccessWindow>();
    QtTimers timers;
    OwnForeground shell;
    quick_access::UiServices services;
    services.timers = &timers;
    services.shell = &shell;

    auto* never_shown = new QQuickWindow;
    QuickWindowHost host(never_shown);
    EXPECT_FALSE(host.has_native_window());
    EXPECT_EQ(host.native_handle(), 0u);
    EXPECT_EQ(never_shown->handle(), nullptr) << "asking for the handle made the window";
    delete never_shown;

    auto* shown = new QQuickWindow;
    QuickWindowHost shown_host(shown);
    view->set_host(&shown_host);
    quick_access::show_quick_access(*view, services);
    EXPECT_TRUE(shown_host.has_native_window());
    testing::process_events(50);
    EXPECT_EQ(shell.raised.size(), 1u);
    EXPECT_FALSE(view->raise_pending());

    // Gone between the show and its raise.
    shown->hide();
    quick_access::show_quick_access(*view, services);
    delete shown;
    EXPECT_FALSE(shown_host.has_native_window());
    EXPECT_EQ(shown_host.native_handle(), 0u);
    testing::process_events(50);
    EXPECT_EQ(shell.raised.size(), 1u);
    EXPECT_FALSE(view->raise_pending());
    view->set_host(nullptr);
}

}  // namespace
}  // namespace orvo::ui::loop_test
