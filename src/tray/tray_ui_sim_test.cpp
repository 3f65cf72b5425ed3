// The tray program's runner in this process, on the simulated machine with
// the toolkit offscreen: it starts with only the tray icon, the window
// hidden until the icon or its menu opens it, and then sleeps until an
// event.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <stdlib.h>
#include <unistd.h>

#include "sim/core/named_objects.h"
#include "test_support.h"
#include "tray/tray_ui.h"

namespace orvo::tray::tray_ui_sim_test {
namespace {

// Counts the timer events the UI thread delivers.
class TimerEvents final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return false;
    }
    int count = 0;
};

TEST(TrayUi, StartsWithOnlyTheIconAndTheWindowHidden) {
    orvo::testing::TempDir appdata;
    orvo::testing::TempDir runtime;
    ::setenv("LOCALAPPDATA", appdata.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    sim::set_object_namespace("tray-ui-" + std::to_string(::getpid()));

    struct Seen {
        bool checked = false, window_hidden = false, icon_shown = false;
        int timer_events_while_hidden = -1;
    };
    auto seen = std::make_shared<Seen>();
    auto spawn = [seen](quick_access::UiContext context) {
        quick_access::UiWorker worker = quick_access::ui_worker_spawner()(context);
        // The first turn of the event loop: the start-up is over.
        (void)context.loop->post([seen, context] {
            auto window = context.window.upgrade();
            auto tray = context.tray.upgrade();
            seen->checked = true;
            seen->window_hidden = window && !window->host().visible();
            seen->icon_shown = tray && tray->tray_icon_visible();
            // The start-up's own work settles; then nothing ticks.
            QTimer::singleShot(300, qApp, [seen, context] {
                auto events = std::make_shared<TimerEvents>();
                qApp->installEventFilter(events.get());
                QTimer::singleShot(700, qApp, [seen, context, events] {
                    qApp->removeEventFilter(events.get());
                    seen->timer_events_while_hidden = events->count - 1;  // less this one
                    context.loop->quit();
                });
            });
        });
        return worker;
    };
    const auto ran = run_tray_ui(spawn);
    EXPECT_TRUE(ran.ok()) << (ran.ok() ? std::string() : ran.error().display);
    EXPECT_TRUE(seen->checked);
    EXPECT_TRUE(seen->window_hidden);
    EXPECT_TRUE(seen->icon_shown);
    EXPECT_EQ(seen->timer_events_while_hidden, 0) << "the hidden window's program wakes for nothing";
    sim::remove_object_namespace();
    ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace orvo::tray::tray_ui_sim_test
