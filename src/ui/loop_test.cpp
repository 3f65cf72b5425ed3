// The event loop's services: posts from other threads, the end of the
// loop, weak handles, timers, and a hidden window that draws nothing.
#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "ui/quick_access_window.h"
#include "ui/ui_loop.h"
#include "ui/ui_test_support.h"

namespace orvo::ui {
namespace {

using namespace std::chrono_literals;

// Ends a loop that a broken test would leave running.
void guard_loop() {
    QTimer::singleShot(10s, qApp, [] { QCoreApplication::exit(99); });
}

TEST(UiLoop, PostsFromOtherThreadsRunOnTheUiThreadInOrder) {
    UiEventLoop loop;
    const UiPoster poster = loop.poster();
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> seen;
    bool all_on_ui_thread = true;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(poster.post([&, i] {
                seen.push_back(i);
                all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
            }));
        }
        loop.quit();  // as the shutdown listener does
    });
    guard_loop();
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(all_on_ui_thread);
}

TEST(UiLoop, NothingPostedAfterTheLoopEndedRuns) {
    auto loop = std::make_unique<UiEventLoop>();
    const UiPoster poster = loop->poster();
    int ran = 0;
    // Queued behind the quit: still in the queue when the loop ends.
    loop->quit();
    ASSERT_TRUE(poster.post([&] { ++ran; }));
    guard_loop();
    EXPECT_EQ(loop->run(), 0);
    EXPECT_FALSE(poster.accepting());
    EXPECT_FALSE(poster.post([&] { ++ran; }));
    testing::process_events();
    EXPECT_EQ(ran, 0);
    // A poster that outlives the loop object is safe to use from any thread.
    loop.reset();
    std::thread late([&] { EXPECT_FALSE(poster.post([&] { ++ran; })); });
    late.join();
    testing::process_events();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(UiPoster().post([] {}));
}

TEST(UiLoop, HidingTheLastWindowDoesNotEndTheLoop) {
    SettableColorScheme scheme;
    auto window = new_quick_access_window(scheme);
    ASSERT_TRUE(window.ok()) << window.error();
    UiEventLoop loop;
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

struct Thing {
    int value = 7;
};

TEST(UiWeakHandle, UpgradesOnlyOnTheUiThreadWhileTheObjectLives) {
    auto thing = std::make_shared<Thing>();
    const UiWeak<Thing> weak(thing);
    ASSERT_NE(weak.upgrade(), nullptr);
    EXPECT_EQ(weak.upgrade()->value, 7);
    bool upgraded_elsewhere = true;
    std::thread other([&] { upgraded_elsewhere = weak.upgrade() != nullptr; });
    other.join();
    EXPECT_FALSE(upgraded_elsewhere);
    thing.reset();
    EXPECT_EQ(weak.upgrade(), nullptr);
    EXPECT_EQ(UiWeak<Thing>().upgrade(), nullptr);

    // The window's own handle does not keep it alive.
    SettableColorScheme scheme;
    auto window = new_quick_access_window(scheme);
    ASSERT_TRUE(window.ok());
    auto weak_window = quick_access_window_as_weak(window.value());
    EXPECT_NE(weak_window.upgrade(), nullptr);
    window.value().reset();
    EXPECT_EQ(weak_window.upgrade(), nullptr);
}

TEST(UiTimers, ZeroDelayRunsAfterTheCurrentHandler) {
    std::vector<std::string> order;
    ui_single_shot(0ms, [&] { order.push_back("timer"); });
    order.push_back("handler returns");
    EXPECT_EQ(order, (std::vector<std::string>{"handler returns"}));
    testing::process_events();
    EXPECT_EQ(order, (std::vector<std::string>{"handler returns", "timer"}));
}

TEST(UiTimers, DelayedAndRepeatingTimers) {
    bool later = false;
    ui_single_shot(60ms, [&] { later = true; });
    int ticks = 0;
    UiRepeatingTimer timer(20ms, [&] { ++ticks; });
    EXPECT_TRUE(timer.active());
    testing::process_events(30);
    EXPECT_FALSE(later);
    testing::process_events(150);
    EXPECT_TRUE(later);
    EXPECT_GE(ticks, 3);
    timer.stop();
    const int stopped_at = ticks;
    testing::process_events(60);
    EXPECT_EQ(ticks, stopped_at);
}

// The auto-hide timer runs all the time; it must never make the renderer
// draw, neither while the window is hidden nor while it idles on screen.
TEST(UiTimers, AutoHideTickDrawsNothing) {
    SettableColorScheme scheme;
    auto made = new_quick_access_window(scheme);
    ASSERT_TRUE(made.ok());
    QQuickWindow& w = made.value()->window();
    int frames = 0;
    QObject::connect(&w, &QQuickWindow::afterRendering, &w, [&] { ++frames; }, Qt::DirectConnection);
    int ticks = 0;
    const auto weak = quick_access_window_as_weak(made.value());
    UiRepeatingTimer tick(150ms, [&] {
        // What the tick reads: the window's visibility.
        if (auto window = weak.upgrade()) {
            (void)window->window().isVisible();
            ++ticks;
        }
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
    EXPECT_EQ(frames, shown_frames) << "an idle window redrew on the timer";
}

}  // namespace
}  // namespace orvo::ui
