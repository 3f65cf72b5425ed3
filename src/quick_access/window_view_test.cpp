/*
 * Drives QuickAccessWindow, TrayMenu and WeakHandle directly, with no user interface behind them.
 * The cases pin the defaults of a new window, the agreement of the property table with the
 * Property enum, and the two ways a value can change: a controller's set reaches the change
 * listener, while accept_user_value stores without a report and leaves the action to a separate
 * invoke. The last case ties weak handles to the window's lifetime and to the calling thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "quick_access/ui_loop.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access::window_view_test {
namespace {

using Property = QuickAccessWindow::Property;

TEST(WindowView, FreshWindowShowsTheStoppedPageWithTheDriverDefault) {
    QuickAccessWindow w;
    EXPECT_EQ(w.status_title(), "Stopped");
    EXPECT_EQ(w.status_detail(), "Choose a target screen to begin");
    EXPECT_EQ(w.virtual_resolution_text(), "3840 × 2160");
    EXPECT_EQ(w.virtual_refresh_text(), "Driver · 240 Hz");
    EXPECT_EQ(w.pending_remove_group_id(), -1);
    EXPECT_EQ(w.target_choice_index(), -1);
    EXPECT_EQ(w.stream_ratio_index(), 1);
    EXPECT_TRUE(w.target_size_valid());
    EXPECT_TRUE(w.group_strip_titles().empty());
    // The target page's detail line is never a bare separator.
    EXPECT_EQ(w.target_effective_diagonal_text() + " · " + w.target_size_source_text(),
              "Enter a manual diagonal · EDID");
    TrayMenu tray;
    EXPECT_TRUE(tray.tray_icon_visible());
    EXPECT_EQ(tray.tooltip(), "ORVO · Stopped");
    tray.set_tray_status_text("");
    EXPECT_EQ(tray.tooltip(), "ORVO · ");
}

// Passing relies on table order matching enum order, because the index i is cast straight to
// Property. Looking each name up again also catches duplicates: two rows sharing a name could
// resolve to one index only, so the other row would fail.
TEST(WindowView, TableNamesEveryPropertyAndCallbackOnce) {
    const auto props = QuickAccessWindow::properties();
    for (std::size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(QuickAccessWindow::find_property(props[i].name), static_cast<Property>(i)) << props[i].name;
        // The generic value of a fresh window is the table's default.
        QuickAccessWindow w;
        EXPECT_EQ(w.get(static_cast<Property>(i)), props[i].default_value) << props[i].name;
    }
    EXPECT_EQ(QuickAccessWindow::callbacks().size(), 29u);
    EXPECT_EQ(TrayMenu::callbacks().size(), 3u);
    EXPECT_EQ(QuickAccessWindow::callbacks()[16].name, "confirm_remove_group");
    EXPECT_EQ(QuickAccessWindow::callbacks()[16].argument, "Int");
}

TEST(WindowView, ControllerWritesReportChangesAndNeverFireCallbacks) {
    QuickAccessWindow w;
    // One counter serves both handlers, so it must still be 0 after the writes and reach 2 after
    // the two invokes.
    int fired = 0;
    std::vector<Property> changed;
    w.on_target_selected([&] { ++fired; });
    w.on_select_mapping_group([&](std::int32_t) { ++fired; });
    w.set_change_listener([&](Property p) { changed.push_back(p); });

    w.set_target_choice_index(2);
    w.set_target_choice_index(2);  // no change, no report
    ASSERT_TRUE(w.set(Property::target_choice_labels, PropertyValue(prop::StringList{"A"})));
    EXPECT_FALSE(w.set(Property::target_choice_labels, PropertyValue(prop::Int{1})));  // wrong type
    // Four writes leave two entries: the repeated 2 and the wrongly typed value add nothing, and
    // the comparison also fixes the order of the reports.
    EXPECT_EQ(changed, (std::vector<Property>{Property::target_choice_index, Property::target_choice_labels}));
    EXPECT_EQ(fired, 0);

    // A user's edit is stored quietly; the action that follows it fires.
    changed.clear();
    ASSERT_TRUE(w.accept_user_value(Property::target_choice_index, PropertyValue(prop::Int{0})));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(w.target_choice_index(), 0);
    w.invoke(QuickAccessWindow::Callback::target_selected);
    w.invoke(QuickAccessWindow::Callback::select_mapping_group, 3);
    EXPECT_EQ(fired, 2);
    // A callback without a handler does nothing.
    w.invoke_start_mapping();
}

TEST(WindowView, WeakHandleUpgradesOnlyOnTheUiThreadWhileTheWindowLives) {
    auto window = std::make_shared<QuickAccessWindow>();
    const WeakHandle<QuickAccessWindow> weak(*window);
    EXPECT_EQ(weak.upgrade(), window);
    // Starts as true so that the check fails unless the other thread really ran and got null; join
    // makes the result readable here.
    bool upgraded_elsewhere = true;
    std::thread([&] { upgraded_elsewhere = weak.upgrade() != nullptr; }).join();
    EXPECT_FALSE(upgraded_elsewhere);
    // Drops the last owner. The pointer returned by the earlier upgrade was a temporary and is
    // already gone, so nothing else keeps the window alive.
    window.reset();
    EXPECT_EQ(weak.upgrade(), nullptr);
}

}  // namespace
}  // namespace orvo::quick_access::window_view_test
