// The one rule of a page commit, case by case: a route from "Stream only"
// to a display never takes the stream's refresh, a strategy pick sizes the
// group's own choices or is refused where every refusal is said, an undone
// pick finds the stored sizing again while no display size is known, and a
// stream-only group can be set up on a machine without a sized display.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace commit_rule_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::ref;
using testing::mirror;
using testing::stream;
using testing::one_group_text;
using testing::listed_geometry;
using testing::sizing_request;
using testing::stream_geometry;

// Drives commits through the window callbacks a user fires, then compares the written
// configuration, the page texts and the mode in the Start job. A drop-down pick commits in its own
// callback, while typed page values need the edited callback and then a save. Jobs are recorded
// and not run, so a Start can be inspected without a worker. Where a commit must leave things as
// they were, the whole file text is compared, which works because one_group_text serializes the
// group as a save does, final newline included.
const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C",
                  kD = "\\\\?\\DISPLAY#D";
const std::string kStreamOnly(kStreamOnlyChoiceId);

// The first group's mode in the Start job, none when Start was refused.
std::optional<config::VirtualMode> start(Controller& c) {
    // Earlier jobs are dropped first, so an empty list after the click means a refusal and at(0)
    // is this click's job. std::get throws if that job is not a Start.
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    if (c.jobs->jobs.empty()) return std::nullopt;
    return std::get<UiJob::Start>(c.jobs->jobs.at(0).value).groups.at(0).mode;
}

// Compares the full message, level and stage, because the recent records belong to the process and
// may hold entries of other tests. It needs start_diagnostics to have run.
bool logged(std::string_view stage, const std::string& message) {
    for (const auto& r : diagnostics::recent_records()) {
        if (r.level == diagnostics::LogLevel::warn && r.module == "ui" && r.stage == stage && r.message == message)
            return true;
    }
    return false;
}

TEST(CommitRule, AStreamOnlyGroupGivenADisplayMirrorsAtItsMirrorRefresh) {
    struct Case {
        const char* name;
        std::uint32_t stream_millihz;
        std::string typed_refresh;  // typed on the streaming page and saved, empty for none
        std::string card_refresh;
    };
    const std::vector<Case> cases = {
        {"stored 60 Hz", 60000, "", "Planned · 240 Hz"},
        {"typed 120 Hz", 60000, "120", "Planned · 240 Hz"},
        {"typed 59.94 Hz", 60000, "59.94", "Planned · 240 Hz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const config::StreamScreenConfig screen{3840, 2160, 27.0, k.stream_millihz, {16, 9}, config::Rotation::Deg0};
        Controller c;
        // The stored sizing is consistent with the screen: its target is the stream geometry and
        // its refresh the stream's, so a careless route change could carry either over to the
        // mirror.
        c.write_config(one_group_text(
            stream(screen, ref(kB), sizing_request(listed_geometry(kB), stream_geometry(screen), k.stream_millihz))));
        c.start();
        c.discover(testing::three_displays());
        if (!k.typed_refresh.empty()) {
            c.window->invoke_open_streaming_screen_page();
            c.type(Property::stream_refresh_text, k.typed_refresh);
            // Typing alone changes the input; this callback makes the page take it in before the
            // save.
            c.window->invoke_streaming_screen_edited();
            c.window->invoke_save_streaming_screen();
            // A closed page is the sign of a successful save. A refused one stays open and holds
            // the reason.
            ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
        }
        c.pick_target(kA);
        const auto saved = c.saved_config().groups.at(0);
        ASSERT_TRUE(saved.sizing);
        // 240000 millihertz is 240 Hz. The stream ran at 60, 120 or 59.94 Hz and A itself reports
        // 60 Hz, so neither can be the source of this value.
        EXPECT_EQ(saved.sizing->preferred_refresh_millihz, 240000u);
        // The target is measured anew from display A and keeps nothing of the 3840 by 2160 stream
        // screen.
        EXPECT_EQ(saved.sizing->target, listed_geometry(kA));
        EXPECT_EQ(c.window->virtual_refresh_text(), k.card_refresh);
        const auto mode = start(c);
        ASSERT_TRUE(mode);
        // The job carries a fraction: 240000 millihertz over 1000 arrives reduced to 240/1.
        EXPECT_EQ(mode->refresh_numerator, 240u);
        EXPECT_EQ(mode->refresh_denominator, 1u);
    }
}

TEST(CommitRule, AMirrorRefreshSurvivesADetourThroughStreamOnly) {
    // 144 Hz differs from the 240 Hz that a group without a mirror refresh of its own gets in the
    // test above, so a lost value would show.
    const config::GroupConfig stored = mirror(kA, ref(kB), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000));
    const std::string text = one_group_text(stored);
    Controller c;
    c.write_config(text);
    c.start();
    c.discover(testing::three_displays());
    c.pick_target(kStreamOnly);
    c.window->invoke_open_streaming_screen_page();
    c.type(Property::stream_diagonal_text, std::string("27"));
    c.window->invoke_streaming_screen_edited();
    c.window->invoke_save_streaming_screen();
    ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
    // Makes sure the detour really reached the file; otherwise the equal text at the end would
    // prove nothing.
    ASSERT_TRUE(c.saved_config().groups.at(0).route.as_stream_only());
    c.discover(testing::three_displays());  // a display change between: the page is filled again
    c.pick_target(kA);
    // Equality of the whole text covers the route, the reference and the sizing at once, not just
    // the refresh.
    EXPECT_EQ(c.config_text(), text);
    EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
}

TEST(CommitRule, AStrategyPickSizesTheGroupsOwnChoicesOrIsRefusedWhereRefusalsAreSaid) {
    // Needed for the log check further down, which reads the recent records.
    ASSERT_TRUE(testing::start_diagnostics());
    // A is unplugged; B is the group's reference; D is another sized display.
    auto displays = testing::three_displays();
    displays.front() = testing::display_info(kD, "Spare", 2560, 1440, 597.0, 336.0, true);
    const std::string text = one_group_text(mirror(kA, ref(kB)));
    Controller c;
    c.write_config(text);
    c.start();
    c.discover(displays);
    ASSERT_TRUE(c.window->page_marks().target_stand_in);
    c.type(Property::sizing_strategy_index, 1);
    c.window->invoke_sizing_strategy_selected();
    EXPECT_EQ(c.config_text(), text) << "nothing the user did not pick is stored";
    // The drop-down goes back to the strategy still in force, so the page does not show a choice
    // that was refused.
    EXPECT_EQ(c.window->sizing_strategy_index(), 0);
    const std::string reason = "Target display physical size is unavailable; choose Manual or reconnect it directly";
    const std::string shown = "Couldn’t change the sizing strategy: " + reason;
    // A refusal is told in the same words in the notice, the last error and the log, with the
    // status detail as a short form.
    EXPECT_EQ(c.window->notice_text(), shown);
    EXPECT_EQ(c.window->status_detail(), "Geometry calculation needs attention");
    EXPECT_EQ(c.window->last_error_text(), shown);
    EXPECT_TRUE(logged("select-sizing-strategy", shown));

    // A card click on the same group keeps A and B; when A comes back the
    // pick sizes A from B.
    c.window->invoke_select_mapping_group(0);
    EXPECT_EQ(c.config_text(), text);
    c.discover(testing::three_displays());
    c.type(Property::sizing_strategy_index, 1);
    c.window->invoke_sizing_strategy_selected();
    const auto saved = c.saved_config().groups.at(0);
    EXPECT_EQ(saved.route.as_mirror()->target_id, kA);
    EXPECT_EQ(saved.reference_source, ref(kB));
    ASSERT_TRUE(saved.sizing);
    // Row 1 of the drop-down is RoundedScale, the same pick that was refused while A was away.
    EXPECT_EQ(saved.sizing->strategy, config::SizingStrategy::RoundedScale);
    EXPECT_EQ(saved.sizing->target, listed_geometry(kA));
}

TEST(CommitRule, APickAndItsUndoKeepTheStoredSizingWhileTheOverridesFileCannotBeRead) {
    // A's own report of 597 by 336 mm gives about 27 inches. The stored sizing is built with 30,
    // so measuring A again without the override would change the file.
    const config::DisplayOverrides override_30{1, {{kA, 30.0, std::nullopt}}};
    const config::GroupConfig group =
        mirror(kA, ref(kB), sizing_request(listed_geometry(kB), listed_geometry(kA, override_30), 240000));
    const std::string text = one_group_text(group);
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable overrides" : "overrides cut short");
        Controller c;
        c.write_config(text);
        const std::string overrides =
            R"({"version": 1, "displays": [{"display_id": "\\\\?\\DISPLAY#A", "diagonal_inches": 30.0}]})";
        // The first 40 characters end inside the key display_id, which leaves JSON that cannot be
        // parsed.
        c.write_overrides(readable ? overrides : overrides.substr(0, 40));
        c.start();
        c.discover(testing::three_displays());
        ASSERT_EQ(c.window->display_overrides_invalid(), !readable);
        // B takes A's place as target for a moment, and the next pick undoes it. The sizing for A
        // has to come back as stored, since with the short file the 30 inches cannot be worked out
        // again.
        c.pick_target(kB);
        c.pick_target(kA);
        EXPECT_EQ(c.config_text(), text);
        // The exit takes in the files once more and saves, a second chance to replace the stored
        // sizing with a newly measured one.
        ASSERT_TRUE(testing::exit_ui(c));
        EXPECT_EQ(c.config_text(), text);
    }
}

// A machine where no display reports a physical size (or none is found):
// a stream-only group is set up and started with the window alone.
TEST(CommitRule, AStreamOnlyGroupIsSetUpWithoutASizedDisplay) {
    for (const bool any_display : {true, false}) {
        SCOPED_TRACE(any_display ? "a display without a size" : "no display");
        Controller c;
        c.start();
        std::vector<display::DisplayInfo> displays;
        if (any_display)
            displays.push_back(testing::display_info(kC, "Television", 1920, 1080, std::nullopt, std::nullopt, true));
        c.discover(displays);
        // Without any display the stream-only row is already the one shown, so no pick is needed.
        if (any_display) c.pick_target(kStreamOnly);
        ASSERT_TRUE(c.window->active_group_stream_only());

        c.window->invoke_open_streaming_screen_page();
        c.type(Property::stream_diagonal_text, std::string("27.3456"));
        c.window->invoke_streaming_screen_edited();
        // The save is offered although no virtual size can be calculated yet: the screen's own
        // values are complete, and the reference may follow later.
        EXPECT_TRUE(c.window->stream_screen_save_enabled());
        c.window->invoke_save_streaming_screen();
        ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
        const auto screen_saved = c.saved_config().groups.at(0);
        ASSERT_TRUE(screen_saved.route.as_stream_only());
        // Compared exactly, since the typed diagonal must not be rounded to what a label would
        // show.
        EXPECT_EQ(screen_saved.route.as_stream_only()->screen.diagonal_inches, 27.3456);
        EXPECT_EQ(screen_saved.sizing, std::nullopt);
        // The main page says what is missing, as no failure: nothing failed.
        EXPECT_EQ(c.window->notice_text(), "");
        EXPECT_EQ(c.window->status_detail(), "Reference display size needed");
        EXPECT_EQ(c.window->last_error_text(),
                  "Output 1 has no virtual display size yet: Enter the reference display measurements");

        c.pick_reference("manual");
        // Already true before a measurement is typed: choosing the manual reference is enough to
        // open the way to its page.
        EXPECT_TRUE(c.window->geometry_calculation_ready());
        c.window->invoke_open_manual_reference_page();
        c.type(Property::reference_width_text, std::string("2560"));
        c.type(Property::reference_height_text, std::string("1440"));
        c.type(Property::reference_diagonal_text, std::string("27"));
        c.window->invoke_manual_reference_edited();
        c.window->invoke_save_manual_reference();
        ASSERT_FALSE(c.window->show_manual_reference_page()) << c.window->reference_error();
        const auto saved = c.saved_config().groups.at(0);
        // The screen was stored without a sizing, and saving the reference supplies the missing
        // half, so the sizing appears now without another visit to the streaming page.
        ASSERT_TRUE(saved.sizing);
        EXPECT_EQ(saved.reference_source, config::ReferenceSource::manual());
        // The expected mode is calculated from the saved request, so the file, the Start job and
        // the page text are held to one result and no pixel numbers are fixed here.
        const auto result = config::calculate_virtual_mode(*saved.sizing);
        ASSERT_TRUE(result);
        const auto mode = start(c);
        ASSERT_TRUE(mode) << c.window->notice_text();
        EXPECT_EQ(mode->width, result->virtual_width);
        EXPECT_EQ(c.window->virtual_resolution_text(),
                  fmt::format("{} × {}", result->virtual_width, result->virtual_height));
    }
}

// Save screen is offered exactly where its save stores the screen: one rule
// gives both, so no screen is offered a save that refuses it, nor refused
// the offer of a save that would store it.
TEST(CommitRule, SaveScreenIsOfferedExactlyWhereTheSaveStoresIt) {
    // Both lists are named locals because Case keeps references to them; a temporary list would be
    // gone before the loop reads it.
    const std::vector<display::DisplayInfo> sized = testing::three_displays();
    const std::vector<display::DisplayInfo> unsized = {
        testing::display_info(kC, "Television", 1920, 1080, std::nullopt, std::nullopt, true)};
    struct Case {
        const char* what;
        const std::vector<display::DisplayInfo>& displays;
        std::string width, diagonal, refresh;
        bool stored;
    };
    // Refresh is kept in whole millihertz: 1000.001 Hz becomes 1000001, one step above 1000 Hz,
    // and 0.0001 Hz is a tenth of a millihertz and rounds to 0. The bad values are tried without a
    // reference too, so that a missing reference, which is allowed, does not hide them.
    const std::vector<Case> cases = {
        {"sized by a display", sized, "2560", "27", "60", true},
        {"only the reference missing", unsized, "2560", "27", "60", true},
        {"a bad width", sized, "12x", "27", "60", false},
        {"a bad width, no reference", unsized, "12x", "27", "60", false},
        {"no diagonal, no reference", unsized, "2560", "", "60", false},
        {"a zero refresh, no reference", unsized, "2560", "27", "0", false},
        {"a refresh beyond the limit, no reference", unsized, "2560", "27", "1000.001", false},
        {"a refresh that rounds to nothing", sized, "2560", "27", "0.0001", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Controller c;
        c.start();
        c.discover(k.displays);
        c.pick_target(kStreamOnly);
        c.window->invoke_open_streaming_screen_page();
        c.type(Property::stream_width_text, k.width);
        c.type(Property::stream_height_text, std::string("1440"));
        c.type(Property::stream_diagonal_text, k.diagonal);
        c.type(Property::stream_refresh_text, k.refresh);
        c.window->invoke_streaming_screen_edited();
        // The offer is read before the save is tried, so the two answers are compared for the same
        // typed values.
        EXPECT_EQ(c.window->stream_screen_save_enabled(), k.stored) << c.window->stream_screen_error();

        // Taken after the pick, which may itself write the file, so that a difference can come
        // from the save alone.
        const std::string before = c.config_text();
        // Called even where the save is not offered: the handler has to refuse by itself and not
        // rely on a disabled button.
        c.window->invoke_save_streaming_screen();
        // A refused save leaves the page open with the typed values, and the file keeps its text.
        EXPECT_EQ(c.window->show_streaming_screen_page(), !k.stored);
        if (k.stored) {
            EXPECT_EQ(c.saved_config().groups.at(0).route.as_stream_only()->screen.width, 2560u);
        } else {
            EXPECT_EQ(c.config_text(), before);
        }
    }
}

}  // namespace commit_rule_test
}  // namespace orvo::quick_access
