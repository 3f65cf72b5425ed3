// What goes wrong around the user's edits: a display read that fails, a
// save the file system refuses, a configuration or overrides file that
// cannot be used. Each keeps what was stored and says why, at once, where
// the user looks: on the page, as the last error and in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace failures_test {

using namespace std::chrono_literals;
using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::exit_ui;
using testing::listed_geometry;
using testing::RefusingFileSystem;
using testing::sizing_request;
using testing::stream_geometry;

// As C++ literals these have doubled backslashes; the actual text starts with two backslashes, a
// question mark and one more backslash. JSON doubles them again, so a search for the whole id in a
// saved file would not match.
const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B";

// Used both for the stored route and, through stream_geometry, for the target of its sizing, so
// that the two agree in a saved group. The refresh is in millihertz.
const config::StreamScreenConfig kScreen{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};

// Pass std::nullopt as sized for a group that has been chosen but not planned yet.
config::GroupConfig mirror_group(std::uint32_t id, std::string target, config::ReferenceSource reference,
                                 std::optional<config::SizingRequest> sized) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::move(reference), std::move(sized)};
}

// Like mirror_group, but the route carries the screen itself, so no display is needed as a target.
config::GroupConfig stream_group(std::uint32_t id, config::ReferenceSource reference,
                                 std::optional<config::SizingRequest> sized) {
    return {id, config::GroupRouteConfig::stream_only(kScreen), std::move(reference), std::move(sized)};
}

// Gives the text as the program itself writes it, with the newline at the end. Tests compare it
// with the file character by character, so even a rewrite that changes nothing but the layout
// would show.
std::string saved_text(std::vector<config::GroupConfig> groups, std::uint32_t selected = 0) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = selected;
    return config::serialize_app_config(app).value() + "\n";
}

// The newest record of the controller's module and this stage, if any.
std::optional<diagnostics::DiagnosticRecord> newest_record(std::string_view stage) {
    const auto records = diagnostics::recent_records();
    // Searches from the back, where the newest records are. Records of earlier cases can still be
    // in the list, so callers compare the message too and do not rely on finding a record alone.
    // The record is returned as a copy because the list is local.
    const auto found = std::find_if(records.rbegin(), records.rend(),
                                    [&](const auto& r) { return r.module == "ui" && r.stage == stage; });
    if (found == records.rend()) return std::nullopt;
    return *found;
}

// ---- discovery

TEST(FailedDiscovery, KeepsTheKnownDisplays) {
    // The stored sizing uses the sizes the displays are listed with, so a later start has no
    // reason to change it and the file can be compared unchanged.
    const config::GroupConfig mirrored =
        mirror_group(0, kA, config::ReferenceSource::display(kB),
                     sizing_request(listed_geometry(kB), listed_geometry(kA), 144000));
    // A manual reference: nothing of it depends on a display.
    const config::GroupConfig streamed =
        stream_group(0, config::ReferenceSource::manual(),
                     sizing_request(listed_geometry(kA), stream_geometry(kScreen), 60000));
    struct Case {
        const char* name;
        bool discovered_before;
        bool target_page_open;
    };
    // Four combinations, because a failure has to be handled both with a known list and without
    // one, and both while the target page is on screen and while it is closed.
    for (const Case& k : {Case{"first fails, page closed", false, false}, Case{"first fails, page open", false, true},
                          Case{"after a success, page closed", true, false},
                          Case{"after a success, page open", true, true}}) {
        SCOPED_TRACE(k.name);
        // Before any success only a stream-only group can start.
        const std::string stored = saved_text({k.discovered_before ? mirrored : streamed});
        Controller c;
        // The configuration has to be in place before start(), which reads it. A display list,
        // where the case has one, comes before the failure so that there is something to keep.
        c.write_config(stored);
        c.start();
        if (k.discovered_before) c.discover(testing::three_displays());
        if (k.target_page_open) c.window->invoke_open_target_screen_page();
        c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});

        const DisplayChoices known =
            k.discovered_before ? display_choices_from(testing::three_displays()) : DisplayChoices{};
        // After a failure the shared list must equal the last good one, or be empty if there was
        // none. A failed read must not be taken for a computer without displays.
        EXPECT_EQ(*lock_display_metadata(c.state), known);
        EXPECT_EQ(c.window->status_detail(), "Display discovery failed");
        EXPECT_EQ(c.window->notice_text(), "QueryDisplayConfig failed");
        EXPECT_EQ(c.window->active_group_stream_only(), !k.discovered_before);

        // Start stores the group as it was and runs it.
        c.jobs->jobs.clear();
        c.window->invoke_start_mapping();
        // Had the failure dropped a display, the start could have saved the group with another
        // sizing or none. An identical file shows that its plan was left alone.
        EXPECT_EQ(c.config_text(), stored);
        ASSERT_EQ(c.jobs->jobs.size(), 1u);
        const auto& run = std::get<UiJob::Start>(c.jobs->jobs[0].value).groups;
        ASSERT_EQ(run.size(), 1u);
        // The job must carry the stored group: a mirror route where displays were known, the
        // stream-only one otherwise.
        EXPECT_EQ(std::holds_alternative<config::MirrorRoute>(run[0].route), k.discovered_before);

        // The target page saves the size of a display it knows.
        if (!k.target_page_open) c.window->invoke_open_target_screen_page();
        // Saving a size needs to know which display it belongs to, so this checks the kept list
        // from a second side, through the overrides file.
        c.type(Property::target_diagonal_text, std::string("30"));
        c.window->invoke_target_size_edited();
        c.window->invoke_save_target_screen_size();
        if (k.discovered_before) {
            EXPECT_EQ(c.window->target_size_error(), "");
            EXPECT_FALSE(c.window->show_target_screen_page());
            ASSERT_TRUE(std::filesystem::exists(c.overrides_path()));
            // Looks for the end of the id, which has no backslashes and so reads the same in the
            // escaped JSON text.
            EXPECT_NE(orvo::testing::read_file(c.overrides_path()).find("DISPLAY#A"), std::string::npos);
        } else {
            EXPECT_EQ(c.window->target_size_error(), "Target screen is no longer available");
            // Without a known display nothing may be saved, and not even an empty overrides file
            // may be created.
            EXPECT_FALSE(std::filesystem::exists(c.overrides_path()));
        }
    }
}

// ---- refused saves

TEST(RefusedSaves, SayWhyAtOnce) {
    // newest_record reads the diagnostics, so they have to be running before the first save is
    // refused.
    ASSERT_TRUE(testing::start_diagnostics());
    const std::string fresh = saved_text({mirror_group(0, kA, config::ReferenceSource::display(kB), std::nullopt)});
    const std::string streamed = saved_text(
        {stream_group(0, config::ReferenceSource::display(kA),
                      sizing_request(listed_geometry(kA), stream_geometry(kScreen), 60000))});
    // The size of display B is used as a manual reference. It is complete and valid, so editing
    // the width alone makes a new plan that can be saved.
    config::DisplayGeometry manual = listed_geometry(kB);
    const std::string planned =
        saved_text({mirror_group(0, kA, config::ReferenceSource::manual(),
                                 sizing_request(manual, listed_geometry(kA), 240000))});
    // A valid file without entries, there from the beginning, so that a refused save can be shown
    // to leave an existing file as it was and not just to create none.
    const std::string overrides = "{\n  \"version\": 1,\n  \"displays\": []\n}\n";

    enum class Action { add, start, save_screen, save_plan, target_size };
    // The stored text is a reference to one of the strings above, which live until the end of the
    // test. A row must not be given a temporary here.
    struct Case {
        const char* name;
        Action action;
        const std::string& stored;
    };
    const std::vector<Case> actions = {{"+", Action::add, fresh},
                                       {"Start", Action::start, fresh},
                                       {"Save screen", Action::save_screen, streamed},
                                       {"Save plan", Action::save_plan, planned},
                                       {"target size", Action::target_size, fresh}};
    // Five actions under two faults make ten rounds, each with its own controller and files, so no
    // notice or edit carries over from one to the next.
    for (const auto fault : {RefusingFileSystem::Fault::read_only, RefusingFileSystem::Fault::full}) {
        for (const Case& k : actions) {
            SCOPED_TRACE(fmt::format("{}, {}", fault == RefusingFileSystem::Fault::full ? "full disk" : "read-only",
                                     k.name));
            // Declared before the controller, which keeps a pointer to it in its storage: locals
            // are destroyed in reverse order, so the file system outlives its user.
            RefusingFileSystem files;
            Controller c;
            c.storage.files = &files;
            c.write_config(k.stored);
            c.write_overrides(overrides);
            c.start();
            c.discover(testing::three_displays());
            // An older, unrelated error that the diagnostics page must not keep showing.
            c.update(UiUpdate{UiUpdate::Status{"Stopped", "Choose a display to start", "an older failure", false,
                                               false}});
            // Timed work due after the start is run while the files still accept writes. Then the
            // jobs are cleared, so that what is found later comes from the action alone.
            c.timers.advance(12s);
            c.jobs->jobs.clear();
            files.fault = fault;

            std::string shown;  // the text on screen that holds the reason
            // These values fit the four actions that save the configuration. The target size goes
            // to the other file and replaces file, stage and prefix in its own case.
            std::string file = "config-v2.json";
            std::string stage = "save-mapping-groups";
            std::string prefix = "Couldn’t save mapping groups: ";
            switch (k.action) {
                case Action::add:
                    c.window->invoke_add_mapping_group();
                    shown = c.window->notice_text();
                    EXPECT_EQ(c.window->status_detail(), "Mapping group changes were not saved");
                    break;
                case Action::start:
                    c.window->invoke_start_mapping();
                    shown = c.window->notice_text();
                    EXPECT_EQ(c.window->status_detail(), "Mapping group changes were not saved");
                    // A start whose groups could not be stored must not run them, or what runs
                    // would differ from the file.
                    EXPECT_TRUE(c.jobs->jobs.empty());
                    break;
                case Action::save_screen:
                    c.window->invoke_open_streaming_screen_page();
                    // Another size than the stored 3840 × 2160, so there is a real change to save.
                    c.type(Property::stream_width_text, std::string("2560"));
                    c.type(Property::stream_height_text, std::string("1440"));
                    c.window->invoke_streaming_screen_edited();
                    c.window->invoke_save_streaming_screen();
                    EXPECT_TRUE(c.window->show_streaming_screen_page());
                    // Not an invalid entry: Save stays offered for a retry.
                    EXPECT_EQ(c.window->stream_screen_error(), "");
                    EXPECT_TRUE(c.window->stream_screen_save_failed()) << "the look of a result";
                    EXPECT_EQ(c.window->stream_screen_status_title(), "Couldn’t save mapping groups");
                    // The page splits the message into a title and a detail. The prefix is put
                    // back here so that the checks after the switch can treat all five actions
                    // alike.
                    shown = prefix + c.window->stream_screen_status_detail();
                    break;
                case Action::save_plan:
                    c.window->invoke_open_manual_reference_page();
                    // One changed field is enough for a new plan; the other values stay as the
                    // page loaded them.
                    c.type(Property::reference_width_text, std::string("2000"));
                    c.window->invoke_manual_reference_edited();
                    c.window->invoke_save_manual_reference();
                    EXPECT_TRUE(c.window->show_manual_reference_page());
                    // On this page the error text holds the reason without the prefix, which is
                    // added for the comparison.
                    shown = prefix + c.window->reference_error();
                    break;
                case Action::target_size:
                    c.window->invoke_open_target_screen_page();
                    c.type(Property::target_diagonal_text, std::string("30"));
                    c.window->invoke_target_size_edited();
                    c.window->invoke_save_target_screen_size();
                    EXPECT_TRUE(c.window->show_target_screen_page());
                    // Not a bad diagonal: said as a failed save, Save kept.
                    EXPECT_TRUE(c.window->target_size_save_failed()) << "the look of a bad entry";
                    // The entry itself is still fine. If the failure marked it invalid, the user
                    // could not press Save again without editing.
                    EXPECT_TRUE(c.window->target_size_valid());
                    file = "display-overrides-v1.json";
                    stage = "save-display-overrides";
                    prefix = "Couldn’t save display overrides: ";
                    shown = prefix + c.window->target_size_error();
                    break;
            }
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the text begins with the prefix.
            EXPECT_EQ(shown.rfind(prefix, 0), 0u) << shown;
            EXPECT_NE(shown.find(file), std::string::npos) << shown;
            // The last error must be the same text that is on screen, which also shows that it has
            // replaced the older failure put in above.
            EXPECT_EQ(c.window->last_error_text(), shown);
            const auto record = newest_record(stage);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->level, diagnostics::LogLevel::warn);
            EXPECT_EQ(record->message, shown);
            // Both files are compared whole, whichever of them the action was meant to change: a
            // refused save must not leave half a file or touch the other one.
            EXPECT_EQ(c.config_text(), k.stored);
            EXPECT_EQ(orvo::testing::read_file(c.overrides_path()), overrides);

            // A retry once the disk takes it saves and closes the page.
            files.fault = RefusingFileSystem::Fault::none;
            // The two pages still hold what was typed, so the retry is just a second Save. It must
            // close the page, drop the failed look and change the file this time.
            if (k.action == Action::save_screen) {
                c.window->invoke_save_streaming_screen();
                EXPECT_FALSE(c.window->show_streaming_screen_page());
                EXPECT_FALSE(c.window->stream_screen_save_failed());
                EXPECT_NE(c.config_text(), k.stored);
            } else if (k.action == Action::target_size) {
                c.window->invoke_save_target_screen_size();
                EXPECT_FALSE(c.window->show_target_screen_page());
                EXPECT_FALSE(c.window->target_size_save_failed());
                EXPECT_NE(orvo::testing::read_file(c.overrides_path()), overrides);
            }
        }
    }
}

// A start needs to write only if the configuration changes in meaning. The layouts below differ in
// characters but stand for the same groups and selection, so each must run although a write would
// be refused.
TEST(RefusedSaves, AStartThatChangesNothingRunsOnAReadOnlyFile) {
    // What a first start stores, then the same start on a file that cannot
    // be written, holding that configuration as the program writes it or
    // as a user's editor may have left it (or an older save: no selected
    // group).
    Controller first;
    first.start();
    first.discover(testing::three_displays());
    // Run on ordinary files, this start produces both things the layouts are measured by: the
    // stored text and the groups in the start job.
    first.window->invoke_start_mapping();
    ASSERT_EQ(first.jobs->jobs.size(), 1u);
    const std::string written = first.config_text();
    std::string crlf;
    // Puts a carriage return before each newline and copies the other characters as they are.
    for (char ch : written) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Read as selecting the first group, which the start names.
    auto without_selection = [&](bool left_out) {
        // The ordered JSON type keeps the keys in the order of the file, so the selection is the
        // one thing that changes.
        auto value = nlohmann::ordered_json::parse(written);
        if (left_out) {
            value.erase("selected_group_id");
        } else {
            value["selected_group_id"] = nullptr;
        }
        return value.dump(2);
    };

    const struct {
        const char* name;
        std::string stored;
    } layouts[] = {
        {"as written", written},
        {"compact", nlohmann::ordered_json::parse(written).dump()},
        {"CR LF line ends", crlf},
        {"byte-order mark", "\xEF\xBB\xBF" + written},
        {"selected group null", without_selection(false)},
        {"selected group left out", without_selection(true)},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        RefusingFileSystem files;
        // Set before the controller starts, so a write attempted at any point from start() on
        // would be refused, not just one made by the start button.
        files.fault = RefusingFileSystem::Fault::read_only;
        Controller c;
        c.storage.files = &files;
        c.write_config(layout.stored);
        c.start();
        c.discover(testing::three_displays());
        c.window->invoke_start_mapping();
        // An empty notice together with a queued job means that no save was refused on the way.
        EXPECT_EQ(c.window->notice_text(), "");
        ASSERT_EQ(c.jobs->jobs.size(), 1u);
        // The groups must equal those of the first start, so a different layout does not change
        // what is run.
        EXPECT_EQ(std::get<UiJob::Start>(c.jobs->jobs[0].value).groups,
                  std::get<UiJob::Start>(first.jobs->jobs[0].value).groups);
        // The user's own line ends, byte-order mark or missing key are left in the file.
        EXPECT_EQ(c.config_text(), layout.stored);
    }
}

// A save lock that cannot be opened (a folder in its place) is a refused
// save: told with the lock file, kept in the log, and nothing is written.
TEST(RefusedSaves, ALockThatCannotBeOpenedSavesNothingAndSaysWhy) {
    ASSERT_TRUE(testing::start_diagnostics());
    const std::string stored = saved_text({mirror_group(0, kA, config::ReferenceSource::display(kB), std::nullopt)});
    Controller c;
    c.write_config(stored);
    c.start();
    c.discover(testing::three_displays());
    const std::string lock_path = platform::join_path(c.dir.file("ORVO"), ".config-v2.lock");
    // An earlier step may have left a lock file at this path, and a folder cannot be created over
    // it. If there is none, remove() just returns false.
    std::filesystem::remove(std::filesystem::u8path(lock_path));
    std::filesystem::create_directory(std::filesystem::u8path(lock_path));
    // Choosing a reference changes the group and so asks for a save, which first has to open the
    // lock.
    c.pick_reference("manual");
    const std::string shown = c.window->notice_text();
    // The beginning, with the full lock path, and the end are checked. Between them stands the
    // system's reason, whose wording is not pinned.
    EXPECT_EQ(shown.rfind("Couldn’t save mapping groups: could not open the save lock " + lock_path + ": ", 0), 0u)
        << shown;
    EXPECT_TRUE(shown.ends_with("; nothing was saved")) << shown;
    const auto record = newest_record("save-mapping-groups");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, diagnostics::LogLevel::warn);
    EXPECT_EQ(record->message, shown);
    EXPECT_EQ(c.config_text(), stored);
}

// ---- files that cannot be used

TEST(UnusableFiles, AreToldOnceAndKeptInTheLog) {
    ASSERT_TRUE(testing::start_diagnostics());
    struct Case {
        const char* name;
        bool config_broken;
        const char* stage;
    };
    // Both files are cut off in the middle of the JSON. They report through different pages: the
    // configuration on the reference page, the overrides on the target page.
    for (const Case& k : {Case{"configuration", true, "load-config"}, Case{"overrides", false, "load-display-overrides"}}) {
        SCOPED_TRACE(k.name);
        Controller c;
        if (k.config_broken) {
            c.write_config("{\"version\": 2, \"groups\": [");
        } else {
            c.write_overrides("{\"version\": 1, \"displays\": [");
        }
        c.start();
        const std::string reason = k.config_broken ? c.window->reference_error() : c.window->target_size_error();
        // Asserted, because the reason is what the rest of the round compares with; an empty one
        // would make later checks agree on nothing.
        ASSERT_NE(reason.find("is invalid and was left unchanged"), std::string::npos) << reason;
        EXPECT_EQ(c.window->notice_text(), reason);
        EXPECT_EQ(c.window->last_error_text(), reason);
        const auto record = newest_record(k.stage);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->level, diagnostics::LogLevel::warn);
        EXPECT_EQ(record->message, reason);

        // The first display list does not cut it short; its expiry ends it.
        c.discover(testing::three_displays());
        EXPECT_EQ(c.window->notice_text(), reason);
        // No user action is involved: the lifetime running out is enough to clear the notice.
        c.timers.advance(kNoticeLifetime);
        EXPECT_EQ(c.window->notice_text(), "");

        // The status card then works as for any user: a start is busy, then runs.
        c.update(UiUpdate{UiUpdate::Status{"Starting", "Creating virtual display…", "", false, true}});
        EXPECT_EQ(c.window->notice_text(), "") << "a busy start shows its spinner";
        c.update(UiUpdate{UiUpdate::DisplayList{display_choices_from(testing::three_displays())}});
        // The last two values of a status say whether it is running and whether it is busy: false
        // and true while starting, true and false here.
        c.update(UiUpdate{UiUpdate::Status{"Running", "Output 1", "", true, false}});
        EXPECT_EQ(c.window->status_title(), "Running");
        EXPECT_EQ(c.window->notice_text(), "");
        // Outlives both the notice and the new statuses, whose error text is empty, so the reason
        // can still be looked up after the card has moved on.
        EXPECT_EQ(c.window->last_error_text(), reason);

        // A refused save gives the reason again.
        if (k.config_broken) {
            // Adding a group has to save the configuration, which is still unusable. The new
            // notice is longer than the reason, hence a search for it and not a comparison.
            c.window->invoke_add_mapping_group();
            EXPECT_NE(c.window->notice_text().find(reason), std::string::npos) << c.window->notice_text();
            EXPECT_EQ(c.window->last_error_text(), c.window->notice_text());
        }
    }
}

// Follows two notices on one clock: the start's with its expiry, and a refusal that replaces it
// before that. The expiry set for the first must not take away the second.
TEST(UnusableFiles, TheStartsNoticeEndsOnlyItself) {
    for (const bool config_broken : {true, false}) {
        SCOPED_TRACE(config_broken ? "configuration" : "overrides");
        RefusingFileSystem files;
        Controller c;
        c.storage.files = &files;
        if (config_broken) {
            c.write_config("{\"version\": 2, \"groups\": [");
        } else {
            c.write_overrides("{\"version\": 1, \"displays\": [");
        }
        c.start();
        c.discover(testing::three_displays());
        ASSERT_NE(c.window->notice_text(), "");
        // With unusable overrides the configuration could still be saved, so this fault is what
        // makes the next save fail in that round. It is set after the start, which is not what is
        // being tested.
        files.fault = RefusingFileSystem::Fault::read_only;

        // A refused save shortly after the start outlives the start's notice.
        c.timers.advance(5s);
        c.window->invoke_add_mapping_group();
        const std::string refused = c.window->notice_text();
        ASSERT_EQ(refused.rfind("Couldn’t save mapping groups: ", 0), 0u) << refused;
        // 5 s and 7 s make 12 s since the start, the moment its own notice would have ended.
        c.timers.advance(7s);  // the start's 12 s are over
        EXPECT_EQ(c.window->notice_text(), refused);
        c.timers.advance(kNoticeLifetime);  // a refusal has no expiry of its own
        EXPECT_EQ(c.window->notice_text(), refused);

        // A display list clears a notice written directly, once the start's
        // notice is gone as well as while it is shown.
        c.discover(testing::three_displays());
        EXPECT_EQ(c.window->notice_text(), "");
        // The same refusal is raised again, now with the start's notice long over, to show that a
        // display list clears it in this state as well.
        c.window->invoke_add_mapping_group();
        EXPECT_EQ(c.window->notice_text(), refused);
        c.discover(testing::three_displays());
        EXPECT_EQ(c.window->notice_text(), "");
    }
}

TEST(UnusableFiles, BothAreToldWhenBothCannotBeUsed) {
    ASSERT_TRUE(testing::start_diagnostics());
    Controller c;
    c.write_config("{\"version\": 2, \"groups\": [");
    c.write_overrides("{\"version\": 1, \"displays\": [");
    c.start();
    // The two reasons are read from their own pages first, so the joined text can be checked
    // without repeating its wording here.
    const std::string config_reason = c.window->reference_error();
    const std::string overrides_reason = c.window->target_size_error();
    ASSERT_NE(config_reason.find("config-v2.json"), std::string::npos) << config_reason;
    ASSERT_NE(overrides_reason.find("display-overrides-v1.json"), std::string::npos) << overrides_reason;
    // One line for each file, the configuration first. The second must not replace the first,
    // neither as the notice nor as the last error.
    const std::string both = config_reason + "\n" + overrides_reason;
    EXPECT_EQ(c.window->last_error_text(), both);
    EXPECT_EQ(c.window->notice_text(), both);
    // The log keeps them apart: one record for each stage with its own reason, not the joined text
    // shown to the user.
    for (const auto& [stage, reason] : {std::pair{"load-config", config_reason},
                                        std::pair{"load-display-overrides", overrides_reason}}) {
        const auto record = newest_record(stage);
        ASSERT_TRUE(record) << stage;
        EXPECT_EQ(record->message, reason);
    }
}

TEST(UnusableFiles, AnOverridesFileThatCannotBeReadChangesNoSizing) {
    ASSERT_TRUE(testing::start_diagnostics());
    // In a raw string the backslashes reach the JSON parser as written, and it halves them. The id
    // in this text is therefore the same as kA.
    const std::string good =
        R"({"version": 1, "displays": [{"display_id": "\\\\?\\DISPLAY#A", "diagonal_inches": 30}]})";
    config::DisplayOverrides thirty;
    // The same override as in the text above, given directly, to compute the sizes that were saved
    // while the file was still readable.
    thirty.displays.push_back({kA, 30.0, std::nullopt});
    // Sized at the 30″ override: 664.1 × 373.6 mm, not the EDID's 597 × 336.
    const config::GroupConfig mirrored =
        mirror_group(0, kA, config::ReferenceSource::display(kB),
                     sizing_request(listed_geometry(kB), listed_geometry(kA, thirty), 240000));
    const config::GroupConfig streamed =
        stream_group(1, config::ReferenceSource::display(kA),
                     sizing_request(listed_geometry(kA, thirty), stream_geometry(kScreen), 60000));
    // The two texts have the same groups and differ in the selected one. Selecting a card must
    // therefore move the file between exactly these two.
    const std::string stored = saved_text({mirrored, streamed});
    const std::string other_selected = saved_text({mirrored, streamed}, 1);

    // (A folder in the file's place fails the start: see the runner's tests.)
    struct Case {
        const char* name;
        std::string text;
    };
    // Cutting five characters removes the number 30 and the closing brackets, so the text is no
    // longer JSON. The second text is valid JSON, but its displays entry is a number where a list
    // belongs.
    const std::vector<Case> cases = {{"cut short", good.substr(0, good.size() - 5)},
                                     {"invalid", R"({"version": 1, "displays": 5})"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controller c;
        c.write_config(stored);
        c.write_overrides(k.text);
        c.start();
        const std::string reason = c.window->target_size_error();
        EXPECT_NE(reason.find("display-overrides-v1.json"), std::string::npos) << reason;
        EXPECT_TRUE(c.window->display_overrides_invalid());
        EXPECT_EQ(c.window->notice_text(), reason);
        EXPECT_EQ(c.window->last_error_text(), reason);
        const auto record = newest_record("load-display-overrides");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->message, reason);

        // The listed displays now have their EDID sizes, which differ from the saved 30 inch ones.
        // A refresh that trusted them would write new sizings at one of the saves below.
        c.discover(testing::three_displays());
        c.window->invoke_select_mapping_group(0);
        EXPECT_EQ(c.config_text(), stored) << "the active card";
        c.window->invoke_select_mapping_group(1);
        // Here the selection itself is the expected change, so the file is known to be written.
        // The groups in it must still have their old sizes.
        EXPECT_EQ(c.config_text(), other_selected) << "the stream-only card";
        c.window->invoke_select_mapping_group(0);
        EXPECT_EQ(c.config_text(), stored) << "back";
        c.discover(testing::three_displays());
        // Leaving the program is another point where the configuration may be saved, so the
        // comparison is made once more after a second display list.
        ASSERT_TRUE(exit_ui(c));
        EXPECT_EQ(c.config_text(), stored) << "exit";
        // The size on the target page is never saved over the file.
        c.window->invoke_open_target_screen_page();
        // The file's other entries are unknown while it cannot be read, and a save would replace
        // them. The typed 27 must leave its text as it was.
        c.type(Property::target_diagonal_text, std::string("27"));
        c.window->invoke_save_target_screen_size();
        EXPECT_EQ(orvo::testing::read_file(c.overrides_path()), k.text);
    }
}

TEST(UnusableFiles, ARefreshKeepsAGeometryThatGivesTheDisplaysSize) {
    // B's override of 24″ at 16:9, and a reference saved as that diagonal
    // and ratio rather than as width and height.
    config::DisplayOverrides overrides;
    // The size is given twice in this test, as this override and in the saved reference, and the
    // two must describe the same screen.
    overrides.displays.push_back({kB, 24.0, config::AspectRatio{16, 9}});
    config::DisplayGeometry reference = listed_geometry(kB, overrides);
    // 24 × 25.4 = 609.6 mm along the diagonal. Together with the ratio this gives the sides of the
    // override in another form, so comparing the fields one by one would report a change where the
    // size has none.
    reference.physical = config::DiagonalMm{24.0 * 25.4};
    reference.aspect_ratio = config::AspectRatio{16, 9};
    const std::string stored =
        saved_text({mirror_group(0, kA, config::ReferenceSource::display(kB),
                                 sizing_request(reference, listed_geometry(kA), 240000))});
    Controller c;
    c.write_config(stored);
    c.write_overrides(config::to_json(overrides).dump());
    c.start();
    // If the overrides were refused, sizings would be left alone for that reason and the
    // comparison below would prove nothing. They must have been read here.
    ASSERT_FALSE(c.window->display_overrides_invalid()) << c.window->target_size_error();
    c.discover(testing::three_displays());
    c.window->invoke_select_mapping_group(0);
    // Selecting the card gives the refresh its chance to rewrite the reference as width and
    // height. The file must keep the diagonal and ratio, here and after the exit.
    EXPECT_EQ(c.config_text(), stored);
    ASSERT_TRUE(exit_ui(c));
    EXPECT_EQ(c.config_text(), stored);
}

}  // namespace failures_test
}  // namespace orvo::quick_access
