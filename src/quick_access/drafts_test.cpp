// Group drafts: conversion to and from the configuration, loading and
// saving real files, and the locks around the shared state.
#include <gtest/gtest.h>

#include <thread>

#include "common/text.h"
#include "config/storage.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access::drafts_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;

// Leaves the reference source and the sizing request empty, so comparing a converted group with
// this one also checks that the conversion adds neither.
config::GroupConfig stream_group(std::uint32_t id, config::StreamScreenConfig screen) {
    return config::GroupConfig{id, config::GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt};
}

TEST(GroupDrafts, FromAndToTheConfiguration) {
    // Each value has a different form on the page: 59940 millihertz is shown as "59.94", while the
    // ratio and the rotation become list indexes.
    config::StreamScreenConfig screen{2560, 1600, 27.0, 59940, config::AspectRatio{8, 5}, config::Rotation::Deg270};
    GroupDraft d = draft_from_group_config(stream_group(4, screen));
    EXPECT_TRUE(d.stream_only);
    EXPECT_EQ(d.stream_width_text, "2560");
    EXPECT_EQ(d.stream_diagonal_text, "27");
    EXPECT_EQ(d.stream_refresh_text, "59.94");
    EXPECT_EQ(d.stream_ratio_index, 1u);
    EXPECT_EQ(d.stream_orientation_index, 3u);
    EXPECT_EQ(d.diagonal_label, "—");
    auto back = group_config_from_draft(d);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, stream_group(4, screen));  // 8:5 stays 8:5

    screen.aspect_ratio = {1, 1};
    screen.diagonal_inches.reset();
    d = draft_from_group_config(stream_group(0, screen));
    EXPECT_EQ(d.stream_ratio_index, 3u);  // 4:3 is the nearest
    EXPECT_EQ(d.stream_diagonal_text, "");
    // A field of spaces counts as left empty: the conversion succeeds without a diagonal instead
    // of reporting a bad number.
    d.stream_diagonal_text = "  ";
    EXPECT_EQ(group_config_from_draft(d)->route.as_stream_only()->screen.diagonal_inches, std::nullopt);
    d.stream_width_text = "wide";
    EXPECT_EQ(group_config_from_draft(d).error(), "Streaming screen width must be a positive whole number");
    // The width is made valid again first, since its error would otherwise be the one reported.
    // Index 3 stood for Deg270 above; 4 is past the last orientation.
    d.stream_width_text = "1920";
    d.stream_orientation_index = 4;
    EXPECT_EQ(group_config_from_draft(d).error(), "Choose a supported display orientation");
}

// Three groups that a user's page can hold exactly: every value is one the
// page shows and reads back unchanged.
config::AppConfig user_config(const DisplayChoices& displays) {
    // Needs at least three displays, the first two with a physical size, because their geometry is
    // copied into the requests. The manual reference is given as a diagonal: 27 inches are 685.8
    // mm.
    config::SizingRequest manual;
    manual.reference.native_pixels = {2560, 1440};
    manual.reference.physical = config::DiagonalMm{27.0 * 25.4};
    manual.reference.aspect_ratio = config::AspectRatio{16, 9};
    manual.target = choice_geometry(displays[0]);
    manual.strategy = config::SizingStrategy::RoundedScale;
    manual.preferred_refresh_millihz = 240000;

    config::StreamScreenConfig screen{1920, 1080, 15.6, 59940, config::AspectRatio{16, 9}, config::Rotation::Deg90};
    config::SizingRequest streamed;
    streamed.reference = choice_geometry(displays[1]);
    // The target repeats the pixels, diagonal, ratio and rotation of the streaming screen, and the
    // request its refresh rate, so route and request describe the same screen. Change them
    // together.
    streamed.target.native_pixels = {1920, 1080};
    streamed.target.physical = config::DiagonalMm{15.6 * 25.4};
    streamed.target.aspect_ratio = config::AspectRatio{16, 9};
    streamed.target.rotation = config::Rotation::Deg90;
    streamed.strategy = config::SizingStrategy::IntegerScale;
    streamed.preferred_refresh_millihz = 59940;

    config::AppConfig app;
    // The ids have gaps, so a mix-up of group id and position in the list shows up: id 3 is at
    // index 1. The last group has no request, which must survive the round trip too.
    app.groups = {
        {0, config::GroupRouteConfig::mirror(displays[0].id), config::ReferenceSource::manual(), manual},
        {3, config::GroupRouteConfig::stream_only(screen), config::ReferenceSource::display(displays[1].id), streamed},
        {5, config::GroupRouteConfig::mirror(displays[2].id), config::ReferenceSource::manual(), std::nullopt},
    };
    app.selected_group_id = 3;
    return app;
}

TEST(GroupDrafts, ConfigurationThroughThePageAndBackIsUnchanged) {
    Controller c;
    const DisplayChoices displays = display_choices_from(testing::three_displays());
    const config::AppConfig app = user_config(displays);
    // Checked first, so that a later difference cannot be blamed on a configuration that was
    // invalid from the start.
    ASSERT_TRUE(config::validate_app_config(app).ok());
    config::ConfigPaths paths{c.config_path(), std::nullopt};
    ASSERT_TRUE(config::save_app_config(paths, app).ok());
    const std::string original = c.config_text();

    c.start();
    EXPECT_EQ(c.active(), 1u);  // selected_group_id 3 is the second group
    c.discover(testing::three_displays());
    // Visits every group and ends on card 1, the group that was selected in the file; ending
    // elsewhere could change the saved selection and with it the text compared below.
    for (std::int32_t card : {0, 1, 2, 1}) c.window->invoke_select_mapping_group(card);
    EXPECT_EQ(c.window->notice_text(), "");
    EXPECT_EQ(c.config_text(), original);
}

// A huge file of white space and junk is told in a few lines that still say
// where it goes wrong, not in a text as large as the file.
TEST(GroupDrafts, AHugeInvalidConfigurationFileIsToldInAShortText) {
    Controller c;
    // The 1048576 spaces put the first bad character at column 1048577, the position the message
    // has to name.
    const std::string huge = std::string(1 << 20, ' ') + "junk";
    c.write_config(huge);
    c.start();
    EXPECT_TRUE(c.window->saved_config_invalid());
    const std::string shown = c.window->reference_error();
    EXPECT_NE(shown.find("config-v2.json is invalid and was left unchanged: parse error at line 1, column 1048577: "),
              std::string::npos)
        << shown.substr(0, 300);
    // The quoted part is cut at its front: after the ellipsis come kQuotedTextLimit - 1 spaces and
    // the "j" at which parsing stopped, so the place of the error stays visible.
    EXPECT_NE(shown.find("last read: '\u2026" + std::string(kQuotedTextLimit - 1, ' ') + "j'"), std::string::npos);
    // The path's length varies between machines and is allowed for separately; the remaining 700
    // bytes are tiny beside a file of over a million.
    EXPECT_LT(shown.size(), c.config_path().size() + 700);
    EXPECT_EQ(c.config_text(), huge);
}

TEST(GroupDrafts, AnInvalidConfigurationFileIsNeverOverwritten) {
    Controller c;
    // Cut off inside the groups array, so it fails as JSON before any rule about its content can
    // apply.
    const std::string broken = "{\"version\": 2, \"groups\": [";
    c.write_config(broken);
    c.start();
    EXPECT_TRUE(c.window->saved_config_invalid());
    EXPECT_NE(c.window->reference_error().find("is invalid and was left unchanged"), std::string::npos);
    // The page stays usable after the failed load: a group can be added and given a target, and
    // only the save that starting needs is refused.
    c.discover(testing::three_displays());
    c.window->invoke_add_mapping_group();
    c.pick_target("\\\\?\\DISPLAY#B");
    c.window->invoke_start_mapping();
    EXPECT_EQ(c.window->notice_text(),
              "Couldn’t save mapping groups: The saved configuration is invalid; reset or repair it before saving: " +
                  c.window->reference_error());
    EXPECT_EQ(c.window->status_detail(), "Mapping group changes were not saved");
    // A start whose save fails must not queue a job, or a mapping would run from settings that are
    // not on disk.
    EXPECT_TRUE(c.jobs->jobs.empty());
    EXPECT_EQ(c.config_text(), broken);
}

// Without a folder for the files there is no saved configuration to be
// invalid: a save is refused with what was looked for.
TEST(GroupDrafts, WithoutAnAppDataFolderSavesAreRefusedWithThatReason) {
    Controller c;
    // Has to come before start(), which loads the configuration and would otherwise find the
    // folder.
    c.environment.set("LOCALAPPDATA", std::nullopt);
    c.start();
    const std::string reason = "LOCALAPPDATA is not available" + std::string(platform::app_data_fallbacks_tried());
    EXPECT_EQ(c.window->reference_error(), reason);
    c.discover(testing::three_displays());
    c.window->invoke_add_mapping_group();
    c.pick_target("\\\\?\\DISPLAY#B");
    c.window->invoke_start_mapping();
    EXPECT_EQ(c.window->notice_text(), "Couldn’t save mapping groups: " + reason);
    EXPECT_EQ(c.window->status_detail(), "Mapping group changes were not saved");
    EXPECT_TRUE(c.jobs->jobs.empty());
}

TEST(GroupDrafts, SaveFailuresAreShownAndLeaveTheFile) {
    Controller c;
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_select_mapping_group(0);
    const std::string saved = c.config_text();
    // An empty text would mean that no file had been written yet, and the comparison at the end
    // would then prove nothing about keeping it.
    ASSERT_FALSE(saved.empty());

    auto drafts = c.drafts();
    // The index equals the number of drafts, one past the last, so it names no group.
    EXPECT_FALSE(save_mapping_groups(*c.window, drafts, drafts.size(), c.storage));
    EXPECT_EQ(c.window->notice_text(), "Couldn’t save mapping groups: The selected mapping group no longer exists");

    // A width of 0 converts, and the configuration's own rules refuse it.
    drafts[0].stream_only = true;
    drafts[0].stream_width_text = "0";
    EXPECT_FALSE(save_mapping_groups(*c.window, drafts, 0, c.storage));
    EXPECT_EQ(c.window->notice_text(),
              "Couldn’t save mapping groups: mapping group 0 stream dimensions must be between 1 and 16384");
    EXPECT_EQ(c.window->reference_error(), "mapping group 0 stream dimensions must be between 1 and 16384");
    EXPECT_EQ(c.config_text(), saved);
}

TEST(GroupDrafts, SelectedGroupAndAbsentFile) {
    Controller c;
    config::AppConfig app = config::default_app_config();
    app.groups = {{0, config::GroupRouteConfig::mirror(), {}, {}},
                  {3, config::GroupRouteConfig::mirror(), {}, {}},
                  {5, config::GroupRouteConfig::mirror(), {}, {}}};
    // Pairs of saved id and expected index: 3 is the second group, no selection falls back to the
    // first, and so does 4, which no group has.
    for (const auto& [selected, active] :
         std::vector<std::pair<std::optional<std::uint32_t>, std::size_t>>{{3, 1}, {std::nullopt, 0}, {4, 0}}) {
        app.selected_group_id = selected;
        c.write_config(config::serialize_app_config(app).value());
        // A new window for each pass, so that nothing shown by the previous load carries over.
        QuickAccessWindow w;
        EXPECT_EQ(load_group_drafts(w, c.storage).active, active);
    }
    // Its own controller, for which no configuration was written: a missing file yields one new
    // draft with id 0 and is not reported as invalid.
    Controller fresh;
    QuickAccessWindow w;
    const LoadedDrafts loaded = load_group_drafts(w, fresh.storage);
    ASSERT_EQ(loaded.drafts.size(), 1u);
    EXPECT_EQ(loaded.drafts[0], new_group_draft(0));
    EXPECT_FALSE(w.saved_config_invalid());
}

TEST(SharedStateDeathTest, TakingALockTwiceOnOneThreadEndsTheProgram) {
    // This style runs the death test in a freshly started process instead of continuing from a
    // fork, which is unreliable once a program has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiState state = new_ui_state({new_group_draft(0)}, 0, {});
    EXPECT_DEATH(
        {
            auto first = lock_group_drafts(state);
            auto second = lock_group_drafts(state);
        },
        "group drafts locked twice on one thread");
}

TEST(SharedStateDeathTest, APoisonedLockEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiState state = new_ui_state({new_group_draft(0)}, 0, {});
    // The exception leaves while the guard is held, and unwinding releases the guard during that
    // exception, which poisons the cell. It is caught inside the thread, because one escaping the
    // thread function would end the whole test program. The join makes sure the poisoning has
    // happened before the check.
    std::thread([&] {
        try {
            auto guard = lock_display_metadata(state);
            throw std::runtime_error("handler failed");
        } catch (const std::exception&) {
        }
    }).join();
    // The death happens in the child process, so this one goes on and can still read the active
    // index from the same state.
    EXPECT_DEATH(lock_display_metadata(state), "display metadata poisoned");
    // The other cells are not affected.
    EXPECT_EQ(read_active(state), 0u);
}

}  // namespace
}  // namespace orvo::quick_access::drafts_test
