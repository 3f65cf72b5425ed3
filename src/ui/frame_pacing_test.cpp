// Frames at most at the display's rate: a frame asked for too soon after
// the last one waits for the interval, one after a quiet spell goes at
// once, and the spinning busy indicator draws no more frames a second than
// the screen shows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "ui/frame_pacing.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::frame_pacing_test {
namespace {

// The update requests that reach a window, with when each arrived.
class ArrivedRequests final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) arrived_ms.push_back(clock.elapsed());
        return false;
    }
    QElapsedTimer clock;
    std::vector<qint64> arrived_ms;
};

void request_frame(QWindow& window) {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

void run_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(FramePacing, AFrameAskedForTooSoonWaitsForTheIntervalAndDrawsOnce) {
    QWindow window;
    ArrivedRequests seen;
    window.installEventFilter(&seen);
    const qint64 interval_ms = std::chrono::duration_cast<std::chrono::milliseconds>(refresh_interval(window)).count();
    ASSERT_GT(interval_ms, 0);

    seen.clock.start();
    request_frame(window);  // the first one goes at once
    ASSERT_EQ(seen.arrived_ms.size(), 1u);
    request_frame(window);  // too soon: held
    request_frame(window);  // drawn by the held one
    EXPECT_EQ(seen.arrived_ms.size(), 1u);

    run_loop_for(static_cast<int>(interval_ms * 4));
    ASSERT_EQ(seen.arrived_ms.size(), 2u);
    EXPECT_GE(seen.arrived_ms[1] - seen.arrived_ms[0], interval_ms - 1);

    // After a quiet spell a frame goes at once again.
    run_loop_for(static_cast<int>(interval_ms * 2));
    request_frame(window);
    EXPECT_EQ(seen.arrived_ms.size(), 3u);
}

TEST(FramePacing, AWindowGoneWhileAFrameIsHeldIsLeftAlone) {
    auto window = std::make_unique<QWindow>();
    request_frame(*window);
    request_frame(*window);  // held, with the window as the timer's context
    window.reset();
    run_loop_for(50);  // nothing fires at the destroyed window
    auto again = std::make_unique<QWindow>();
    ArrivedRequests seen;
    again->installEventFilter(&seen);
    seen.clock.start();
    request_frame(*again);
    EXPECT_EQ(seen.arrived_ms.size(), 1u);
}

class BusyIndicatorFrames : public testing::QuickAccessWindowTest {};

TEST_F(BusyIndicatorFrames, SpinsAtNoMoreThanTheScreensRate) {
    int frames = 0;
    QObject::connect(&w(), &QQuickWindow::frameSwapped, &w(), [&frames] { ++frames; });
    w().show();
    set("mapping_busy", true);
    QQuickItem* indicator = testing::find_item(w(), QStringLiteral("busy_indicator"));
    ASSERT_NE(indicator, nullptr);
    run_loop_for(300);  // shown and spinning
    ASSERT_TRUE(indicator->isVisible());
    ASSERT_TRUE(indicator->property("running").toBool());

    const double rate = 1e6 / static_cast<double>(refresh_interval(w()).count());
    const int before = frames;
    QElapsedTimer clock;
    clock.start();
    run_loop_for(1000);
    const double per_second = (frames - before) * 1000.0 / static_cast<double>(clock.elapsed());
    EXPECT_LE(per_second, rate + 2) << "at " << rate << " Hz";
    EXPECT_GE(per_second, 10) << "the indicator stopped drawing";
    set("mapping_busy", false);
}

}  // namespace
}  // namespace orvo::ui::frame_pacing_test
