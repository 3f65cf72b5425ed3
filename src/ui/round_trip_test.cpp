// Round trips through the real controller: a click or key on the window's
// items reaches the controller's handler, and what the controller writes
// back shows on the page; the end states are the saved files and the jobs
// the worker was sent.
#include <QAccessible>
#include <algorithm>
#include <filesystem>

#include "config/sizing.h"
#include "quick_access/saved_files.h"
#include "ui/round_trip_test_support.h"

namespace orvo::ui::testing::round_trip_test {
namespace {

namespace qa = orvo::quick_access;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B";
const std::string kStreamOnly = "__stream_only__";

using MainPage = RoundTrip;

TEST_F(MainPage, TargetReferenceAndSizingChoicesReachTheSavedGroup) {
    start();
    pick_target(B);
    EXPECT_EQ(view().target_choice_ids()[static_cast<std::size_t>(view().target_choice_index())], B);
    EXPECT_EQ(text_of("status_detail_text"), view().status_detail());
    EXPECT_EQ(item("target_selector")->property("current_value").toString().toStdString(),
              view().target_choice_details()[static_cast<std::size_t>(view().target_choice_index())]);

    pick_reference(A);
    EXPECT_TRUE(view().geometry_calculation_ready());
    pick("sizing_selector", 1);
    EXPECT_EQ(view().sizing_strategy_index(), 1);

    // With target and reference chosen the group is sized at once, and
    // the card shows what is saved; the reference action calculates again.
    EXPECT_EQ(text_of("virtual_source_text"), "Saved geometry");
    click("reference_action_button");
    EXPECT_EQ(text_of("virtual_source_text"), "Saved geometry");
    EXPECT_EQ(text_of("virtual_resolution_value"), view().virtual_resolution_text());
    EXPECT_NE(text_of("virtual_resolution_value"), "3840 × 2160");

    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 1u);
    EXPECT_EQ(saved.groups[0].route, config::GroupRouteConfig::mirror(B));
    EXPECT_EQ(saved.groups[0].reference_source, config::ReferenceSource::display(A));
    ASSERT_TRUE(saved.groups[0].sizing);
    EXPECT_EQ(saved.groups[0].sizing->strategy, config::SizingStrategy::RoundedScale);
}

// The strip's cards, the add button and the confirmation in front of a
// removal: only Remove removes, and exactly the group it was opened for.
TEST_F(MainPage, GroupsAreAddedAndRemovedThroughTheStripAndTheDialog) {
    start();
    click("add_group_button");
    click("add_group_button");
    EXPECT_EQ(view().group_strip_titles().size(), 3u);
    ASSERT_NE(shown("group_card_2"), nullptr);
    EXPECT_EQ(c.saved_config().groups.size(), 3u);

    struct Answer {
        const char* what;
        std::function<void(RoundTrip&)> answer;
        std::size_t groups_left;
    };
    const std::vector<Answer> answers = {
        {"Cancel", [](RoundTrip& t) { t.click("cancel_button"); }, 3},
        {"Escape", [](RoundTrip& t) { t.key(Qt::Key_Escape); }, 3},
        {"Remove", [](RoundTrip& t) { t.click("remove_button"); }, 2},
    };
    for (const auto& a : answers) {
        click(inside(item("group_card_1"), "card_remove_touch"));
        ASSERT_NE(shown("remove_group_dialog"), nullptr) << a.what;
        EXPECT_EQ(view().pending_remove_group_id(), 1) << a.what;
        a.answer(*this);
        EXPECT_EQ(shown("remove_group_dialog"), nullptr) << a.what;
        EXPECT_EQ(view().pending_remove_group_id(), -1) << a.what;
        EXPECT_EQ(view().group_strip_titles().size(), a.groups_left) << a.what;
        EXPECT_TRUE(w().isVisible()) << a.what << ": the window was hidden";
    }
    std::vector<std::uint32_t> ids;
    for (const auto& g : c.saved_config().groups) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 2}));

    // A click on a card selects its group.
    click(inside(item("group_card_1"), "card_touch"));
    EXPECT_EQ(view().active_group_index(), 1);
    EXPECT_EQ(c.active(), 1u);
}

// Another program's removal that the window has not noticed yet: the
// card the user clicks is the group it showed, found by its id in the file
// as it is now, never the one that moved into its place.
TEST_F(MainPage, ACardOfAGroupAnotherProgramRemovedTakesNoOtherGroup) {
    start();
    click("add_group_button");
    click("add_group_button");
    ASSERT_EQ(view().group_strip_titles().size(), 3u);
    const auto without = [&](std::uint32_t id) {
        config::AppConfig app = c.saved_config();
        std::erase_if(app.groups, [&](const config::GroupConfig& g) { return g.id == id; });
        if (app.selected_group_id == id) app.selected_group_id = app.groups.front().id;
        c.write_config(config::serialize_app_config(app).value() + "\n");
    };
    const auto ids = [&] {
        std::vector<std::uint32_t> out;
        for (const auto& g : c.saved_config().groups) out.push_back(g.id);
        return out;
    };

    // Output 2 went: its card's remove, confirmed, removes nothing.
    without(1);
    click(inside(item("group_card_1"), "card_remove_touch"));
    click("remove_button");
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(view().group_strip_titles().size(), 2u);
    EXPECT_EQ(text_of("status_detail_text"), "Output 2 was removed by another program");

    // Output 1 went: the second card still opens Output 3, the group it showed.
    click(inside(item("group_card_0"), "card_touch"));
    without(0);
    click(inside(item("group_card_1"), "card_touch"));
    ASSERT_LT(c.active(), c.drafts().size());
    EXPECT_EQ(c.drafts()[c.active()].id, 2u);
    EXPECT_EQ(view().group_strip_titles().size(), 1u);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{2}));
}

// The remove dialog is the group's the user pressed × on, from the moment
// it opens: another program's change that the watch takes in while it is
// open moves the cards behind it, and Remove still removes that group, or
// nothing when it went.
struct RemoveCase {
    const char* what;
    void (*change)(config::AppConfig&);
    std::vector<std::uint32_t> left;
    const char* line;
};
void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.what; }
class RemoveDialog : public RoundTrip, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveDialog, RemovesTheGroupItWasOpenedForWhateverMovedBehindIt) {
    const RemoveCase& k = GetParam();
    start();
    click("add_group_button");
    click("add_group_button");
    click(inside(item("group_card_0"), "card_touch"));
    ASSERT_EQ(view().group_strip_titles().size(), 3u);
    click(inside(item("group_card_1"), "card_remove_touch"));
    ASSERT_NE(shown("remove_group_dialog"), nullptr);

    config::AppConfig app = c.saved_config();
    k.change(app);
    if (std::none_of(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == app.selected_group_id; }))
        app.selected_group_id = app.groups.front().id;
    c.write_config(config::serialize_app_config(app).value() + "\n");
    qa::take_in_file_changes(*c.ctx);
    settle();
    ASSERT_NE(shown("remove_group_dialog"), nullptr) << "the take-in closed the dialog";

    click("remove_button");
    EXPECT_EQ(shown("remove_group_dialog"), nullptr);
    std::vector<std::uint32_t> ids;
    for (const auto& g : c.saved_config().groups) ids.push_back(g.id);
    EXPECT_EQ(ids, k.left) << c.config_text();
    EXPECT_EQ(view().group_strip_titles().size(), k.left.size());
    if (*k.line) {
        EXPECT_EQ(text_of("status_detail_text"), k.line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnotherProgramsChange, RemoveDialog,
    ::testing::Values(
        RemoveCase{"EarlierGroupRemoved", [](config::AppConfig& app) { app.groups.erase(app.groups.begin()); }, {2}, ""},
        RemoveCase{"GroupsReordered", [](config::AppConfig& app) { std::swap(app.groups[1], app.groups[2]); }, {0, 2},
                   ""},
        RemoveCase{"OwnGroupRemoved", [](config::AppConfig& app) { app.groups.erase(app.groups.begin() + 1); }, {0, 2},
                   "Output 2 was removed by another program"}),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.what); });

// A sub-page belongs to the group it was opened for: another program's
// file that selects another group, taken in while the streaming page is
// open, leaves the page on its group with what was typed, and its Save
// changes that group only; the file keeps the other program's selection.
TEST_F(MainPage, TheStreamingPageStaysOnItsGroupWhenAnotherProgramSelectsAnother) {
    const auto screen = [](double inches) {
        return config::StreamScreenConfig{3840, 2160, inches, 60000, {16, 9}, config::Rotation::Deg0};
    };
    config::AppConfig app;
    app.groups = {{0, config::GroupRouteConfig::stream_only(screen(24.0)), std::nullopt, std::nullopt},
                  {1, config::GroupRouteConfig::stream_only(screen(27.0)), std::nullopt, std::nullopt}};
    app.selected_group_id = 0;
    c.write_config(config::serialize_app_config(app).value() + "\n");
    start();
    click(inside(item("group_card_1"), "card_touch"));
    ASSERT_EQ(c.active(), 1u);
    click("target_action_button");
    ASSERT_NE(shown("streaming_screen_page"), nullptr);
    type_into("diagonal_input", "41");

    config::AppConfig theirs = c.saved_config();
    theirs.selected_group_id = 0;
    c.write_config(config::serialize_app_config(theirs).value() + "\n");
    qa::take_in_file_changes(*c.ctx);
    settle();
    ASSERT_NE(shown("streaming_screen_page"), nullptr) << "the page went back";
    EXPECT_EQ(view().stream_diagonal_text(), "41");
    click("save_button");
    ASSERT_EQ(shown("streaming_screen_page"), nullptr) << view().stream_screen_error();

    const config::AppConfig saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 2u);
    EXPECT_EQ(saved.groups[0].route.as_stream_only()->screen.diagonal_inches, 24.0);
    EXPECT_EQ(saved.groups[1].route.as_stream_only()->screen.diagonal_inches, 41.0);
    EXPECT_EQ(saved.selected_group_id, 0u);
    // Back on the main page, the group the file selects is shown.
    EXPECT_EQ(c.active(), 0u);
    EXPECT_EQ(view().active_group_index(), 0);
}

// A pick another writer's save lock kept out: the card says so, and once
// the lock is free the pick is written with no click, and the card says
// that instead.
TEST_F(MainPage, APickTheLockKeptOutIsWrittenOnceItIsFreeAndTheCardSaysSoNoMore) {
    start();
    std::filesystem::create_directories(c.dir.file("ORVO"));
    const std::string lock = platform::join_path(c.dir.file("ORVO"), ".config-v2.lock");
    auto locked = platform::default_file_system().try_lock(lock);
    ASSERT_TRUE(locked.ok());
    std::unique_ptr<platform::FileLock> held = std::move(*locked);
    pick_target(B);
    EXPECT_EQ(text_of("status_title_text"), "Action failed");
    EXPECT_EQ(text_of("status_detail_text"), "Mapping group changes were not saved");
    EXPECT_EQ(c.config_text().find("DISPLAY#B"), std::string::npos) << c.config_text();

    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));
    settle();
    const config::AppConfig saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 1u);
    const auto* mirror = saved.groups[0].route.as_mirror();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->target_id, B);
    EXPECT_NE(text_of("status_title_text"), "Action failed");
    EXPECT_EQ(text_of("status_detail_text"), "Mapping group changes were saved");
}

// A strategy pick another writer's lock kept out, and another program's
// new refresh for that group written while the lock is held (seen by the
// watch then, or only once the lock goes): the file ends with the pick on
// the other program's refresh, and the card says the change was saved.
class HeldStrategyPick : public RoundTrip, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldStrategyPick, GoesOntoTheRefreshAnotherProgramSetMeanwhile) {
    const bool seen_while_locked = GetParam();
    {
        start();
        pick_target(B);
        pick_reference(A);
        ASSERT_EQ(view().sizing_strategy_index(), 0);
        const config::AppConfig before = c.saved_config();
        ASSERT_TRUE(before.groups.at(0).sizing);
        const std::uint32_t their_refresh = before.groups[0].sizing->preferred_refresh_millihz.value_or(60000) + 15000;

        const std::string lock = platform::join_path(c.dir.file("ORVO"), ".config-v2.lock");
        auto locked = platform::default_file_system().try_lock(lock);
        ASSERT_TRUE(locked.ok());
        std::unique_ptr<platform::FileLock> held = std::move(*locked);
        pick("sizing_selector", 1);
        EXPECT_EQ(text_of("status_detail_text"), "Mapping group changes were not saved");
        EXPECT_EQ(c.saved_config(), before);

        config::AppConfig theirs = before;
        theirs.groups[0].sizing->preferred_refresh_millihz = their_refresh;
        c.write_config(config::serialize_app_config(theirs).value() + "\n");
        if (seen_while_locked) {
            qa::take_in_file_changes(*c.ctx);
            settle();
            EXPECT_EQ(view().sizing_strategy_index(), 1) << "the pick is still shown";
        }

        held.reset();
        c.timers.advance(std::chrono::milliseconds(1000));
        settle();
        const config::AppConfig saved = c.saved_config();
        ASSERT_EQ(saved.groups.size(), 1u);
        ASSERT_TRUE(saved.groups[0].sizing);
        EXPECT_EQ(saved.groups[0].sizing->strategy, config::SizingStrategy::RoundedScale) << c.config_text();
        EXPECT_EQ(saved.groups[0].sizing->preferred_refresh_millihz, their_refresh) << c.config_text();
        EXPECT_EQ(saved.groups[0].route, theirs.groups[0].route);
        EXPECT_EQ(saved.groups[0].reference_source, theirs.groups[0].reference_source);
        EXPECT_EQ(view().sizing_strategy_index(), 1);
        EXPECT_EQ(text_of("status_detail_text"), "Mapping group changes were saved");
    }
}
INSTANTIATE_TEST_SUITE_P(TheLockKeptItOut, HeldStrategyPick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SeenWhileLocked" : "SeenOnceTheLockGoes");
                         });

// Display events with no click (a display unplugged and back, an EDID
// read that fails), then the exit: the file is left byte for byte as it
// was, in the program's layout or in another program's.
using Displays = std::vector<display::DisplayInfo>;
struct DisplayEventsCase {
    const char* what;
    std::vector<Displays> events;
    bool their_layout;
};
void PrintTo(const DisplayEventsCase& k, std::ostream* os) { *os << k.what; }
class DisplayEventsAlone : public RoundTrip, public ::testing::WithParamInterface<DisplayEventsCase> {};

TEST_P(DisplayEventsAlone, LeaveTheFileAsItWasAtTheExit) {
    const DisplayEventsCase& k = GetParam();
    config::StreamScreenConfig screen{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};
    config::AppConfig app;
    app.groups = {qa::testing::mirror(B, qa::testing::ref(A),
                                      qa::testing::sizing_request(qa::testing::listed_geometry(A),
                                                                  qa::testing::listed_geometry(B), 60000)),
                  qa::testing::stream(screen, qa::testing::ref(A),
                                      qa::testing::sizing_request(qa::testing::listed_geometry(A),
                                                                  qa::testing::stream_geometry(screen), 60000))};
    app.groups[0].sizing->strategy = config::SizingStrategy::RoundedScale;
    ASSERT_TRUE(config::calculate_virtual_mode(*app.groups[0].sizing));
    ASSERT_TRUE(config::calculate_virtual_mode(*app.groups[1].sizing));
    app.groups[1].id = 1;
    app.selected_group_id = 0;
    std::string stored;
    for (const char ch : config::serialize_app_config(app).value() + "\n") {
        if (ch == '\n' && k.their_layout) stored += '\r';  // another program's line ends
        stored += ch;
    }
    c.write_config(stored);
    start();
    for (const Displays& event : k.events) {
        c.discover(event);
        settle();
    }
    EXPECT_TRUE(qa::testing::exit_ui(c));
    EXPECT_EQ(c.config_text(), stored);
}

namespace events {
const auto displays = qa::testing::three_displays();
display::DisplayInfo no_size(display::DisplayInfo d) {
    d.width_mm.reset();
    d.height_mm.reset();
    return d;
}
const Displays no_target{displays[0], displays[2]};
const Displays no_reference{displays[1], displays[2]};
const Displays reference_unread{no_size(displays[0]), displays[1], displays[2]};
const Displays target_unread{displays[0], no_size(displays[1]), displays[2]};
}  // namespace events

INSTANTIATE_TEST_SUITE_P(
    NoClick, DisplayEventsAlone,
    ::testing::Values(DisplayEventsCase{"TargetUnpluggedThenBack", {events::no_target, events::displays}, false},
                      DisplayEventsCase{"ReferenceUnpluggedThenBack", {events::no_reference, events::displays}, false},
                      DisplayEventsCase{"TargetUnpluggedAtTheExit", {events::no_target}, false},
                      DisplayEventsCase{"ReferenceEdidUnreadThenRead", {events::reference_unread, events::displays},
                                        false},
                      DisplayEventsCase{"ReferenceEdidUnreadAtTheExit", {events::reference_unread}, false},
                      DisplayEventsCase{"TargetEdidUnreadAtTheExit", {events::target_unread}, false},
                      DisplayEventsCase{"EveryDisplayGoneAtTheExit", {Displays{}}, false},
                      DisplayEventsCase{"TargetUnpluggedThenBackTheirLayout", {events::no_target, events::displays},
                                        true},
                      DisplayEventsCase{"ReferenceEdidUnreadAtTheExitTheirLayout", {events::reference_unread}, true}),
    [](const ::testing::TestParamInfo<DisplayEventsCase>& info) { return std::string(info.param.what); });

// Start sends the plan to the worker; the worker's status and frame rate
// show on the page, and the same button stops.
TEST_F(MainPage, StartAndStopShowTheWorkersStatus) {
    start();
    pick_target(B);
    click("start_stop_button");
    ASSERT_EQ(job_names(), (std::vector<std::string>{"start"}));
    const auto& plan = std::get<qa::UiJob::Start>(c.jobs->jobs[0].value);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(std::get<config::MirrorRoute>(plan.groups[0].route).target, B);

    c.update(qa::UiUpdate{qa::UiUpdate::Status{"Starting", "Creating virtual display…", "", false, true}});
    settle();
    EXPECT_EQ(text_of("status_title_text"), "Starting");
    EXPECT_FALSE(item("start_stop_button")->isEnabled());
    click("start_stop_button");  // busy: nothing is sent
    EXPECT_EQ(c.jobs->jobs.size(), 1u);

    c.update(qa::UiUpdate{qa::UiUpdate::Status{"Running", "Mapping is active", "", true, false}});
    c.update(qa::UiUpdate{qa::UiUpdate::GroupFps{0, 144}});
    settle();
    EXPECT_EQ(text_of("status_title_text"), "Running");
    EXPECT_EQ(text_of("status_detail_text"), "Mapping is active");
    EXPECT_EQ(item("frame_rate_display")->property("accessible_text").toString(),
              QStringLiteral("Mapping frame rate 144 frames per second"));
    EXPECT_FALSE(item("target_selector")->isEnabled());

    click("start_stop_button");
    EXPECT_EQ(job_names(), (std::vector<std::string>{"start", "stop"}));
    c.update(qa::UiUpdate{qa::UiUpdate::Status{"Stopped", "Couldn’t start mapping", "device: boom", false, false}});
    settle();
    EXPECT_EQ(text_of("status_title_text"), "Action failed");
    EXPECT_EQ(item("frame_rate_display")->property("accessible_text").toString(), QStringLiteral("Mapping error"));
    EXPECT_TRUE(item("target_selector")->isEnabled());
}

// The target screen page: a typed diagonal and ratio saved into the
// overrides file, the main page following; Reset goes back to the EDID.
TEST_F(RoundTrip, TargetScreenSizeSavedToTheOverridesFile) {
    start();
    pick_target(B);
    click("target_action_button");
    ASSERT_NE(shown("target_screen_size_page"), nullptr);
    EXPECT_EQ(shown("display_mapping_page"), nullptr);
    EXPECT_EQ(job_names(), (std::vector<std::string>{"discover"}));  // the EDID is read again
    EXPECT_EQ(text_of("display_name_text"), view().target_display_name());
    EXPECT_FALSE(view().target_display_name().empty());

    type_into("diagonal_input", "30");
    EXPECT_EQ(view().target_diagonal_text(), "30");
    click("reset_button");
    EXPECT_NE(view().target_diagonal_text(), "30");

    type_into("diagonal_input", "27");
    pick("ratio_combo", 2);
    EXPECT_EQ(view().target_ratio_index(), 2);
    EXPECT_TRUE(item("save_button")->isEnabled());
    click("save_button");
    EXPECT_EQ(shown("target_screen_size_page"), nullptr);
    ASSERT_NE(shown("display_mapping_page"), nullptr);

    const std::string overrides = orvo::testing::read_file(c.overrides_path());
    EXPECT_NE(overrides.find("DISPLAY#B"), std::string::npos) << overrides;
    EXPECT_NE(overrides.find("27"), std::string::npos) << overrides;
    // The strip's card of the group shows the new size.
    EXPECT_EQ(view().group_strip_details(), (qa::prop::StringList{"27″"}));
    EXPECT_EQ(inside(item("group_card_0"), "card_detail")->property("text").toString(), QString::fromUtf8("27″"));
}

// The streaming screen page: Tab takes a suggestion, Save writes the
// stream mode into the configuration file.
TEST_F(RoundTrip, StreamingScreenSavedWithASuggestionTaken) {
    start();
    pick_target(kStreamOnly);
    EXPECT_TRUE(view().active_group_stream_only());
    click("target_action_button");
    ASSERT_NE(shown("streaming_screen_page"), nullptr);

    type_into("width_field", "25");
    EXPECT_EQ(view().stream_width_suggestion(), "2560");
    key(Qt::Key_Tab);
    EXPECT_EQ(view().stream_width_text(), "2560");
    type_into("height_field", "14");
    key(Qt::Key_Tab);
    EXPECT_EQ(view().stream_height_text(), "1440");
    type_into("refresh_input", "120");
    type_into("diagonal_input", "27");
    EXPECT_EQ(view().stream_screen_error(), "");
    click("save_button");
    EXPECT_EQ(shown("streaming_screen_page"), nullptr);

    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 1u);
    const auto* stream = saved.groups[0].route.as_stream_only();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->screen.width, 2560u);
    EXPECT_EQ(stream->screen.height, 1440u);
    EXPECT_EQ(stream->screen.refresh_millihz, 120000u);
}

// The manual reference page saves the typed display for a mirror group and
// for a stream-only one (its button says so).
class ManualReference : public RoundTrip, public ::testing::WithParamInterface<std::pair<std::string, const char*>> {};

TEST_P(ManualReference, SavedIntoTheGroupsSizing) {
    const auto& [target, button] = GetParam();
    start();
    pick_target(target);
    if (target == kStreamOnly) {
        // Its screen first: the reference sizes the stream's virtual display.
        click("target_action_button");
        ASSERT_NE(shown("streaming_screen_page"), nullptr);
        type_into("width_field", "2560");
        type_into("height_field", "1440");
        type_into("refresh_input", "60");
        type_into("diagonal_input", "27");
        ASSERT_EQ(view().stream_screen_error(), "");
        click("save_button");
        ASSERT_EQ(shown("streaming_screen_page"), nullptr);
    }
    pick("reference_selector", static_cast<int>(view().reference_choice_ids().size()));  // "Manual"
    EXPECT_TRUE(view().reference_is_manual());
    click("reference_action_button");
    ASSERT_NE(shown("manual_reference_page"), nullptr);
    EXPECT_EQ(text_of("save_button"), button);
    // A fresh mirror group has nothing to save yet; the stream-only group's
    // "Save screen" stored a sizing, whose reference fills the inputs.
    EXPECT_EQ(item("save_button")->isEnabled(), target == kStreamOnly);

    type_into("width_field", "1920");
    type_into("height_field", "1080");
    type_into("diagonal_input", "24");
    EXPECT_TRUE(view().planned_geometry_ready()) << view().reference_status_detail();
    EXPECT_EQ(text_of("summary_title"), view().reference_status_title());
    click("save_button");
    EXPECT_EQ(shown("manual_reference_page"), nullptr);
    // A stream-only group's card shows its endpoint, not the geometry.
    EXPECT_EQ(text_of("virtual_source_text"), target == kStreamOnly ? "LAN endpoint" : "Saved geometry");

    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 1u);
    EXPECT_EQ(saved.groups[0].route.as_stream_only() != nullptr, target == kStreamOnly);
    EXPECT_EQ(saved.groups[0].reference_source, config::ReferenceSource::manual());
    ASSERT_TRUE(saved.groups[0].sizing);
    EXPECT_EQ(saved.groups[0].sizing->reference.native_pixels, (config::PixelSize{1920, 1080}));
}

INSTANTIATE_TEST_SUITE_P(MirrorAndStreamOnly, ManualReference,
                         ::testing::Values(std::pair<std::string, const char*>{B, "Save plan"},
                                           std::pair<std::string, const char*>{kStreamOnly, "Save reference"}));

// Each sub-page opened from the second group's card, typed into, then
// left by its back header: the main page shows that group again, the
// files keep every byte, and nothing is told; opened again, the page
// shows what is saved, not what was typed.
struct BackCase {
    const char* what;
    std::string target;
    bool manual;
    const char* page;
};
void PrintTo(const BackCase& k, std::ostream* os) { *os << k.what; }
class SubPageBack : public RoundTrip, public ::testing::WithParamInterface<BackCase> {};

TEST_P(SubPageBack, LeavesTheGroupAndTheFilesAsTheyWere) {
    const BackCase& k = GetParam();
    const auto typed_diagonal = [&] {
        if (k.manual) return view().reference_diagonal_text();
        return k.target == kStreamOnly ? view().stream_diagonal_text() : view().target_diagonal_text();
    };
    start();
    click("add_group_button");
    ASSERT_EQ(c.active(), 1u);
    pick_target(k.target);
    if (k.target == kStreamOnly) {
        click("target_action_button");
        type_into("width_field", "2560");
        type_into("height_field", "1440");
        type_into("diagonal_input", "27");
        click("save_button");
        ASSERT_EQ(shown("streaming_screen_page"), nullptr) << view().stream_screen_error();
    }
    if (k.manual) {
        pick("reference_selector", static_cast<int>(view().reference_choice_ids().size()));  // "Manual"
        click("reference_action_button");
        type_into("width_field", "1920");
        type_into("height_field", "1080");
        type_into("diagonal_input", "24");
        click("save_button");
        ASSERT_EQ(shown("manual_reference_page"), nullptr) << view().reference_error();
    } else {
        pick_reference(A);
    }
    click(inside(item("group_card_0"), "card_touch"));
    ASSERT_EQ(c.active(), 0u);
    click(inside(item("group_card_1"), "card_touch"));
    ASSERT_EQ(c.active(), 1u);
    const std::string config_before = c.config_text();
    const bool had_overrides = std::filesystem::exists(c.overrides_path());
    const std::string status_before = text_of("status_detail_text");
    const auto draft_before = c.drafts()[1];

    click(k.manual ? "reference_action_button" : "target_action_button");
    ASSERT_NE(shown(k.page), nullptr);
    const std::string shown_diagonal = typed_diagonal();
    type_into("diagonal_input", "31");
    click(inside(item(k.page), "back_header"));
    EXPECT_EQ(shown(k.page), nullptr);
    ASSERT_NE(shown("display_mapping_page"), nullptr);
    EXPECT_EQ(c.active(), 1u);
    EXPECT_EQ(view().active_group_index(), 1);
    EXPECT_EQ(c.config_text(), config_before);
    EXPECT_EQ(std::filesystem::exists(c.overrides_path()), had_overrides);
    EXPECT_EQ(view().notice_text(), "");
    EXPECT_EQ(text_of("status_detail_text"), status_before);
    EXPECT_EQ(c.drafts()[1].sizing, draft_before.sizing);

    click(k.manual ? "reference_action_button" : "target_action_button");
    ASSERT_NE(shown(k.page), nullptr);
    EXPECT_EQ(typed_diagonal(), shown_diagonal) << "the typing left by Back came back";
    click(inside(item(k.page), "back_header"));
    EXPECT_EQ(c.config_text(), config_before);
}

INSTANTIATE_TEST_SUITE_P(
    FromTheSecondCard, SubPageBack,
    ::testing::Values(BackCase{"TargetScreenSize", B, false, "target_screen_size_page"},
                      BackCase{"StreamingScreen", kStreamOnly, false, "streaming_screen_page"},
                      BackCase{"ManualReference", B, true, "manual_reference_page"}),
    [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.what); });

// display-overrides-v1.json created empty (or emptied) by another program
// and written a second later (`cat > file`): the empty file is the moment
// before its text, so nothing says the file is invalid, the target page
// keeps its Save, and the text is taken in once it is there. A file left
// empty keeps the sizes the window holds.
struct EmptyOverridesCase {
    const char* what;
    bool existed;
    bool written;
};
void PrintTo(const EmptyOverridesCase& k, std::ostream* os) { *os << k.what; }
class EmptyOverrides : public RoundTrip, public ::testing::WithParamInterface<EmptyOverridesCase> {};

TEST_P(EmptyOverrides, AreNotToldInvalidWhileTheTextIsComing) {
    const EmptyOverridesCase& k = GetParam();
    const auto text = [](const char* inches) {
        return std::string(R"({"version": 1, "displays": [{"display_id": "\\\\?\\DISPLAY#B", "diagonal_inches": )") +
               inches + "}]}\n";
    };
    if (k.existed) c.write_overrides(text("28"));
    start();
    pick_target(B);
    click("target_action_button");
    ASSERT_NE(shown("target_screen_size_page"), nullptr);
    const std::string effective = view().target_effective_size_text();
    const auto told_nothing = [&](const char* when) {
        if (shown("status_title_text")) EXPECT_NE(text_of("status_title_text"), "Action failed") << when;
        EXPECT_EQ(view().notice_text(), "") << when;
        EXPECT_EQ(view().last_error_text(), "") << when;
        EXPECT_EQ(view().target_size_error(), "") << when;
        EXPECT_FALSE(view().display_overrides_invalid()) << when;
    };
    told_nothing("before");

    c.write_overrides("");
    qa::take_in_file_changes(*c.ctx);  // the folder watch
    settle();
    c.timers.advance(std::chrono::seconds(1));
    settle();
    told_nothing("while empty");
    EXPECT_EQ(view().target_effective_size_text(), effective) << "the sizes held went";
    type_into("diagonal_input", "33");
    EXPECT_TRUE(item("save_button")->isEnabled());
    click(inside(item("target_screen_size_page"), "back_header"));

    if (k.written) {
        c.write_overrides(text("30"));
        qa::take_in_file_changes(*c.ctx);
        settle();
        c.timers.advance(std::chrono::seconds(1));
        settle();
        told_nothing("once written");
        const auto overrides = *qa::lock_display_overrides(c.state);
        ASSERT_EQ(overrides.displays.size(), 1u);
        EXPECT_EQ(overrides.displays[0].diagonal_inches, 30.0);
    } else {
        EXPECT_EQ(qa::lock_display_overrides(c.state)->displays.size(), k.existed ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnotherProgramWrites, EmptyOverrides,
    ::testing::Values(EmptyOverridesCase{"CreatedEmptyThenWritten", false, true},
                      EmptyOverridesCase{"EmptiedThenWritten", true, true},
                      EmptyOverridesCase{"EmptiedAndLeft", true, false}),
    [](const ::testing::TestParamInfo<EmptyOverridesCase>& info) { return std::string(info.param.what); });

// A machine whose only monitor reports no size, from an empty profile: a
// stream-only group is set up and started with the window alone. Its screen
// is saved before any reference can size it; the main page then says what
// is missing, not that something failed, and Manual is one click away.
TEST_F(RoundTrip, StreamOnlyGroupSetUpWithoutASizedDisplay) {
    ASSERT_FALSE(std::filesystem::exists(c.config_path()));
    start({qa::testing::display_info("\\\\?\\DISPLAY#T", "Television", 1920, 1080, std::nullopt, std::nullopt,
                                     true)});
    pick_target(kStreamOnly);
    ASSERT_TRUE(item("target_action_button")->isEnabled());
    click("target_action_button");
    ASSERT_NE(shown("streaming_screen_page"), nullptr);

    type_into("width_field", "2560");
    type_into("height_field", "1440");
    type_into("diagonal_input", "27");
    // Only the reference is missing: the page says so, and Save stays.
    EXPECT_EQ(text_of("summary_detail"), "Enter the reference display measurements");
    ASSERT_TRUE(item("save_button")->isEnabled());
    click("save_button");
    ASSERT_EQ(shown("streaming_screen_page"), nullptr) << view().stream_screen_error();
    ASSERT_NE(shown("display_mapping_page"), nullptr);
    const auto screen_saved = c.saved_config();
    ASSERT_EQ(screen_saved.groups.size(), 1u);
    ASSERT_NE(screen_saved.groups[0].route.as_stream_only(), nullptr);
    EXPECT_EQ(screen_saved.groups[0].route.as_stream_only()->screen.diagonal_inches, 27.0);
    EXPECT_FALSE(screen_saved.groups[0].sizing);

    // Said where the user looks, whole, and as no failure.
    EXPECT_EQ(view().notice_text(), "");
    EXPECT_NE(text_of("status_title_text"), "Action failed");
    EXPECT_EQ(text_of("status_detail_text"), "Reference display size needed");
    EXPECT_FALSE(item("status_detail_text")->property("truncated").toBool());
    EXPECT_EQ(view().last_error_text(),
              "Output 1 has no virtual display size yet: Enter the reference display measurements");

    pick("reference_selector", static_cast<int>(view().reference_choice_ids().size()));  // "Manual"
    ASSERT_TRUE(view().reference_is_manual());
    ASSERT_TRUE(item("reference_action_button")->isEnabled());
    click("reference_action_button");
    ASSERT_NE(shown("manual_reference_page"), nullptr);
    type_into("width_field", "2560");
    type_into("height_field", "1440");
    type_into("diagonal_input", "27");
    ASSERT_TRUE(item("save_button")->isEnabled()) << view().reference_error();
    click("save_button");
    ASSERT_EQ(shown("manual_reference_page"), nullptr);
    EXPECT_NE(text_of("status_detail_text"), "Reference display size needed");

    ASSERT_TRUE(item("start_stop_button")->isEnabled());
    click("start_stop_button");
    ASSERT_EQ(job_names(), (std::vector<std::string>{"start"})) << view().notice_text();
    const auto& plan = std::get<qa::UiJob::Start>(c.jobs->jobs[0].value);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<config::StreamOnlyRoute>(plan.groups[0].route));

    const auto saved = c.saved_config();
    ASSERT_EQ(saved.groups.size(), 1u);
    EXPECT_NE(saved.groups[0].route.as_stream_only(), nullptr);
    EXPECT_EQ(saved.groups[0].reference_source, config::ReferenceSource::manual());
    ASSERT_TRUE(saved.groups[0].sizing);
    EXPECT_EQ(saved.groups[0].sizing->reference.native_pixels, (config::PixelSize{2560, 1440}));
}

// A mirror group whose display is unplugged: the page says so before the
// click, Start sends nothing and stores nothing; a display picked runs.
TEST_F(RoundTrip, AGroupWhoseTargetIsUnpluggedIsNotStartedOnTheRowShownInItsPlace) {
    orvo::config::AppConfig app;
    app.groups = {qa::testing::mirror(
        "\\\\?\\DISPLAY#GONE", qa::testing::ref(B),
        qa::testing::sizing_request(qa::testing::listed_geometry(B), qa::testing::listed_geometry(A), 144000))};
    app.selected_group_id = 0;
    const std::string stored = orvo::config::serialize_app_config(app).value() + "\n";
    c.write_config(stored);
    start();
    EXPECT_EQ(text_of("status_detail_text"), "Target display not connected");
    EXPECT_FALSE(item("status_detail_text")->property("truncated").toBool());
    EXPECT_FALSE(item("reference_action_button")->isEnabled());
    // Start stays offered: the click is refused and says why.
    ASSERT_TRUE(item("start_stop_button")->isEnabled());
    click("start_stop_button");
    EXPECT_TRUE(job_names().empty());
    EXPECT_EQ(view().notice_text(), "The target display of Output 1 is not connected");
    EXPECT_EQ(c.config_text(), stored);
    pick_target(A);
    EXPECT_NE(text_of("status_detail_text"), "Target display not connected");
    EXPECT_TRUE(item("start_stop_button")->isEnabled());
    click("start_stop_button");
    EXPECT_EQ(job_names(), (std::vector<std::string>{"start"}));
}

// Two mirror groups, the second's display switched off: the first card
// says so before the click, and its Start sends nothing.
TEST_F(RoundTrip, AStartFromTheFirstCardIsRefusedWhenTheSecondGroupsDisplayIsOff) {
    orvo::config::AppConfig app;
    app.groups = {qa::testing::mirror(A, std::nullopt), qa::testing::mirror(B, std::nullopt)};
    app.groups[1].id = 1;
    app.selected_group_id = 1;
    c.write_config(orvo::config::serialize_app_config(app).value() + "\n");
    const auto displays = qa::testing::three_displays();
    start({displays[0], displays[2]});
    EXPECT_EQ(text_of("status_detail_text"), "Target display not connected");
    click(inside(item("group_card_0"), "card_touch"));
    ASSERT_EQ(c.active(), 0u);
    EXPECT_EQ(text_of("status_detail_text"), "Output 2 target not connected");
    EXPECT_FALSE(item("status_detail_text")->property("truncated").toBool());
    const std::string stored = c.config_text();
    c.jobs->jobs.clear();
    ASSERT_TRUE(item("start_stop_button")->isEnabled());
    click("start_stop_button");
    EXPECT_TRUE(job_names().empty());
    EXPECT_EQ(view().notice_text(), "The target display of Output 2 is not connected");
    EXPECT_EQ(text_of("status_title_text"), "Action failed");
    EXPECT_EQ(text_of("status_detail_text"), "Output 2 target not connected");
    EXPECT_EQ(c.config_text(), stored);
}

// A refused start's failure ends with its cause, and a ratio picked away
// and back replaces the stored 5:4 that shows as 4:3.
TEST_F(RoundTrip, ARefusedStartEndsWithItsCauseAndAPickedRatioIsStored) {
    orvo::config::AppConfig app;
    orvo::config::StreamScreenConfig screen{2560, 2048, std::nullopt, 60000, {5, 4}, orvo::config::Rotation::Deg0};
    app.groups = {qa::testing::stream(screen, qa::testing::ref(A))};
    app.selected_group_id = 0;
    c.write_config(orvo::config::serialize_app_config(app).value() + "\n");
    start();
    click("start_stop_button");
    EXPECT_TRUE(job_names().empty());
    EXPECT_EQ(text_of("status_title_text"), "Action failed");
    click("target_action_button");
    type_into("width_field", "");
    type_into("width_field", "2560");
    type_into("diagonal_input", "27");
    pick("ratio_combo", 0);
    pick("ratio_combo", 3);
    ASSERT_TRUE(item("save_button")->isEnabled());
    click("save_button");
    ASSERT_EQ(shown("streaming_screen_page"), nullptr);
    EXPECT_NE(text_of("status_title_text"), "Action failed");
    auto saved = c.saved_config();
    EXPECT_EQ(saved.groups[0].route.as_stream_only()->screen.aspect_ratio, (orvo::config::AspectRatio{4, 3}));
    click("start_stop_button");
    EXPECT_EQ(job_names(), (std::vector<std::string>{"start"}));
}
// Going back to a display after "Stream only" gives back the stored
// strategy and sizing, also after steps that edit nothing in between.
TEST_F(RoundTrip, GoingBackToTheDisplayGivesBackTheStoredSizingAfterStepsThatEditNothing) {
    auto sized = qa::testing::sizing_request(qa::testing::listed_geometry(A), qa::testing::listed_geometry(B), 144000);
    sized.strategy = orvo::config::SizingStrategy::IntegerScale;
    orvo::config::AppConfig app;
    app.groups = {qa::testing::mirror(B, qa::testing::ref(A), sized), qa::testing::mirror(A, std::nullopt)};
    app.groups[1].id = 1;
    app.selected_group_id = 0;
    c.write_config(orvo::config::serialize_app_config(app).value() + "\n");
    start();
    const std::string card = text_of("virtual_resolution_value");
    const std::vector<std::pair<const char*, std::function<void()>>> between = {
        {"a card round trip",
         [&] {
             click(inside(item("group_card_1"), "card_touch"));
             click(inside(item("group_card_0"), "card_touch"));
         }},
        {"an add and a remove",
         [&] {
             click("add_group_button");
             click(inside(item("group_card_2"), "card_remove_touch"));
             click("remove_button");
             click(inside(item("group_card_0"), "card_touch"));
         }},
    };
    for (const auto& [what, steps] : between) {
        pick_target(kStreamOnly);
        steps();
        ASSERT_EQ(c.active(), 0u) << what;
        pick_target(B);
        EXPECT_EQ(view().sizing_strategy_index(), 2) << what;
        EXPECT_EQ(text_of("virtual_resolution_value"), card) << what;
        const auto saved = c.saved_config();
        ASSERT_TRUE(saved.groups[0].sizing) << what;
        EXPECT_TRUE(*saved.groups[0].sizing == sized) << what;
        EXPECT_EQ(saved.groups[0].reference_source, qa::testing::ref(A)) << what;
    }
}

// The diagnostics page shows the records and opens the log folder through
// the controller's shell; a refused start shows its error on the page.
TEST_F(RoundTrip, DiagnosticsShowRecordsAndOpenTheLogFolder) {
    diagnostics::DiagnosticRecord failed;
    failed.time = 1'700'000'000'000;
    failed.level = diagnostics::LogLevel::error;
    failed.module = "controller";
    failed.stage = "device";
    failed.message = "device: <b>SwDeviceCreate</b> failed";
    c.records = {failed};
    start();
    // The start that failed last leaves its notice; the page offers the diagnostics.
    c.update(qa::UiUpdate{qa::UiUpdate::Status{"Stopped", "Couldn’t start mapping", failed.message, false, false}});
    settle();
    click("diagnostics_button");
    ASSERT_NE(shown("diagnostics_page"), nullptr);
    EXPECT_NE(text_of("records_text").find("device: <b>SwDeviceCreate</b> failed"), std::string::npos)
        << text_of("records_text");
    EXPECT_EQ(item("records_text")->property("textFormat").toInt(), 0);  // plain text

    c.shell.start_error = platform::win32::kAccessDenied;
    click("open_log_folder_button");
    EXPECT_TRUE(c.shell.started.empty());
    ASSERT_NE(shown("notice_line"), nullptr);
    EXPECT_TRUE(text_of("notice_line").starts_with("Couldn’t open the log folder: ")) << text_of("notice_line");

    c.shell.start_error.reset();
    click("open_log_folder_button");
    ASSERT_EQ(c.shell.started.size(), 1u);
    EXPECT_NE(c.shell.started[0].command_line.find("logs\""), std::string::npos) << c.shell.started[0].command_line;
    EXPECT_EQ(shown("notice_line"), nullptr);

    key(Qt::Key_Escape);
    EXPECT_EQ(shown("diagnostics_page"), nullptr);
    EXPECT_NE(shown("display_mapping_page"), nullptr);
}

}  // namespace
}  // namespace orvo::ui::testing::round_trip_test
