// One user's session through the window's callbacks, with the UI worker's
// updates played as the worker posts them: load, discover, edit two groups,
// start, watch the run, stop, exit; then the saved file.
#include <gtest/gtest.h>

#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access::user_session_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B";
const std::string kHost = "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

TEST(UserSession, FromLoadToExit) {
    Controller c;
    config::AppConfig app = config::default_app_config();
    // Written to the file before the controller starts, so target B reaches the page by way of
    // loading, not by an edit.
    app.groups[0].route = config::GroupRouteConfig::mirror(B);
    c.write_config(config::serialize_app_config(app).value());
    c.start();
    EXPECT_EQ(c.window->group_strip_titles(), (prop::StringList{"1"}));
    c.discover(testing::three_displays());
    // The page holds an index into the choices, so the id is looked up through it; B being
    // selected shows that the saved target was matched to a discovered display.
    EXPECT_EQ(c.window->target_choice_ids()[static_cast<std::size_t>(c.window->target_choice_index())], B);
    EXPECT_EQ(c.window->status_detail(), "Choose a target screen to start");

    // Output 1: B, sized from reference A.
    c.pick_reference(A);
    EXPECT_TRUE(c.window->geometry_calculation_ready());
    c.window->invoke_calculate_virtual_geometry();
    EXPECT_TRUE(c.window->has_saved_geometry());
    EXPECT_TRUE(c.window->virtual_refresh_text() == "Planned · 240 Hz") << c.window->virtual_refresh_text();

    // Output 2: a stream-only 2560 × 1440 screen at 120 Hz, also from A.
    c.window->invoke_add_mapping_group();
    // Not a display's id but the entry that makes the group stream-only, which the streaming
    // screen page below then describes.
    c.pick_target("__stream_only__");
    c.pick_reference(A);
    c.window->invoke_open_streaming_screen_page();
    c.type(Property::stream_width_text, std::string("2560"));
    c.type(Property::stream_height_text, std::string("1440"));
    c.type(Property::stream_diagonal_text, std::string("27"));
    c.type(Property::stream_refresh_text, std::string("120"));
    // Index 0 is the 16:9 entry, as the saved ratio checked at the end shows.
    c.type(Property::stream_ratio_index, 0);
    // Setting the properties alone is not an edit: this callback makes the controller look at the
    // typed values, and the error is read after it.
    c.window->invoke_streaming_screen_edited();
    EXPECT_EQ(c.window->stream_screen_error(), "");
    c.window->invoke_save_streaming_screen();
    EXPECT_FALSE(c.window->show_streaming_screen_page());
    EXPECT_EQ(c.window->group_strip_details(), (prop::StringList{"24″", "27″"}));

    // Start: the plan goes to the worker, which reports the run.
    c.window->invoke_start_mapping();
    // ASSERT, because the lines below index into the jobs and would read past the end if the start
    // had sent none.
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    const auto& start = std::get<UiJob::Start>(c.jobs->jobs[0].value);
    ASSERT_EQ(start.groups.size(), 2u);
    EXPECT_EQ(start.groups[1].mode.refresh_numerator, 120u);
    c.update(UiUpdate{UiUpdate::Status{"Starting", "Creating virtual display…", "", false, true}});
    EXPECT_EQ(c.tray->tooltip(), "ORVO · Starting");
    c.update(UiUpdate{UiUpdate::Status{"Running", "Mapping is active", "", true, false}});
    for (std::uint32_t group : {0u, 1u}) {
        mapping::MappingEvent::GroupReady ready;
        ready.group_id = group;
        ready.stream_host_id = kHost;
        c.update(UiUpdate{UiUpdate::GroupReady{ready}});
    }
    // The added group is still the selected one, so the stream-host fields on the page are those
    // of group 1.
    EXPECT_EQ(c.window->stream_host_state(), 1);  // waiting
    EXPECT_FALSE(c.window->stream_host_ready());
    c.update(UiUpdate{UiUpdate::GroupFps{0, 144}});
    // Asked for 48000 and deployed on 48010. The page must show the deployed port, and the panel's
    // address uses the one after it, 48011.
    c.update(UiUpdate{UiUpdate::StreamHostStatus{kHost, std::nullopt, 48010, 1, 48000}});
    EXPECT_TRUE(c.window->frame_rate_not_applicable());
    EXPECT_EQ(c.window->lan_endpoint_port(), 48010);
    EXPECT_TRUE(c.window->stream_host_ready());
    c.window->invoke_open_stream_host_panel();
    ASSERT_EQ(c.shell.started.size(), 1u);
    EXPECT_NE(c.shell.started[0].command_line.find("https://localhost:48011/"), std::string::npos);
    c.window->invoke_select_mapping_group(0);
    // The rate arrived while group 1 was on the page, so it had to be kept per group to be shown
    // on switching back.
    EXPECT_EQ(c.window->active_group_fps(), 144);

    // Stop.
    c.window->invoke_stop_mapping();
    EXPECT_TRUE(std::holds_alternative<UiJob::Stop>(c.jobs->jobs.back().value));
    c.update(UiUpdate{UiUpdate::Status{"Stopping", "Restoring windows and display topology…", "", true, true}});
    c.update(UiUpdate{UiUpdate::Status{"Stopped", "Choose a display to start", "", false, false}});
    // Group 0 is on the page and had a rate of 144 a moment ago; the Stopped status has to clear
    // it.
    EXPECT_FALSE(c.window->active_group_fps_known());
    EXPECT_EQ(c.window->lan_endpoint_port(), 0);

    // Exit: the runner commits the page and saves once more.
    {
        auto metadata = lock_display_metadata(c.state);
        auto drafts = lock_group_drafts(c.state);
        const std::size_t active = read_active(c.state);
        // The save writes the drafts, so what is on the page has to be put into the active draft
        // first. The block lets go of both locks before the file is read.
        commit_page_to_draft(*c.window, *metadata, *drafts, active);
        EXPECT_TRUE(save_mapping_groups(*c.window, *drafts, active, c.storage));
    }

    const DisplayChoices displays = display_choices_from(testing::three_displays());
    config::SizingRequest mirrored;
    mirrored.reference = choice_geometry(displays[0]);
    mirrored.target = choice_geometry(displays[1]);
    // Refresh rates are saved in thousandths of a hertz: 240000 is the 240 Hz planned for output
    // 1, and 120000 below is the 120 Hz typed for output 2.
    mirrored.preferred_refresh_millihz = 240000;
    config::SizingRequest streamed = mirrored;
    streamed.target.native_pixels = {2560, 1440};
    // The page takes inches and the sizing request millimetres: 27 × 25.4 = 685.8 mm.
    streamed.target.physical = config::DiagonalMm{27 * 25.4};
    streamed.target.aspect_ratio = config::AspectRatio{16, 9};
    streamed.preferred_refresh_millihz = 120000;
    config::AppConfig expected;
    expected.groups = {
        {0, config::GroupRouteConfig::mirror(B), config::ReferenceSource::display(A), mirrored},
        {1, config::GroupRouteConfig::stream_only({2560, 1440, 27.0, 120000, {16, 9}, config::Rotation::Deg0}),
         config::ReferenceSource::display(A), streamed},
    };
    // Group 0 was selected again before the stop, and the file keeps that selection.
    expected.selected_group_id = 0;
    // The whole text is compared, so an extra or missing field in the saved file fails here too.
    EXPECT_EQ(c.config_text(), config::serialize_app_config(expected).value() + "\n");
}

}  // namespace
}  // namespace orvo::quick_access::user_session_test
