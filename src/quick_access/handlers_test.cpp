// The callback handlers driven as a user's clicks drive them, checked on the
// window, the jobs sent and the files saved.
#include <gtest/gtest.h>

#include "quick_access/controller_test_support.h"

namespace orvo::quick_access::handlers_test {
namespace {

using namespace std::chrono_literals;
using Property = QuickAccessWindow::Property;
using testing::Controller;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";

// Keeps the drafts' order, so comparing with a literal list checks which groups survived and also
// where they stand.
std::vector<std::uint32_t> ids(const std::vector<GroupDraft>& drafts) {
    std::vector<std::uint32_t> out;
    for (const auto& d : drafts) out.push_back(d.id);
    return out;
}

// Selecting takes an absolute position and refuses one outside the list; stepping moves relative
// to the active group and stops at the ends. The file's whole text is compared as well as the
// index, since a refused selection must not trigger a save.
TEST(Handlers, SelectingAndSteppingGroups) {
    testing::StartedController c;
    // Each add makes the new group the active one, so two adds after the first group leave index 2
    // active.
    c.window->invoke_add_mapping_group();
    c.window->invoke_add_mapping_group();
    ASSERT_EQ(c.active(), 2u);
    const std::string saved = c.config_text();
    // With three groups the valid positions are 0 to 2, so 3 is one past the end and -1 is below
    // the start.
    c.window->invoke_select_mapping_group(3);
    c.window->invoke_select_mapping_group(-1);
    EXPECT_EQ(c.active(), 2u);
    EXPECT_EQ(c.config_text(), saved);  // nothing saved

    c.window->invoke_step_mapping_group(1);  // already the last: the same, saved again
    EXPECT_EQ(c.active(), 2u);
    EXPECT_EQ(c.saved_config().selected_group_id, 2u);
    // From index 2, -1 gives 1, 0 stays at 1, and -1 gives 0. The position, the window's property
    // and the saved id must then all agree on the first group.
    c.window->invoke_step_mapping_group(-1);
    c.window->invoke_step_mapping_group(0);
    c.window->invoke_step_mapping_group(-1);
    EXPECT_EQ(c.active(), 0u);
    EXPECT_EQ(c.window->active_group_index(), 0);
    EXPECT_EQ(c.saved_config().selected_group_id, 0u);
}

// Covers what a new group starts as, how many there can be and which id it gets. A new group is a
// mirror while some display is nobody's target, and stream only once they are all taken.
TEST(Handlers, AddingGroups) {
    testing::StartedController c;
    // Targets are taken one by one: A by the first group, B by the second, C by the third, which
    // leaves no display for the fourth.
    c.pick_target(A);
    c.window->invoke_add_mapping_group();
    EXPECT_EQ(c.drafts().back().stream_only, false);  // B and C are free
    c.pick_target(B);
    c.window->invoke_add_mapping_group();
    c.pick_target(C);
    c.window->invoke_add_mapping_group();  // every display is someone's target
    EXPECT_TRUE(c.drafts().back().stream_only);
    EXPECT_TRUE(c.window->active_group_stream_only());
    while (c.drafts().size() < 8) c.window->invoke_add_mapping_group();
    // The ninth add is ignored: eight groups is the limit, matching kMaxGroupDrafts, and the saved
    // file must hold the same eight.
    c.window->invoke_add_mapping_group();
    EXPECT_EQ(c.drafts().size(), 8u);
    EXPECT_EQ(c.saved_config().groups.size(), 8u);

    // The lowest free id.
    c.window->invoke_confirm_remove_group(2);
    // The number passed is matched with a group's id, not its position. With id 2 gone, id 5
    // stands at index 4, and the expected list below has 5 missing while 6, which stands at index
    // 5, is still there.
    c.window->invoke_confirm_remove_group(5);
    EXPECT_EQ(ids(c.drafts()), (std::vector<std::uint32_t>{0, 1, 3, 4, 6, 7}));
    c.window->invoke_add_mapping_group();
    // The freed id 2 is used again, but the group goes to the end. The ids then read 0, 1, 3, 4,
    // 6, 7, 2, so code must not take a position for an id.
    EXPECT_EQ(c.drafts().back().id, 2u);
}

// Checks which group is active after a removal in three situations: the active group itself goes,
// one before it goes, or the number fits no group.
TEST(Handlers, RemovingGroups) {
    testing::StartedController c;
    c.window->invoke_confirm_remove_group(0);  // the last one stays
    EXPECT_EQ(c.drafts().size(), 1u);
    c.window->invoke_add_mapping_group();
    c.window->invoke_add_mapping_group();
    c.window->invoke_add_mapping_group();  // ids 0..3, active 3
    c.window->invoke_confirm_remove_group(3);
    EXPECT_EQ(c.active(), 2u);  // the new last one
    c.window->invoke_select_mapping_group(1);
    // The active group has id 1 at index 1. Once id 0 goes it moves to index 0, so the index must
    // follow it; the check below therefore compares the id and not the position.
    c.window->invoke_confirm_remove_group(0);
    EXPECT_EQ(c.drafts()[c.active()].id, 1u);  // the same group stays active
    // No group has id 5, so the request is ignored and both remaining groups stay, on the page and
    // in the file.
    c.window->invoke_confirm_remove_group(5);
    EXPECT_EQ(ids(c.drafts()), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(c.saved_config().groups.size(), 2u);
}

// Walks one group through targets that can be sized, cannot be sized, can be sized again, and are
// no display at all. After each choice the draft's sizing, the card's text and the saved route
// must belong to the present target.
TEST(Handlers, ChoosingATargetSavesTheRouteAndShowsItsVirtualMode) {
    testing::StartedController c;
    // The reference is chosen first, so that the target choice that follows has what it needs to
    // work out a sizing at once.
    c.pick_reference(B);
    c.pick_target(A);
    ASSERT_TRUE(c.drafts()[0].sizing);  // reference B onto target A
    const std::string mode_on_a = c.window->virtual_resolution_text();
    // 3840 × 2160 is what the card shows when there is no sizing, as the step with C below proves.
    // A different text here means that the mode came from the sizing.
    EXPECT_NE(mode_on_a, "3840 × 2160");
    EXPECT_TRUE(c.window->has_saved_geometry());
    // A target without a physical size cannot be sized: no sizing made for
    // A stays, and the card shows the driver's mode that a start runs.
    c.pick_target(C);
    EXPECT_EQ(c.drafts()[0].target_id, C);
    // A sizing left over from A would describe a screen of another size, so it must go from the
    // draft and, as checked below, from the file too.
    EXPECT_EQ(c.drafts()[0].sizing, std::nullopt);
    EXPECT_EQ(c.window->virtual_resolution_text(), "3840 × 2160");
    EXPECT_EQ(c.saved_config().groups[0].sizing, std::nullopt);
    // Another target gives another virtual mode, shown at once.
    c.pick_target(B);
    ASSERT_TRUE(c.drafts()[0].sizing);
    // Compares the sizing's target with the geometry of B's own entry in the display metadata,
    // which proves it was worked out anew for B and not carried over from an earlier target.
    EXPECT_EQ(c.drafts()[0].sizing->target, choice_geometry(*find_choice(*lock_display_metadata(c.state), B)));
    EXPECT_NE(c.window->virtual_resolution_text(), mode_on_a);
    EXPECT_TRUE(c.window->has_saved_geometry());

    // This id stands for the stream-only row in the target list and not for a display, so the
    // saved route changes its kind and carries a screen of its own in place of a target.
    c.pick_target("__stream_only__");
    EXPECT_TRUE(c.window->active_group_stream_only());
    const auto saved = c.saved_config();
    ASSERT_TRUE(saved.groups[0].route.as_stream_only());
    EXPECT_EQ(saved.groups[0].route.as_stream_only()->screen.width, 3840u);
}

// A click commits what the page shows into the active group and saves it. Before a display list
// has come the page does not yet show the stored group, so committing it then would replace the
// user's settings with defaults.
TEST(Handlers, AnEarlyClickDoesNotOverwriteTheSavedGroup) {
    Controller c;
    config::AppConfig app = config::default_app_config();
    // Target B and a manual reference are set explicitly, and the whole group is compared at the
    // end, so a single field taken from the page would show up.
    app.groups[0].route = config::GroupRouteConfig::mirror(B);
    app.groups[0].reference_source = config::ReferenceSource::manual();
    // The file has to be in place before start, which is where the stored groups are read.
    c.write_config(config::serialize_app_config(app).value());
    c.start();
    // No display list has come (or the discovery failed): the page shows
    // the window's defaults.
    c.window->invoke_add_mapping_group();
    // Two commits are tried: the add leaves the stored group, and this selection leaves the new
    // one and returns to it.
    c.window->invoke_select_mapping_group(0);
    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 2u);
    EXPECT_EQ(saved.groups[0], app.groups[0]);
}

// A start covers every group, not only the one on the card. One group that cannot be planned holds
// back the whole start, and no job goes out for the others.
TEST(Handlers, StartSendsThePlanOrSaysWhatNeedsAttention) {
    testing::StartedController c;
    c.pick_target(A);
    c.window->invoke_add_mapping_group();
    c.pick_target(B);
    c.window->invoke_select_mapping_group(0);
    c.pick_target("__stream_only__");  // stream only without sizing
    // Earlier steps may have queued jobs of their own. Clearing them lets the checks below read
    // the list as the outcome of this start alone.
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    // Outputs are numbered from one in texts shown to the user, so group 0 is Output 1 here.
    EXPECT_EQ(c.window->notice_text(), "Configure streaming screen geometry and a reference display for Output 1");
    EXPECT_EQ(c.window->status_detail(), "Mapping plan needs attention");
    EXPECT_TRUE(c.jobs->jobs.empty());

    c.pick_target(A);
    // Gives group 0 a known frame rate before the start. Without it the later check that the rate
    // is unknown would pass even if the start cleared nothing.
    c.update(UiUpdate{UiUpdate::GroupFps{0, 60}});
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    const auto* start = std::get_if<UiJob::Start>(&c.jobs->jobs[0].value);
    ASSERT_TRUE(start);
    // Both groups travel in one job and in the order of the drafts, so index 0 must carry A and
    // index 1 must carry B.
    ASSERT_EQ(start->groups.size(), 2u);
    EXPECT_EQ(std::get<config::MirrorRoute>(start->groups[0].route).target, A);
    EXPECT_EQ(std::get<config::MirrorRoute>(start->groups[1].route).target, B);
    EXPECT_FALSE(c.window->active_group_fps_known());  // the run-time state starts afresh

    c.window->invoke_stop_mapping();
    EXPECT_TRUE(std::holds_alternative<UiJob::Stop>(c.jobs->jobs.back().value));
}

TEST(Handlers, ARefusedStartsNoticeEndsWhenASaveMakesThePlanReady) {
    // A stream-only screen without a diagonal, sized on A once it has one.
    config::AppConfig app = config::default_app_config();
    // The missing diagonal is the only gap: the pixels and the ratio are given, and A serves as
    // the reference. Filling in that one value is therefore enough to make the plan ready.
    config::StreamScreenConfig screen{2560, 1440, std::nullopt, 60000, {16, 9}, config::Rotation::Deg0};
    app.groups[0].route = config::GroupRouteConfig::stream_only(screen);
    app.groups[0].reference_source = config::ReferenceSource::display(A);
    Controller c;
    c.write_config(config::serialize_app_config(app).value());
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_start_mapping();
    ASSERT_TRUE(c.jobs->jobs.empty());
    EXPECT_EQ(c.window->notice_text(), "Configure streaming screen geometry and a reference display for Output 1");
    // A save that leaves the plan unready keeps the notice.
    c.window->invoke_select_mapping_group(0);
    // Selecting the group again commits and saves it, but the diagonal is still missing, so the
    // reason for the refusal still holds and must stay on the page.
    EXPECT_NE(c.window->notice_text(), "");
    c.window->invoke_open_streaming_screen_page();
    c.type(Property::stream_diagonal_text, std::string("27"));
    c.window->invoke_streaming_screen_edited();
    c.window->invoke_save_streaming_screen();
    // On failure the page's own error is printed, which tells why the save was refused; the page
    // stays open in that case.
    ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
    EXPECT_EQ(c.window->notice_text(), "");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix and leaves the rest of the line open.
    EXPECT_EQ(c.window->status_detail().rfind("Planned ", 0), 0u) << c.window->status_detail();
    // The diagnostics still tell what happened.
    EXPECT_EQ(c.window->last_error_text(),
              "Configure streaming screen geometry and a reference display for Output 1");
}

TEST(Handlers, AStartOfAGroupWhoseTargetIsUnpluggedIsRefusedAndStoresNothing) {
    Controller c;
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::mirror("\\\\?\\DISPLAY#UNPLUGGED");
    app.groups[0].reference_source = config::ReferenceSource::manual();
    c.write_config(config::serialize_app_config(app).value());
    c.start();
    c.discover(testing::three_displays());
    EXPECT_EQ(c.window->target_choice_index(), 0);  // A stands in
    EXPECT_EQ(c.window->status_detail(), "Target display not connected");
    // Taken after the display list has come and before the click, so the comparison below isolates
    // what the refused start does to the file.
    const std::string stored = c.config_text();
    c.window->invoke_start_mapping();
    // No borderless mirror over a display the user never picked.
    EXPECT_TRUE(c.jobs->jobs.empty());
    EXPECT_EQ(c.window->notice_text(), "The target display of Output 1 is not connected");
    EXPECT_EQ(c.config_text(), stored);
    // Picked, it runs and is kept.
    c.pick_target(A);
    EXPECT_EQ(c.window->status_detail(), "Choose a target screen to start");
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    const auto& start = std::get<UiJob::Start>(c.jobs->jobs[0].value);
    EXPECT_EQ(std::get<config::MirrorRoute>(start.groups[0].route).target, A);
    EXPECT_EQ(c.saved_config().groups[0].route.as_mirror()->target_id, A);
}

TEST(Handlers, AMirrorGroupWhoseDisplayIsGoneIsNotSentToSetUpAStream) {
    // Output 2 mirrors a display that is unplugged; with no other display
    // free for it, its card shows the stream-only row in that place.
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::mirror(A);
    // The copy takes over the id and the route too, so both are changed below. Ids must differ,
    // because the selected group is stored by id.
    app.groups.push_back(app.groups[0]);
    app.groups[1].id = 1;
    app.groups[1].route = config::GroupRouteConfig::mirror("\\\\?\\DISPLAY#UNPLUGGED");
    app.selected_group_id = 1;
    const std::string stored = config::serialize_app_config(app).value() + "\n";
    struct Case {
        const char* name;
        std::vector<display::DisplayInfo> listed;
    };
    // Both lists leave Output 2 without a free display: the first is empty, and in the second A is
    // already the target of Output 1.
    for (const Case& k : {Case{"no display listed", {}},
                          Case{"the one listed is another group's", {testing::three_displays()[0]}}}) {
        SCOPED_TRACE(k.name);
        Controller c;
        c.write_config(stored);
        c.start();
        c.discover(k.listed);
        ASSERT_EQ(c.active(), 1u);
        // The "Stream only" row stands in: it offers no streaming page.
        EXPECT_FALSE(c.window->active_group_stream_only());
        // The card shows the stream-only row, but the group is still a mirror, so the request to
        // open the streaming page must be ignored. Otherwise the user would be led to set up a
        // stream they did not ask for.
        c.window->invoke_open_streaming_screen_page();
        EXPECT_FALSE(c.window->show_streaming_screen_page());
        c.window->invoke_start_mapping();
        const std::string reason = "The target display of Output 2 is not connected";
        EXPECT_EQ(c.window->notice_text(), reason);
        EXPECT_EQ(c.window->last_error_text(), reason);
        EXPECT_EQ(c.window->status_detail(), "Target display not connected");
        EXPECT_TRUE(c.jobs->jobs.empty());
        EXPECT_EQ(c.config_text(), stored);
        // The draft keeps its kind although the card shows the stream-only row. Were it changed
        // here, the next commit would save the group as a stream and lose its mirror target.
        EXPECT_FALSE(c.drafts()[1].stream_only);
    }
}

// Output 1 mirrors Office, Output 2 mirrors Side, and Side is off: a start
// from either card would fail both, so it is refused before anything is
// sent, and every card says so before the click.
TEST(Handlers, AStartFromAnyCardRefusesAGroupWhoseDisplayIsNotConnected) {
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::mirror(A);
    app.groups.push_back(app.groups[0]);
    app.groups[1].id = 1;
    app.groups[1].route = config::GroupRouteConfig::mirror(B);
    app.selected_group_id = 0;
    const std::string stored = config::serialize_app_config(app).value() + "\n";
    // Leaves out the middle entry, which is B, so Output 1 keeps its display and Output 2 loses
    // its own.
    const auto side_off = std::vector<display::DisplayInfo>{testing::three_displays()[0], testing::three_displays()[2]};
    const std::string reason = "The target display of Output 2 is not connected";
    struct Case {
        std::size_t card;
        std::string status;
    };
    // The same fault reads differently by card: Output 1's card names the other output, while
    // Output 2's card speaks of its own target without a number.
    for (const Case& k : {Case{0, "Output 2 target not connected"}, Case{1, "Target display not connected"}}) {
        SCOPED_TRACE(k.card);
        Controller c;
        c.write_config(stored);
        c.start();
        c.discover(side_off);
        c.window->invoke_select_mapping_group(static_cast<std::int32_t>(k.card));
        EXPECT_EQ(c.window->status_detail(), k.status);
        // The text is taken again here instead of comparing with what was written at first,
        // because selecting a card can itself save the file.
        const std::string before = c.config_text();
        c.jobs->jobs.clear();
        c.window->invoke_start_mapping();
        EXPECT_TRUE(c.jobs->jobs.empty());
        EXPECT_EQ(c.window->notice_text(), reason);
        EXPECT_EQ(c.window->last_error_text(), reason);
        EXPECT_EQ(c.window->status_detail(), k.status);
        EXPECT_EQ(c.config_text(), before);
        // The other card says it too, and once Side is back both run.
        c.window->invoke_select_mapping_group(static_cast<std::int32_t>(1 - k.card));
        EXPECT_EQ(c.window->status_detail(), k.card == 0 ? "Target display not connected"
                                                         : "Output 2 target not connected");
        c.discover(testing::three_displays());
        // The new list alone clears the complaint. B is the stored target of Output 2, so nothing
        // has to be picked again before the start below.
        EXPECT_EQ(c.window->status_detail(), "Choose a target screen to start");
        c.window->invoke_start_mapping();
        ASSERT_EQ(c.jobs->jobs.size(), 1u) << c.window->notice_text();
        const auto& start = std::get<UiJob::Start>(c.jobs->jobs[0].value);
        ASSERT_EQ(start.groups.size(), 2u);
        EXPECT_EQ(std::get<config::MirrorRoute>(start.groups[1].route).target, B);
    }
}

// What the active group still needs is worked out whenever the page is
// shown or a notice ends, not written once by the action that found it.
TEST(Handlers, TheIdleStatusLineSaysWhatTheGroupsNeedNow) {
    const config::StreamScreenConfig screen{2560, 1440, 27.0, 60000, {16, 9}, config::Rotation::Deg0};
    const std::string tv = "\\\\?\\DISPLAY#TV";
    const auto unsized = std::vector<display::DisplayInfo>{
        testing::display_info(tv, "Television", 1920, 1080, std::nullopt, std::nullopt, true)};
    // An EDID size the sizing refuses: 16 × 9 mm.
    const auto tiny = std::vector<display::DisplayInfo>{testing::three_displays()[0],
                                                        testing::display_info(tv, "Television", 1920, 1080, 16.0, 9.0)};
    const auto failed_read = [](Controller& c) {
        c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
    };
    // A status report puts up a notice, and moving the test's clock on by 12 seconds outlasts it.
    // The status line then has to be worked out again from the groups.
    const auto failed_start_notice_ends = [](Controller& c) {
        c.update(UiUpdate{UiUpdate::Status{"Stopped", "Couldn’t start mapping", "x", false, false}});
        c.timers.advance(12s);
    };
    // Started, then the displays change while it runs, then stopped as the
    // worker reports a stop.
    const auto run_then_stop = [](std::vector<display::DisplayInfo> listed_meanwhile) {
        // The list is captured by value: the returned step runs after this function has ended,
        // when a reference to the parameter would dangle.
        return [listed_meanwhile](Controller& c) {
            c.window->invoke_start_mapping();
            // A failed ASSERT returns only from this lambda. The test itself goes on, so the
            // status checks at the end of the case still run.
            ASSERT_EQ(c.jobs->jobs.size(), 1u) << c.window->notice_text();
            c.update(UiUpdate{UiUpdate::Status{"Running", "Mapping is active", "", true, false}});
            c.discover(listed_meanwhile);
            c.window->invoke_stop_mapping();
            c.update(
                UiUpdate{UiUpdate::Status{"Stopping", "Restoring windows and display topology…", "", true, true}});
            // The last report has an empty detail, so the text checked afterwards can come only
            // from the state of the groups and the displays listed meanwhile.
            c.update(UiUpdate{UiUpdate::Status{"Stopped", "", "", false, false}});
        };
    };
    // The same display id as in the unsized list, now with 531 × 299 mm. Going from this list to
    // the other one makes a reference lose its size while staying connected.
    const auto sized_tv = std::vector<display::DisplayInfo>{
        testing::display_info(tv, "Television", 1920, 1080, 531.0, 299.0, true)};
    const auto b_unplugged = std::vector<display::DisplayInfo>{testing::three_displays()[0],
                                                               testing::three_displays()[2]};
    struct Case {
        const char* name;
        config::GroupConfig group;
        // No value and an empty list are different cases: the first takes the path of a failed
        // discovery, the second would be a successful one that found nothing.
        std::optional<std::vector<display::DisplayInfo>> listed;  // none: the first read failed
        // Left empty when the status is to be checked straight after the first list; the loop
        // tests it before the call, since calling an empty std::function throws.
        std::function<void(Controller&)> steps;
        std::string status;
        bool overrides_unreadable = false;  // its notice is pending at the first list
        std::optional<config::GroupConfig> other = std::nullopt;  // Output 2, the first group's card shown
    };
    // A start refused for Output 2, nothing sent.
    const auto start_refused = [](std::string reason) {
        // Takes the reason by value, because the step is stored in the table and runs long after
        // the call that made it.
        return [reason](Controller& c) {
            c.window->invoke_start_mapping();
            EXPECT_EQ(c.window->notice_text(), reason);
            EXPECT_TRUE(c.jobs->jobs.empty());
        };
    };
    const auto a_and_unsized_tv = std::vector<display::DisplayInfo>{testing::three_displays()[0], unsized[0]};
    // A has a size, so here the missing diagonal is what blocks the plan. That sets this case
    // apart from a group that waits for its reference's size.
    const config::StreamScreenConfig no_diagonal{2560, 1440, std::nullopt, 60000, {16, 9}, config::Rotation::Deg0};
    const std::vector<Case> cases = {
        {"a stream-only group waiting for its reference, after a restart", testing::stream(screen, std::nullopt),
         unsized, {}, "Reference display size needed"},
        {"the same after a notice ends", testing::stream(screen, std::nullopt), unsized, failed_start_notice_ends,
         "Reference display size needed"},
        {"the same with the overrides file unreadable at the start", testing::stream(screen, std::nullopt), unsized,
         {}, "Reference display size needed", true},
        {"a group added after one waiting for its reference", testing::stream(screen, std::nullopt), unsized,
         [](Controller& c) {
             // Saving the page unchanged first shows the need as the group's own. The add then
             // brings another group onto the card, so the same need must be told with the output's
             // number.
             c.window->invoke_open_streaming_screen_page();
             c.window->invoke_save_streaming_screen();
             ASSERT_EQ(c.window->status_detail(), "Reference display size needed");
             c.window->invoke_add_mapping_group();
         },
         "Output 1 reference size needed"},
        {"a group whose target is gone, once the failed read's notice ends", testing::mirror(A, std::nullopt),
         std::nullopt,
         [](Controller& c) {
             // While the notice of the failed read is up, it holds the status line. Only when it
             // ends may the line tell what the group needs.
             ASSERT_EQ(c.window->status_detail(), "Display discovery failed");
             c.timers.advance(12s);
         },
         "Target display not connected"},
        {"the same group started then", testing::mirror(A, std::nullopt), std::nullopt,
         [](Controller& c) {
             c.timers.advance(12s);
             c.window->invoke_start_mapping();
             EXPECT_EQ(c.window->notice_text(), "The target display of Output 1 is not connected");
             EXPECT_TRUE(c.jobs->jobs.empty());
         },
         "Target display not connected"},
        {"a target whose reported size cannot be used", testing::mirror(tv, testing::ref(A)), tiny, {},
         "Target screen size not usable"},
        {"the same after its size is given", testing::mirror(tv, testing::ref(A)), tiny,
         [](Controller& c) {
             // The reported height of 9 mm is below the 10 mm that sizing accepts. A 40 inch
             // diagonal at 16:9 is about 886 × 498 mm, so the size typed by the user takes the
             // place of one that cannot be used.
             c.window->invoke_open_target_screen_page();
             c.type(Property::target_diagonal_text, std::string("40"));
             c.window->invoke_target_size_edited();
             c.window->invoke_save_target_screen_size();
             ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
         },
         "Choose a target screen to start"},
        {"stopped with nothing missing", testing::mirror(B, testing::ref(A)), testing::three_displays(),
         run_then_stop(testing::three_displays()), "Choose a target screen to start"},
        {"stopped after its reference lost its size", testing::stream(screen, testing::ref(tv)), sized_tv,
         run_then_stop(unsized), "Reference display size needed"},
        {"stopped after its target was unplugged", testing::mirror(B, testing::ref(A)), testing::three_displays(),
         run_then_stop(b_unplugged), "Target display not connected"},
        {"stopped after another group's target was unplugged", testing::mirror(A, std::nullopt),
         testing::three_displays(),
         [&](Controller& c) {
             // Output 2 is given B and then the card goes back to Output 1, so unplugging B
             // touches only a group that is not shown.
             c.window->invoke_add_mapping_group();
             c.pick_target(B);
             c.window->invoke_select_mapping_group(0);
             run_then_stop(b_unplugged)(c);
         },
         "Output 2 target not connected"},
        {"another group waiting for its reference's size", testing::mirror(A, std::nullopt), a_and_unsized_tv,
         start_refused("Configure streaming screen geometry and a reference display for Output 2"),
         "Output 2 reference size needed", false, testing::stream(screen, testing::ref(tv))},
        {"another group whose plan cannot be built", testing::mirror(A, std::nullopt), testing::three_displays(),
         start_refused("Configure streaming screen geometry and a reference display for Output 2"),
         "Output 2 needs attention", false, testing::stream(no_diagonal, testing::ref(A))},
        {"the shown group's own need before another's", testing::mirror(tv, testing::ref(A)), tiny, {},
         "Target screen size not usable", false, testing::stream(screen, testing::ref(tv))},
    };
    // Each case gets its own controller and files. The order matters: the files are written before
    // start, the first display list or failure follows, then the old jobs are dropped and the
    // case's steps run.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controller c;
        if (k.other) {
            config::AppConfig app;
            app.groups = {k.group, *k.other};
            // The table's groups are built one by one, so the second needs an id of its own before
            // both are stored in one file.
            app.groups[1].id = 1;
            app.selected_group_id = 0;
            c.write_config(config::serialize_app_config(app).value() + "\n");
        } else {
            c.write_config(testing::one_group_text(k.group));
        }
        // A lone brace is not complete JSON, so reading the overrides fails at the start and its
        // notice is already up when the first list comes.
        if (k.overrides_unreadable) c.write_overrides("{");
        c.start();
        if (k.listed) {
            c.discover(*k.listed);
        } else {
            failed_read(c);
        }
        c.jobs->jobs.clear();
        if (k.steps) k.steps(c);
        EXPECT_EQ(c.window->status_title(), "Stopped");
        EXPECT_EQ(c.window->status_detail(), k.status);
    }
}

// A size given by hand is stored by display id in the overrides file, apart from the groups. Going
// back to the detected size and saving removes the entry.
TEST(Handlers, SavingTheTargetScreenSize) {
    testing::StartedController c;
    // C reports no physical size, so the size seen in the checks below can come only from what is
    // typed here.
    c.pick_target(C);
    c.window->invoke_open_target_screen_page();
    EXPECT_TRUE(c.window->show_target_screen_page());
    // Opening the page also asks for a fresh display list, so the size is entered against what is
    // connected now.
    EXPECT_TRUE(std::holds_alternative<UiJob::Discover>(c.jobs->jobs.back().value));
    c.type(Property::target_diagonal_text, std::string("55"));
    c.type(Property::target_ratio_index, 1);
    c.window->invoke_target_size_edited();
    // 55 inches are 1397 mm. At 16:9 the width is 1397 × 16 / √337 ≈ 1218 mm and the height 1397 ×
    // 9 / √337 ≈ 685 mm.
    EXPECT_EQ(c.window->target_effective_size_text(), "1218 × 685 mm");
    c.window->invoke_save_target_screen_size();
    EXPECT_FALSE(c.window->show_target_screen_page());
    const std::string file = orvo::testing::read_file(c.overrides_path());
    // The backslashes are escaped twice, once for JSON and once for the C++ literal: two in the id
    // are four in the file and eight here.
    EXPECT_NE(file.find("\"display_id\": \"\\\\\\\\?\\\\DISPLAY#C\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"diagonal_inches\": 55"), std::string::npos) << file;
    EXPECT_EQ(c.window->group_strip_details(), (prop::StringList{"55″"}));
    // U+2068 and U+2069 isolate the display's name, so that a name written from right to left
    // cannot reorder the rest of the label.
    EXPECT_EQ(c.window->target_choice_labels()[2], "\u2068Projector\u2069 · 1920×1080");  // now it has a size

    // Reset and save: the override goes.
    c.window->invoke_open_target_screen_page();
    // The stored 55 comes back with one decimal, so the field's text is not the same as the text
    // typed.
    EXPECT_EQ(c.window->target_diagonal_text(), "55.0");
    c.window->invoke_use_detected_edid_size();
    c.window->invoke_save_target_screen_size();
    EXPECT_EQ(orvo::testing::read_file(c.overrides_path()).find("DISPLAY#C"), std::string::npos);
    EXPECT_EQ(c.window->group_strip_details(), (prop::StringList{"—"}));
}

// A size belongs to one display. If that display goes while the page is open, saving would put the
// typed value under another display or under none, so the page closes and later saves are refused.
TEST(Handlers, TargetScreenSizeIsNotSavedForADisplayThatIsNotListed) {
    testing::StartedController c;
    c.pick_target(B);
    c.window->invoke_open_target_screen_page();
    c.type(Property::target_diagonal_text, std::string("27"));
    c.discover({testing::three_displays()[0]});  // B was unplugged meanwhile: A stands in
    // The page was for B: it goes back, and the line says why. What was
    // typed for B is stored for no display.
    EXPECT_FALSE(c.window->show_target_screen_page());
    EXPECT_EQ(c.window->status_detail(), "Target display not connected");
    EXPECT_FALSE(orvo::testing::file_exists(c.overrides_path()));
    // The page can still be opened while A stands in for B, but it names no display, and its save
    // is refused instead of storing a size for A.
    c.window->invoke_open_target_screen_page();
    EXPECT_EQ(c.window->target_display_name(), "Display unavailable");
    c.window->invoke_save_target_screen_size();
    EXPECT_EQ(c.window->target_size_error(), "Target screen is no longer available");
    EXPECT_FALSE(orvo::testing::file_exists(c.overrides_path()));

    c.window->invoke_close_target_screen_page();
    c.pick_target("__stream_only__");
    c.window->invoke_open_target_screen_page();
    // Clears the message of the earlier refusal. Without this the next check would pass on the old
    // text even if the save for a stream-only group reported nothing.
    c.window->set_target_size_error("");
    c.window->invoke_save_target_screen_size();
    EXPECT_EQ(c.window->target_size_error(), "Target screen is no longer available");
    EXPECT_FALSE(orvo::testing::file_exists(c.overrides_path()));
}

TEST(Handlers, AFailedOverridesSaveKeepsWhatIsStored) {
    Controller c;
    // Wraps the real file system, so files are truly written until a fault is switched on. It is
    // put in both places before start, so that the first reads go through it as well.
    platform::FaultyFileSystem faulty(platform::default_file_system());
    c.files = &faulty;
    c.storage.files = &faulty;
    c.start();
    c.discover(testing::three_displays());
    c.pick_target(C);
    c.window->invoke_open_target_screen_page();
    c.type(Property::target_diagonal_text, std::string("55"));
    // Switched on only now, because starting up and picking the target must still work. The save
    // needs to create a file, and that step is refused with access denied.
    faulty.faults().fail_always("create_new", platform::win32::kAccessDenied);
    c.window->invoke_save_target_screen_size();
    EXPECT_TRUE(c.window->show_target_screen_page());
    // The error names the file and the system's reason.
    const std::string error = c.window->target_size_error();
    EXPECT_NE(error.find("display-overrides-v1.json"), std::string::npos) << error;
    EXPECT_NE(error.find(platform::win32_error(platform::win32::kAccessDenied).text), std::string::npos) << error;
    // The value in memory must change only after the file is written. If 55 stayed here, sizing
    // would use a size that is not stored, and the next save would write it after all.
    EXPECT_TRUE(lock_display_overrides(c.state)->displays.empty());
    EXPECT_EQ(c.window->group_strip_details(), (prop::StringList{"—"}));

    // A later save of another value writes only that value.
    faulty.faults().clear_all();
    c.type(Property::target_diagonal_text, std::string(""));
    c.window->invoke_save_target_screen_size();
    const std::string file = orvo::testing::read_file(c.overrides_path());
    EXPECT_EQ(file.find("55"), std::string::npos) << file;
}

TEST(Handlers, TargetScreenSizeSaveErrorsAreShownAndNothingIsWritten) {
    struct Case {
        const char* typed;
        std::int32_t ratio_index;
        const char* error;
    };
    // The limits are 10 and 10000 mm in inches: 10 / 25.4 ≈ 0.4 and 10000 / 25.4 ≈ 393.7, so 0.3
    // and 393.8 fall just outside. The indexes 7 and -1 lie past either end of the ratio list.
    for (const Case& t : std::vector<Case>{
             {"abc", 0, "Enter a valid diagonal in inches"},
             {"27..5", 0, "Enter a valid diagonal in inches"},
             {"0.3", 0, "Diagonal must be between 0.4 and 393.7 inches"},
             {"393.8", 1, "Diagonal must be between 0.4 and 393.7 inches"},
             {"27", 7, "Choose a supported aspect ratio"},
             {"27", -1, "Choose a supported aspect ratio"},
             // Within the diagonal's range, but 11 × 6 mm: no sizing can use it.
             {"0.5", 0, "Screen width and height must each be between 10 and 10000 mm"},
         }) {
        SCOPED_TRACE(std::string(t.typed) + " ratio " + std::to_string(t.ratio_index));
        // A new controller for each row, so no error text or file of one row can make the next one
        // pass.
        testing::StartedController c;
        c.pick_target(C);
        c.window->invoke_open_target_screen_page();
        c.type(Property::target_diagonal_text, std::string(t.typed));
        c.type(Property::target_ratio_index, t.ratio_index);
        c.window->invoke_save_target_screen_size();
        EXPECT_EQ(c.window->target_size_error(), t.error);
        EXPECT_TRUE(c.window->show_target_screen_page());
        EXPECT_FALSE(orvo::testing::file_exists(c.overrides_path()));
        // The size in memory must stay as it was too, or the sizing would use a value that was
        // refused.
        EXPECT_TRUE(lock_display_overrides(c.state)->displays.empty());
    }
}

// A file that cannot be read may still hold sizes the user can repair by hand. It is therefore
// left byte for byte as it is, even when a valid size is typed and saved.
TEST(Handlers, AnInvalidOverridesFileIsShownAndNeverSaved) {
    Controller c;
    c.write_overrides("not json");
    c.start();
    c.discover(testing::three_displays());
    EXPECT_TRUE(c.window->display_overrides_invalid());
    EXPECT_NE(c.window->target_size_error().find("is invalid and was left unchanged"), std::string::npos);
    c.window->invoke_open_target_screen_page();
    c.type(Property::target_diagonal_text, std::string("27"));
    c.window->invoke_save_target_screen_size();
    EXPECT_EQ(orvo::testing::read_file(c.overrides_path()), "not json");
}

TEST(Handlers, BackFromASubPageDropsWhatWasTyped) {
    testing::StartedController c;
    c.pick_target("__stream_only__");
    c.window->invoke_open_streaming_screen_page();
    // Starts with digits but is not a number as a whole, so it must be refused and not cut down to
    // 12.
    c.type(Property::stream_width_text, std::string("12x"));
    c.window->invoke_streaming_screen_edited();
    EXPECT_EQ(c.window->stream_screen_error(), "Streaming screen width must be a positive whole number");
    c.window->invoke_close_streaming_screen_page();
    EXPECT_FALSE(c.window->show_streaming_screen_page());
    // Closing puts back the text of the draft. This matters because the next commit reads the
    // page's fields, and text left behind would end up in the group.
    EXPECT_EQ(c.window->stream_width_text(), "3840");
    c.window->invoke_add_mapping_group();  // a commit and a save
    EXPECT_EQ(c.saved_config().groups[0].route.as_stream_only()->screen.width, 3840u);
    EXPECT_EQ(c.window->notice_text(), "");

    c.pick_reference("manual");  // the new group, a mirror of A
    c.window->invoke_open_manual_reference_page();
    c.type(Property::reference_width_text, std::string("2560"));
    c.type(Property::reference_height_text, std::string("1440"));
    c.type(Property::reference_diagonal_text, std::string("27"));
    c.window->invoke_manual_reference_edited();
    // The preview is ready before anything is saved, so a finished plan on the page does not mean
    // that the group has it.
    EXPECT_TRUE(c.window->planned_geometry_ready());
    c.window->invoke_close_manual_reference_page();
    EXPECT_EQ(c.window->reference_width_text(), "");
    // Leaving the group commits it. The file must show the manual reference that was picked, but
    // no sizing from the numbers that were dropped.
    c.window->invoke_select_mapping_group(0);
    EXPECT_EQ(c.saved_config().groups[1].reference_source, config::ReferenceSource::manual());
    EXPECT_EQ(c.saved_config().groups[1].sizing, std::nullopt);
}

// A manual reference needs width, height and diagonal before it can be saved; an incomplete one
// keeps the page open. Once saved, the sizing carries the typed pixels and the chosen strategy.
TEST(Handlers, SavingAManualReference) {
    testing::StartedController c;
    c.pick_target(A);
    c.pick_reference("manual");
    EXPECT_TRUE(c.window->reference_is_manual());
    c.window->invoke_open_manual_reference_page();
    EXPECT_TRUE(c.window->show_manual_reference_page());
    // An unfinished width is completed by a suggestion, but the field keeps what was typed, so the
    // full value still has to be entered below.
    c.type(Property::reference_width_text, std::string("19"));
    c.window->invoke_manual_reference_edited();
    EXPECT_EQ(c.window->reference_width_suggestion(), "1920");
    c.window->invoke_save_manual_reference();  // incomplete: stays open
    EXPECT_TRUE(c.window->show_manual_reference_page());
    c.type(Property::reference_width_text, std::string("1920"));
    c.type(Property::reference_height_text, std::string("1080"));
    c.type(Property::reference_diagonal_text, std::string("24"));
    c.type(Property::sizing_strategy_index, 1);
    c.window->invoke_manual_reference_edited();
    c.window->invoke_sizing_strategy_selected();  // only previews on this page
    c.window->invoke_save_manual_reference();
    EXPECT_FALSE(c.window->show_manual_reference_page());
    const auto saved = c.saved_config().groups[0];
    ASSERT_TRUE(saved.sizing);
    // Index 1 in the strategy list is RoundedScale. The list's order and this mapping have to
    // change together.
    EXPECT_EQ(saved.sizing->strategy, config::SizingStrategy::RoundedScale);
    EXPECT_EQ(saved.sizing->reference.native_pixels, (config::PixelSize{1920, 1080}));
    EXPECT_TRUE(c.window->virtual_refresh_text().starts_with("Planned · ")) << c.window->virtual_refresh_text();

    c.window->invoke_show_diagnostics();  // also closes the manual page
    EXPECT_TRUE(c.window->show_diagnostics_page());
    // Opened first so that there is a manual page for the diagnostics to close; it had already
    // closed after the save above.
    c.window->invoke_open_manual_reference_page();
    c.window->invoke_show_diagnostics();
    EXPECT_FALSE(c.window->show_manual_reference_page());
}

TEST(Handlers, StreamHostPanelAndLogFolder) {
    testing::StartedController c;
    // No instance has been reported for the group yet, so there is no port to build an address
    // from and a notice is shown instead.
    c.window->invoke_open_stream_host_panel();
    EXPECT_EQ(c.window->notice_text(), "This Sunshine instance is not ready yet");
    c.pick_target("__stream_only__");
    const std::string id = "{0123abcd-4567-89ef-0123-456789abcdef}";
    mapping::MappingEvent::GroupReady event;
    // This id links the two reports: the first gives the group its instance, the second gives that
    // instance its ports. Both are needed before the panel can open.
    event.stream_host_id = id;
    c.update(UiUpdate{UiUpdate::GroupReady{event}});
    c.update(UiUpdate{UiUpdate::StreamHostStatus{id, std::nullopt, 48000, 0, 47989}});
    c.window->invoke_open_stream_host_panel();
    ASSERT_EQ(c.shell.started.size(), 1u);
    // The page's port is one above the reported 48000. Explorer opens the address, and program and
    // argument are each in quotes.
    EXPECT_EQ(c.shell.started[0].command_line, "\"C:\\Windows\\explorer.exe\" \"https://localhost:48001/\"");

    c.shell.start_error = platform::win32::kAccessDenied;
    c.window->invoke_open_log_folder();
    EXPECT_TRUE(c.window->diagnostics_action_error().starts_with("Couldn’t open the log folder: "));
    c.shell.start_error.reset();
    c.window->invoke_open_log_folder();
    // A successful try clears the earlier error, so the message does not outlive its cause.
    EXPECT_EQ(c.window->diagnostics_action_error(), "");
    // The closing quote is part of the search, so the quoted path has to end in the log folder
    // itself and not go on to a file inside it.
    EXPECT_NE(c.shell.started.back().command_line.find("logs\""), std::string::npos);
}

// The icon toggles the window, while the menu's Open only shows it, so opening twice must leave it
// visible.
TEST(Handlers, TrayOpensTogglesAndExits) {
    testing::StartedController c;
    c.tray->invoke_tray_icon_activated();
    EXPECT_TRUE(c.host.visible());
    // The window is raised by a zero-delay timer and not within the click, so the raise is seen
    // only after the timers have run.
    c.timers.run_zero_delay();
    EXPECT_EQ(c.shell.raised, (std::vector<std::uintptr_t>{c.host.handle}));
    c.tray->invoke_tray_icon_activated();
    EXPECT_FALSE(c.host.visible());
    c.tray->invoke_tray_open_requested();
    c.tray->invoke_tray_open_requested();
    EXPECT_TRUE(c.host.visible());
    c.window->invoke_hide_quick_access();
    EXPECT_FALSE(c.host.visible());
    c.tray->invoke_tray_exit_requested();
    EXPECT_EQ(c.quits, 1);

    // Handlers of a window that has gone do nothing.
    c.window.reset();
    c.tray->invoke_tray_open_requested();
    EXPECT_FALSE(c.host.visible());
}

}  // namespace
}  // namespace orvo::quick_access::handlers_test
