// Why a sub-page went back while the user was away: another program
// changed its group while the window was hidden. The reason is said when
// the window is next shown, until the user acts there, and gives way to a
// need that arises after it.
#include <gtest/gtest.h>

#include <filesystem>

#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::page_back_test {
namespace {

using testing::Controller;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";

std::string text_of(std::vector<config::GroupConfig> groups) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = 0;
    return config::serialize_app_config(app).value() + "\n";
}

config::GroupConfig mirror_group(std::uint32_t id, std::string target) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::nullopt, std::nullopt};
}

config::GroupConfig unset_group(std::uint32_t id) {
    return {id, config::GroupRouteConfig::mirror(std::nullopt), std::nullopt, std::nullopt};
}

enum class Show { tray_click, tray_open };

// With no display listed, setting up a stream-only screen is what the idle
// line says anyway: it is no newer need, and the reason stands.
TEST(PageBack, WithNoDisplayListedTheIdleWordsDoNotHideTheReason) {
    Controller c;
    c.write_config(text_of({{0, config::GroupRouteConfig::mirror(std::nullopt), config::ReferenceSource::manual(),
                             std::nullopt}}));
    c.start();
    c.discover({});
    c.window->host().show();
    c.window->invoke_open_manual_reference_page();
    ASSERT_TRUE(c.window->show_manual_reference_page());
    c.window->host().hide();
    c.write_config(text_of({mirror_group(0, C)}));
    take_in_file_changes(*c.ctx);
    ASSERT_FALSE(c.window->show_manual_reference_page());
    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
    std::filesystem::remove(c.config_path());  // a reset
    take_in_file_changes(*c.ctx);
    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
}

// Output 1 on A and Output 2 on B, the window shown with Output 1's
// target page open.
bool target_page_open(Controller& c) {
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, B)}));
    c.start();
    c.discover(testing::three_displays());
    c.window->host().show();
    c.window->invoke_open_target_screen_page();
    return c.window->show_target_screen_page();
}

TEST(PageBack, TheReasonIsSaidAtTheNextShowAndGivesWayToANewNeed) {
    for (const Show show : {Show::tray_click, Show::tray_open}) {
        SCOPED_TRACE(show == Show::tray_click ? "shown by a click on the icon" : "shown by Open");
        Controller c;
        ASSERT_TRUE(target_page_open(c));
        // The user goes to a console; the window hides; the console moves
        // Output 1 to C and the folder watch tells the window.
        c.window->host().hide();
        c.write_config(text_of({mirror_group(0, C), mirror_group(1, B)}));
        take_in_file_changes(*c.ctx);
        EXPECT_FALSE(c.window->show_target_screen_page());
        if (show == Show::tray_click) {
            c.tray->invoke_tray_icon_activated();
        } else {
            c.tray->invoke_tray_open_requested();
        }
        ASSERT_TRUE(c.window->host().visible());
        EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
        // A display event that unplugs Output 2's target: its need is newer.
        auto displays = testing::three_displays();
        displays.erase(displays.begin() + 1);
        c.discover(displays);
        EXPECT_EQ(c.window->status_detail(), status_text::other_target_gone(1));
        // Back again, the reason is not said again over the need.
        c.discover(testing::three_displays());
        EXPECT_NE(c.window->status_detail(), status_text::changed_by_another_program(0));
    }
}

// A failure's own line stands over what the groups need: a need that
// arises under it is not said, so the reason is not given up for it.
TEST(PageBack, AFailureWhileHiddenKeepsTheReasonOverANeedItWouldHide) {
    Controller c;
    ASSERT_TRUE(target_page_open(c));
    c.window->host().hide();
    c.write_config(text_of({unset_group(0), mirror_group(1, B)}));
    take_in_file_changes(*c.ctx);
    ASSERT_FALSE(c.window->show_target_screen_page());
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
    // Another program selects the other group: its needs are not group 0's.
    config::AppConfig app;
    app.groups = {unset_group(0), mirror_group(1, B)};
    app.selected_group_id = 1;
    c.write_config(config::serialize_app_config(app).value() + "\n");
    take_in_file_changes(*c.ctx);
    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
    c.tray->invoke_tray_icon_activated();
    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
}

// Once the user acted on the shown window, the reason has been said.
TEST(PageBack, TheReasonEndsWithTheFirstActionOnTheShownWindow) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, B)}));
    c.start();
    c.discover(testing::three_displays());
    c.window->host().show();
    c.window->invoke_open_target_screen_page();
    c.window->host().hide();
    c.write_config(text_of({mirror_group(0, C), mirror_group(1, B)}));
    take_in_file_changes(*c.ctx);
    c.tray->invoke_tray_icon_activated();
    ASSERT_EQ(c.window->status_detail(), status_text::changed_by_another_program(0));
    c.window->invoke_select_mapping_group(1);
    EXPECT_NE(c.window->status_detail(), status_text::changed_by_another_program(0));
}

}  // namespace
}  // namespace orvo::quick_access::page_back_test
