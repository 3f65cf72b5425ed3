// The worker's updates applied on the UI thread, checked on the window, the
// tray and the drafts.
#include <gtest/gtest.h>

#include "quick_access/controller_test_support.h"

namespace orvo::quick_access::apply_update_test {
namespace {

using namespace std::chrono_literals;
using testing::Controller;
// Feeds hand-built UiUpdate values to apply_ui_update through Controller::update, on the test's
// own thread, so the window, the tray and a copy of the drafts can be read as soon as the call
// returns. StartedController has already applied a first display list, while a plain Controller
// begins before discovery. The small builders make the updates, and run_stream_host chains them in
// the order a running host needs. Notices expire by advancing the fake timers, so no test waits in
// real time.
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";
// Lower-case hex in braces. GroupReadyTellsWhetherTheStreamHostCanStart varies its case, braces,
// last digit and length to find what is accepted.
const std::string kGuid = "{0123abcd-4567-89ef-0123-456789abcdef}";

// Active and busy are independent: Stopping is both, Starting is busy but not yet active, Stopped
// is neither.
UiUpdate status(std::string title, std::string detail, std::string notice, bool active, bool busy) {
    return UiUpdate{UiUpdate::Status{std::move(title), std::move(detail), std::move(notice), active, busy}};
}
// An empty host_id stands for an output that became ready without a stream host id. The event's
// other fields keep their defaults.
UiUpdate ready(std::uint32_t group, std::optional<std::string> host_id) {
    mapping::MappingEvent::GroupReady event;
    event.group_id = group;
    event.stream_host_id = std::move(host_id);
    return UiUpdate{UiUpdate::GroupReady{event}};
}
// Takes the group first to match ready(), though the aggregate holds it after the port. The error
// and the port are separate optionals, so a success may come without a port.
UiUpdate host_status(std::uint32_t group, std::string id, std::optional<std::string> error,
                     std::optional<std::uint16_t> port, std::uint16_t requested) {
    return UiUpdate{UiUpdate::StreamHostStatus{std::move(id), std::move(error), port, group, requested}};
}

// A running stream-only group 0 whose host is up on port 48000.
void run_stream_host(Controller& c) {
    c.pick_target("__stream_only__");
    c.update(status("Running", "Mapping is active", "", true, false));
    // Must come before the host status: it puts kGuid into the draft, and a host status is matched
    // against that id.
    c.update(ready(0, kGuid));
    // The deployed port differs from the requested 47989, so a check can tell which of the two the
    // page shows.
    c.update(host_status(0, kGuid, std::nullopt, 48000, 47989));
}

TEST(ApplyUpdate, DisplayListKeepsTheShownTargetById) {
    testing::StartedController c;
    c.pick_target(B);
    write_notice(*c.window, "old");
    auto displays = testing::three_displays();
    // B changes places with A in the discovered list, so the shown target has to be found again by
    // its id, not by its old row.
    std::swap(displays[0], displays[1]);
    c.discover(displays);
    EXPECT_EQ(c.window->target_choice_ids()[static_cast<std::size_t>(c.window->target_choice_index())], B);
    // With no mapping running, a fresh display list clears an older notice and puts back the idle
    // detail.
    EXPECT_EQ(c.window->notice_text(), "");
    EXPECT_EQ(c.window->status_detail(), "Choose a target screen to start");
    // From B's reported size: 531 by 299 mm has a diagonal of about 609.4 mm, and 609.4 / 25.4
    // gives 24 inches.
    EXPECT_EQ(c.drafts()[0].diagonal_label, "24″");
    EXPECT_EQ(c.window->group_strip_details(), (prop::StringList{"24″"}));
}

TEST(ApplyUpdate, EmptyDisplayListLeavesTheStreamOnlyEntry) {
    Controller c;
    c.start();
    c.discover({});
    EXPECT_EQ(c.window->target_choice_ids(), (prop::StringList{"__stream_only__"}));
    EXPECT_EQ(c.window->target_choice_index(), 0);
    EXPECT_TRUE(c.window->active_group_stream_only());
    EXPECT_EQ(c.window->status_detail(), "Configure a stream-only screen to start");
    // A display list changes no draft: a start takes the row shown.
    EXPECT_FALSE(c.drafts()[0].stream_only);

    // While a mapping runs the status stays, also for a group with a
    // sizing, whose page shows its planned mode.
    c.discover(testing::three_displays());
    c.pick_target(A);
    // A and B both report a physical size, so this pair gets a sizing, which the running case
    // below depends on.
    c.pick_reference(B);
    ASSERT_TRUE(c.drafts()[0].sizing);
    c.update(status("Running", "Mapping is active", "", true, false));
    c.discover(testing::three_displays());
    // Selecting the card fills the page again from its draft. That must bring back the planned
    // geometry without replacing the running status.
    c.window->invoke_select_mapping_group(0);
    EXPECT_EQ(c.window->status_title(), "Running");
    EXPECT_EQ(c.window->status_detail(), "Mapping is active");
    EXPECT_TRUE(c.window->has_saved_geometry());
}

TEST(ApplyUpdate, GroupReadyTellsWhetherTheStreamHostCanStart) {
    testing::StartedController c;
    struct Case {
        std::optional<std::string> id;
        StreamHostState state;
    };
    // Hex digits count in either case. The refused ids are a missing one, one of 36 characters
    // without braces, one with g as its last digit and one with a character after the closing
    // brace.
    for (const Case& k : std::vector<Case>{{kGuid, StreamHostState::waiting},
                                           {"{0123ABCD-4567-89EF-0123-456789ABCDEF}", StreamHostState::waiting},
                                           {std::nullopt, StreamHostState::failed},
                                           {"0123abcd-4567-89ef-0123-456789abcdef", StreamHostState::failed},
                                           {"{0123abcd-4567-89ef-0123-456789abcdeg}", StreamHostState::failed},
                                           {"{0123abcd-4567-89ef-0123-456789abcdef}x", StreamHostState::failed}}) {
        c.update(ready(0, k.id));
        EXPECT_EQ(c.drafts()[0].stream_host_state, k.state) << k.id.value_or("none");
        // The output counts as ready even when its host id is refused: the display is there, and
        // just the stream host cannot start.
        EXPECT_TRUE(c.drafts()[0].output_ready);
        EXPECT_EQ(c.window->stream_host_state(), static_cast<int>(k.state));
    }
    // A rate above three digits is capped, so 1200 shows as 999 and still counts as known.
    c.update(UiUpdate{UiUpdate::GroupFps{0, 1200}});
    EXPECT_EQ(c.window->active_group_fps(), 999);
    EXPECT_TRUE(c.window->active_group_fps_known());
    c.update(UiUpdate{UiUpdate::GroupFps{7, 50}});  // no such group: nothing breaks
}

TEST(ApplyUpdate, StreamHostResults) {
    testing::StartedController c;
    run_stream_host(c);
    EXPECT_EQ(c.window->lan_endpoint_port(), 48000);
    EXPECT_TRUE(c.window->stream_host_ready());

    c.update(host_status(0, kGuid, std::nullopt, std::nullopt, 47989));
    EXPECT_EQ(c.window->lan_endpoint_port(), 47989);  // no deployed port: the requested one

    // Port 1 would show in the next check if the update were matched by group number alone.
    c.update(host_status(0, "{other}", std::nullopt, 1, 1));  // a host the draft no longer holds
    EXPECT_EQ(c.window->lan_endpoint_port(), 47989);

    c.update(host_status(0, kGuid, std::string("script failed"), std::nullopt, 47989));
    // The text names the output by its place counted from one, so group 0 reads as Output 1.
    EXPECT_EQ(c.window->notice_text(), "Output 1 Sunshine: script failed");
    EXPECT_EQ(c.window->last_error_text(), "Output 1 Sunshine: script failed");
    EXPECT_TRUE(c.window->active_group_error());
    // The window carries the host state as the enum's integer: 3 after a failed host, 0 once the
    // run has ended.
    EXPECT_EQ(c.window->stream_host_state(), 3);
    c.timers.advance(12s);
    EXPECT_EQ(c.window->notice_text(), "");
}

TEST(ApplyUpdate, StoppedStatusClearsTheRunAndShowsIt) {
    testing::StartedController c;
    run_stream_host(c);
    EXPECT_EQ(c.tray->tray_status_text(), "Running");
    // Active is still true here, so the endpoint stays until a status with active false arrives.
    c.update(status("Stopping", "Restoring windows and display topology…", "", true, true));
    EXPECT_EQ(c.window->lan_endpoint_port(), 48000);  // still running
    c.update(status("Stopped", "Choose a display to start", "", false, false));
    EXPECT_EQ(c.tray->tray_status_text(), "Stopped");
    EXPECT_FALSE(c.window->mapping_active());
    // The stopped stream host's endpoint is gone from the page.
    EXPECT_EQ(c.window->lan_endpoint_port(), 0);
    EXPECT_EQ(c.window->stream_host_state(), 0);
    EXPECT_FALSE(c.window->stream_host_ready());
    // With the id gone from the draft, a late result of the stopped host has nothing to match.
    EXPECT_EQ(c.drafts()[0].stream_host_id, std::nullopt);
}

TEST(ApplyUpdate, StatusWithANoticeMarksEveryGroupAndExpiresToTheIdleTexts) {
    testing::StartedController c;
    // The added group becomes the shown card, so the idle text after the expiry has to look past
    // it to the first group.
    c.window->invoke_add_mapping_group();
    c.tray.reset();  // a tray that is gone is left out
    c.update(status("Stopped", "Couldn’t start mapping", "target: display not found", false, false));
    EXPECT_EQ(c.window->notice_text(), "target: display not found");
    EXPECT_EQ(c.window->last_error_text(), "target: display not found");
    EXPECT_TRUE(c.window->active_group_error());
    // The notice of a status names no group, so the error mark goes to all of them.
    for (const auto& d : c.drafts()) EXPECT_TRUE(d.has_error);
    c.timers.advance(12s);
    EXPECT_EQ(c.window->notice_text(), "");
    EXPECT_EQ(c.window->status_title(), "Stopped");
    // The first group holds no target, so a start from this card is refused for it.
    EXPECT_EQ(c.window->status_detail(), "Output 1 target screen needed");

    // A later status stops an earlier notice's expiry from clearing anything.
    c.update(status("Stopped", "x", "first", false, false));
    c.timers.advance(6s);
    c.update(status("Starting", "Creating virtual display…", "", false, true));
    write_notice(*c.window, "kept");
    // Now twelve seconds after "first", when its expiry would be due. "kept" was written straight
    // to the window without a timer, so it can vanish here just if that old expiry still fires.
    c.timers.advance(6s);
    EXPECT_EQ(c.window->notice_text(), "kept");
}

TEST(ApplyUpdate, AFailedDiscoveryLeavesARunningMappingAlone) {
    testing::StartedController c;
    run_stream_host(c);
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
    EXPECT_TRUE(c.window->mapping_active());
    EXPECT_EQ(c.window->status_title(), "Running");
    EXPECT_EQ(c.tray->tray_status_text(), "Running");
    EXPECT_EQ(c.window->lan_endpoint_port(), 48000);
    EXPECT_EQ(c.drafts()[0].stream_host_id, kGuid);
    // Unlike a status with a notice, a failed discovery marks no group: the error concerns the
    // display list, not the mapping.
    EXPECT_FALSE(c.drafts()[0].has_error);
    EXPECT_EQ(c.window->notice_text(), "QueryDisplayConfig failed");
    EXPECT_EQ(c.window->last_error_text(), "QueryDisplayConfig failed");
    c.timers.advance(12s);
    EXPECT_EQ(c.window->notice_text(), "");
    // The expiry takes away the notice and leaves the running title, rather than falling back to
    // the idle texts.
    EXPECT_EQ(c.window->status_title(), "Running");

    // Idle, it reads as a stopped discovery.
    c.update(status("Stopped", "Choose a display to start", "", false, false));
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
    EXPECT_EQ(c.window->status_detail(), "Display discovery failed");
    EXPECT_EQ(c.window->notice_text(), "QueryDisplayConfig failed");
}

TEST(ApplyUpdate, AFailedDiscoveryWhileIdleStillOffersASavedStreamOnlyGroup) {
    // Before any discovery the page holds the toolkit's empty defaults;
    // after a failed one it is filled from the saved groups with no display.
    Controller c;
    // Group 0 streams at 60000 millihertz, that is 60 Hz, and group 1 mirrors to B. B's id stands
    // in an ordinary literal between raw ones and is escaped twice, once for C++ and once for
    // JSON, so that it parses to the same text as the constant B.
    c.write_config(R"({"version":2,"groups":[{"id":0,"route":{"kind":"stream_only","screen":)"
                   R"({"width":1920,"height":1080,"refresh_millihz":60000,"aspect_ratio":[16,9]}}},)"
                   R"({"id":1,"route":{"kind":"mirror","target_id":")" + std::string("\\\\\\\\?\\\\DISPLAY#B") +
                   R"("}}]})");
    c.start();
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
    EXPECT_EQ(c.window->target_choice_ids(), (prop::StringList{"__stream_only__"}));
    EXPECT_EQ(c.window->target_choice_index(), 0);  // what Start needs
    EXPECT_TRUE(c.window->active_group_stream_only());
    EXPECT_EQ(c.window->stream_width_text(), "1920");
    EXPECT_EQ(c.window->group_strip_titles(), (prop::StringList{"1", "2"}));
    EXPECT_EQ(c.window->status_detail(), "Display discovery failed");
    EXPECT_EQ(c.window->notice_text(), "QueryDisplayConfig failed");

    // The mirror group keeps its saved target though it is not offered.
    c.window->invoke_select_mapping_group(1);
    EXPECT_EQ(c.drafts()[1].target_id, B);
    // Read back from disk: selecting a card whose target is not offered must not store a
    // substitute or an empty target.
    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 2u);
    EXPECT_EQ(saved.groups[1].route, config::GroupRouteConfig::mirror(B));
}

}  // namespace
}  // namespace orvo::quick_access::apply_update_test
