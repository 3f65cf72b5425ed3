// Helpers of the UI tests: the application object on the offscreen
// platform, item lookup by object name, grabbed pixels, and a host window
// for a single component.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/component_host.h"
#include "ui/palettes.h"
#include "ui/quick_access_window.h"
#include "ui/sample_states.h"

namespace orvo::quick_access {
struct UiRunOptions;
}
namespace orvo::ui {
class QtUiToolkit;
}

namespace orvo::ui::testing {

using orvo::ui::ComponentHost;

// Runs the event loop for a moment, so queued work and timers run.
void process_events(int ms = 0);
// Runs the event loop until `done` holds (an animation has ended, say), at
// most `limit_ms`; whether it came to hold.
bool wait_until(const std::function<bool()>& done, int limit_ms = 3000);

// Runs the UI as the program does, with `steps` inside its loop, then ends
// it from the tray's Exit; a session still running after `limit_ms` is ended
// the same way, as a failure, rather than hanging the test binary. Whether
// the steps ran through with no fatal failure.
bool run_ui_with_steps(QtUiToolkit& toolkit, const quick_access::UiRunOptions& options,
                       std::function<void()> steps, int limit_ms);

// Depth-first search of the visual tree under `from` (included).
QQuickItem* find_item(QQuickItem* from, const QString& object_name);
QQuickItem* find_item(QQuickWindow& window, const QString& object_name);
std::vector<QQuickItem*> all_items(QQuickItem* from);

// Shows the window (if it is not shown) and renders it.
QImage grab(QQuickWindow& window);
QColor pixel(const QImage& image, int x, int y);
// The colour of a filled area drawn with `alpha` over `under`.
QColor blend(const QColor& over, double alpha, const QColor& under);
// Within 2 of each other on every channel (the renderer rounds).
bool near(const QColor& a, const QColor& b, int tolerance = 2);

// A fresh Quick Access window per test, with a scheme source of its own.
class QuickAccessWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = new_quick_access_window(scheme_);
        ASSERT_TRUE(made.ok()) << made.error();
        window_ = std::move(made.value());
    }
    QQuickWindow& w() { return window_->window(); }
    QuickAccessRoot& root() { return window_->root(); }
    // A controller write by name.
    void set(const char* name, const RootValue& value) {
        auto done = write_root_value(window_->root(), name, value);
        ASSERT_TRUE(done.ok()) << done.error();
    }

    SettableColorScheme scheme_;
    std::shared_ptr<QuickAccessWindow> window_;
};

}  // namespace orvo::ui::testing
