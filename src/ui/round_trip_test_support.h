// The real controller behind the real window: the controller started as the
// runner starts it (handlers, shared state, files in a fresh LOCALAPPDATA),
// its view bound to the QML window, and the user's clicks and keys sent to
// the window's items by object name. The worker's side is the test's: jobs
// are recorded and its updates played as the worker posts them.
#pragma once

#include <QQuickItem>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quick_access/controller_test_support.h"
#include "ui/controller_binding.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing {

class RoundTrip : public ::testing::Test {
public:
    // Starts the controller on a bound window, shows the window and plays
    // a first discovery of `displays`.
    void start(const std::vector<display::DisplayInfo>& displays = quick_access::testing::three_displays());
    void TearDown() override;

    QQuickWindow& w() { return qml_->window(); }
    quick_access::QuickAccessWindow& view() { return *c.window; }

    // The shown item of that name (popups included), or null.
    QQuickItem* shown(std::string_view name);
    // As shown(), failing the test when there is none.
    QQuickItem* item(std::string_view name);
    // The shown item of that name inside `within`.
    QQuickItem* inside(QQuickItem* within, std::string_view name);
    std::string text_of(std::string_view name);

    void click(QQuickItem* target);
    void click(std::string_view name) { click(item(name)); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {});
    // Clicks into a text input, selects what it holds and types `text` over it.
    void type_into(std::string_view name, const char* text);
    // Opens the drop-down and clicks the row.
    void pick(std::string_view selector, int row);
    // Picks the row of the target or reference drop-down whose id is `id`.
    void pick_target(std::string_view id);
    void pick_reference(std::string_view id);
    void settle();

    // Jobs the handlers sent, by kind ("discover", "start", "stop", ...).
    std::vector<std::string> job_names() const;

    quick_access::testing::Controller c;
    SettableColorScheme scheme_;
    std::shared_ptr<QuickAccessWindow> qml_;
    ViewBinding binding_;
};

}  // namespace orvo::ui::testing
