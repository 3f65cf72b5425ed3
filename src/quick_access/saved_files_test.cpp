// Files another program changes while the window runs: the console's
// `config` commands and another writer of the display overrides, before
// the exit, before an edit and inside a save; and a file left unusable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/configuration.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"

namespace orvo::quick_access::saved_files_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";

config::GroupConfig mirror_group(std::uint32_t id, std::optional<std::string> target,
                                 std::optional<config::ReferenceSource> reference = std::nullopt) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::move(reference), std::nullopt};
}

config::GroupConfig stream_group(std::uint32_t id) {
    return {id, config::GroupRouteConfig::stream_only({3840, 2160, std::nullopt, 60000, {16, 9}, config::Rotation::Deg0}),
            std::nullopt, std::nullopt};
}

std::string text_of(std::vector<config::GroupConfig> groups, std::uint32_t selected) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = selected;
    return config::serialize_app_config(app).value() + "\n";
}

// The displays as the console lists them: each on its own source.
std::vector<display::DisplayInfo> console_displays() {
    auto displays = testing::three_displays();
    for (std::size_t i = 0; i < displays.size(); ++i) displays[i].device = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    return displays;
}

enum class Console { set_target_b, clear_target, reset };
enum class User { nothing, select_second, manual_reference, second_stream_only };

void run_console(Controller& c, Console what) {
    auto paths = app::configuration_paths(c.environment);
    ASSERT_TRUE(paths.ok());
    switch (what) {
        case Console::set_target_b:
            if (auto set = app::set_saved_target(*paths, console_displays(), B); !set) FAIL() << set.error().display;
            break;
        case Console::clear_target: ASSERT_TRUE(app::clear_saved_target(*paths).ok()); break;
        case Console::reset: ASSERT_TRUE(app::reset_configuration(*paths).ok()); break;
    }
}

void act(Controller& c, User what) {
    switch (what) {
        case User::nothing: break;
        case User::select_second: c.window->invoke_select_mapping_group(1); break;
        case User::manual_reference: c.pick_reference("manual"); break;
        case User::second_stream_only:
            c.window->invoke_select_mapping_group(1);
            c.pick_target("__stream_only__");
            break;
    }
}

// The console saves between the window's load and its exit, with or
// without the window having noticed (its file watch) and with or without
// a click: the file after is the console's change plus the user's edit.
// An edit made on the page before the window noticed a change of that very
// group is not applied to what the user never saw: the page is shown again.
TEST(SavedFiles, TheConsolesChangeStaysWithTheUsersEditOnTop) {
    struct Row {
        const char* name;
        Console console;
        User user;
        std::optional<std::string> after;  // none: no file
        std::optional<std::string> shown_target = std::nullopt;  // the target row group 0 shows after
        // Not noticed yet, the edit was made on a page that no longer showed the group.
        bool stale_edit = false;
        std::optional<std::string> after_stale = std::nullopt;
    };
    const std::string manual_b = text_of({mirror_group(0, B, config::ReferenceSource::manual()), mirror_group(1, C)}, 0);
    const Row rows[] = {
        {"set-target, no click", Console::set_target_b, User::nothing, text_of({mirror_group(0, B), mirror_group(1, C)}, 0), B},
        {"set-target, a card click", Console::set_target_b, User::select_second,
         text_of({mirror_group(0, B), mirror_group(1, C)}, 1)},
        {"set-target, an edit of that group", Console::set_target_b, User::manual_reference, manual_b, B, true,
         text_of({mirror_group(0, B), mirror_group(1, C)}, 0)},
        {"clear-target, no click", Console::clear_target, User::nothing,
         text_of({mirror_group(0, std::nullopt), mirror_group(1, C)}, 0)},
        {"clear-target, an edit of that group", Console::clear_target, User::manual_reference,
         text_of({mirror_group(0, std::nullopt, config::ReferenceSource::manual()), mirror_group(1, C)}, 0),
         std::nullopt, true, text_of({mirror_group(0, std::nullopt), mirror_group(1, C)}, 0)},
        {"clear-target, an edit of another group", Console::clear_target, User::second_stream_only,
         text_of({mirror_group(0, std::nullopt), stream_group(1)}, 1)},
        {"reset, no click", Console::reset, User::nothing, std::nullopt},
        {"reset, a card click", Console::reset, User::select_second, std::nullopt},
        {"reset, an edit", Console::reset, User::manual_reference,
         text_of({mirror_group(0, std::nullopt, config::ReferenceSource::manual())}, 0), std::nullopt, true},
    };
    for (const Row& row : rows) {
        for (const bool noticed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << row.name << (noticed ? ", noticed" : ", not noticed yet"));
            Controller c;
            c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
            c.start();
            c.discover(testing::three_displays());
            run_console(c, row.console);
            if (noticed) take_in_file_changes(*c.ctx);
            act(c, row.user);
            ASSERT_TRUE(testing::exit_ui(c));
            const auto& after = row.stale_edit && !noticed ? row.after_stale : row.after;
            if (after) {
                EXPECT_EQ(c.config_text(), *after);
            } else {
                EXPECT_FALSE(orvo::testing::file_exists(c.config_path())) << c.config_text();
            }
            if (row.shown_target) {
                c.window->invoke_select_mapping_group(0);
                EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), row.shown_target);
            }
        }
    }
}

// Noticed, the window shows the console's change: page, card strip and
// the tray's window when it is opened.
TEST(SavedFiles, TheWindowShowsTheConsolesChangeWhenItIsNoticed) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
    c.start();
    c.discover(testing::three_displays());
    run_console(c, Console::set_target_b);
    c.tray->invoke_tray_open_requested();
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), B);
    run_console(c, Console::reset);
    take_in_file_changes(*c.ctx);
    EXPECT_EQ(c.window->group_strip_titles(), (prop::StringList{"1"}));
    EXPECT_EQ(c.active(), 0u);
}

// What the user types on an open sub-page stays while a change of another
// group comes in, and its save goes onto the file as it is now; a change of
// the page's own group takes it back to the main page, typing and all.
TEST(SavedFiles, AnOpenSubPageKeepsWhatIsTypedWhileItsGroupStays) {
    for (const bool own_group : {false, true}) {
        SCOPED_TRACE(own_group ? "the console clears its target" : "another group is added");
        Controller c;
        c.write_config(text_of({mirror_group(0, A, testing::ref(B))}, 0));
        c.start();
        c.discover(testing::three_displays());
        c.pick_reference("manual");
        c.window->invoke_open_manual_reference_page();
        c.type(Property::reference_width_text, std::string("2560"));
        c.type(Property::reference_height_text, std::string("1440"));
        c.type(Property::reference_diagonal_text, std::string("27"));
        c.window->invoke_manual_reference_edited();
        if (own_group) {
            run_console(c, Console::clear_target);
        } else {
            c.write_config(text_of({mirror_group(0, A, config::ReferenceSource::manual()), mirror_group(1, C)}, 0));
        }
        const std::string theirs = c.config_text();
        take_in_file_changes(*c.ctx);
        EXPECT_EQ(c.window->show_manual_reference_page(), !own_group);
        if (own_group) {
            EXPECT_EQ(c.window->status_detail(), "Output 1 was changed by another program");
            EXPECT_FALSE(c.drafts()[0].target_id) << "the target the console cleared is not held";
            c.window->invoke_save_manual_reference();  // not on screen: nothing to save
            EXPECT_EQ(c.config_text(), theirs);
            continue;
        }
        EXPECT_EQ(c.window->reference_width_text(), "2560");
        EXPECT_EQ(c.window->reference_diagonal_text(), "27");
        c.window->invoke_save_manual_reference();
        const auto saved = c.saved_config();
        ASSERT_EQ(saved.groups.size(), 2u);
        ASSERT_TRUE(saved.groups[0].sizing);
        EXPECT_EQ(saved.groups[0].sizing->reference.native_pixels.width, 2560u);
    }
}

// Another program's entry of the display overrides stays beside the
// user's target-size save.
TEST(SavedFiles, AnotherProgramsOverrideStaysBesideATargetSizeSave) {
    Controller c;
    c.write_config(text_of({mirror_group(0, B)}, 0));
    c.start();
    c.discover(testing::three_displays());
    config::DisplayOverrides theirs;
    ASSERT_TRUE(config::upsert_display_override(theirs.displays, C, 65.0, std::nullopt).ok());
    ASSERT_TRUE(config::save_display_overrides(c.overrides_path(), theirs).ok());
    c.window->invoke_open_target_screen_page();
    c.type(Property::target_diagonal_text, std::string("24"));
    c.window->invoke_target_size_edited();
    c.window->invoke_save_target_screen_size();
    ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
    auto loaded = config::load_display_overrides(c.overrides_path());
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->overrides.displays.size(), 2u);
    EXPECT_EQ(loaded->overrides.displays[0].display_id, B);
    EXPECT_EQ(loaded->overrides.displays[1].display_id, C);
    EXPECT_EQ(loaded->overrides.displays[1].diagonal_inches, 65.0);
    // The session shows the other program's size too.
    EXPECT_TRUE(find_choice(*lock_display_metadata(c.state), C)->override_diagonal_inches);
}

// A file another program left unusable is said as at the start and never
// written over: the edit waits in the session and goes onto the file once
// it can be read again.
TEST(SavedFiles, AFileLeftUnusableIsToldAndNeverWrittenOver) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
    c.write_overrides("{\"version\": 1, \"displays\": []}\n");
    c.start();
    c.discover(testing::three_displays());
    const std::string broken = "{\"version\": 2, \"groups\": [";  // half-written
    c.write_config(broken);
    c.write_overrides(broken);
    take_in_file_changes(*c.ctx);
    // Told once still broken a moment later.
    c.timers.advance(std::chrono::milliseconds(250));
    EXPECT_NE(c.window->notice_text().find("config-v2.json is invalid and was left unchanged"), std::string::npos)
        << c.window->notice_text();
    EXPECT_TRUE(c.window->display_overrides_invalid());
    EXPECT_NE(c.window->target_size_error().find("display-overrides-v1.json is invalid"), std::string::npos);
    c.pick_reference("manual");  // an edit of group 0
    EXPECT_NE(c.window->notice_text().find("Couldn’t save mapping groups: The saved configuration is invalid"),
              std::string::npos)
        << c.window->notice_text();
    EXPECT_FALSE(testing::exit_ui(c));
    EXPECT_EQ(c.config_text(), broken);
    EXPECT_EQ(orvo::testing::read_file(c.overrides_path()), broken);

    // Whole again (with another group 1): the edit goes onto it.
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, std::nullopt)}, 0));
    take_in_file_changes(*c.ctx);
    EXPECT_FALSE(c.window->saved_config_invalid());
    ASSERT_TRUE(testing::exit_ui(c));
    EXPECT_EQ(c.config_text(),
              text_of({mirror_group(0, A, config::ReferenceSource::manual()), mirror_group(1, std::nullopt)}, 0));
}

// A file system that runs `inside` once, in the middle of the next save of
// config-v2.json (when its temporary file is made), as another writer may.
class SaveInterrupting final : public testing::ForwardingFileSystem {
public:
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& p) override {
        if (inside && p.find("config-v2.json") != std::string::npos) std::exchange(inside, nullptr)();
        return real().create_new(p);
    }
    std::function<void()> inside;
};

// The console's save inside the window's save, many times: each ends with
// both whole changes, or the console is told its own did not take.
TEST(SavedFiles, AConsoleSaveInsideAWindowSaveLosesNeitherChangeUntold) {
    SaveInterrupting files;
    Controller c;
    c.storage.files = &files;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
    c.start();
    c.discover(testing::three_displays());
    auto paths = app::configuration_paths(c.environment);
    ASSERT_TRUE(paths.ok());
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string console_target = round % 2 ? A : B;
        const bool stream = round % 2 == 0;
        std::atomic<bool> done{false};
        std::optional<std::string> console_error;
        std::thread console;
        // Group 1 shown first: its selection, saved in the first round, is
        // not the save the console's comes inside.
        c.window->invoke_select_mapping_group(1);
        files.inside = [&] {
            console = std::thread([&] {
                auto saved = app::set_saved_target(*paths, console_displays(), console_target);
                if (!saved) console_error = saved.error().display;
                done = true;
            });
            // Long enough for the console to finish, were it not kept out.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(round % 4 == 0 ? 40 : 2);
            while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        };
        // The user's edit of group 1: its target, or Stream only.
        c.pick_target(stream ? "__stream_only__" : C);
        files.inside = nullptr;
        if (console.joinable()) console.join();
        const auto saved = c.saved_config();
        ASSERT_EQ(saved.groups.size(), 2u) << c.config_text();
        const auto* group0 = saved.groups[0].route.as_mirror();
        ASSERT_TRUE(group0);
        if (console_error) {
            ADD_FAILURE() << "the console was kept out: " << *console_error;
        } else {
            EXPECT_EQ(group0->target_id, console_target) << "the console's change is lost";
        }
        EXPECT_EQ(saved.groups[1].route.as_stream_only() != nullptr, stream) << "the window's change is lost";
        // The next round starts from what the file holds.
        take_in_file_changes(*c.ctx);
    }
}

// A writer that holds the lock past its wait is told, and its change is
// not made: the window's notice, the console's error.
TEST(SavedFiles, AWriterKeptOutIsToldAndChangesNothing) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
    c.start();
    c.discover(testing::three_displays());
    const std::string before = c.config_text();
    auto held = platform::default_file_system().try_lock(platform::join_path(c.dir.file("ORVO"), ".config-v2.lock"));
    ASSERT_TRUE(held.ok());
    c.pick_reference("manual");
    EXPECT_NE(c.window->notice_text().find("did not finish within 2 seconds; nothing was saved"), std::string::npos)
        << c.window->notice_text();
    auto paths = app::configuration_paths(c.environment);
    auto console = app::clear_saved_target(*paths);
    ASSERT_FALSE(console.ok());
    EXPECT_NE(console.error().display.find("another save of"), std::string::npos) << console.error().display;
    EXPECT_EQ(c.config_text(), before);
}

// A new size saved for a display re-sizes the groups made from it in the
// file too: `orvo map` (the saved mode of the target) maps what the
// window's Start sends, whether the display is the group's target or its
// reference.
TEST(SavedFiles, ATargetSizeSaveStoresTheSizingTheWindowRuns) {
    for (const std::size_t card : {0u, 1u}) {
        SCOPED_TRACE(card == 0 ? "the target resized" : "the reference resized");
        Controller c;
        c.write_config(text_of({mirror_group(0, A), mirror_group(1, C)}, 0));
        c.start();
        c.discover(testing::three_displays());
        c.pick_reference(B);  // Output 1 sized from B
        ASSERT_TRUE(c.drafts()[0].sizing);
        c.window->invoke_select_mapping_group(1);
        c.pick_target(B);
        c.window->invoke_select_mapping_group(static_cast<std::int32_t>(card));
        c.window->invoke_open_target_screen_page();
        c.type(Property::target_diagonal_text, std::string("30"));
        c.window->invoke_target_size_edited();
        c.window->invoke_save_target_screen_size();
        ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
        c.window->invoke_select_mapping_group(0);
        c.window->invoke_start_mapping();
        ASSERT_FALSE(c.jobs->jobs.empty());
        const auto* start = std::get_if<UiJob::Start>(&c.jobs->jobs.back().value);
        ASSERT_TRUE(start) << c.window->notice_text();
        auto paths = app::configuration_paths(c.environment);
        auto loaded = app::load_configuration(*paths);
        ASSERT_TRUE(loaded.ok());
        auto mapped = app::saved_target_mode(*loaded, A);
        ASSERT_TRUE(mapped.ok()) << mapped.error().message;
        EXPECT_EQ(*mapped, start->groups[0].mode) << c.config_text();
    }
}

// An empty Save that takes a display's only size away takes the sizing
// made on it out of the file too: the window cannot run it, so `orvo map`
// must not either.
TEST(SavedFiles, ASizeRemovedOnTheTargetPageLeavesNoSizingInTheFile) {
    Controller c;
    c.write_config(text_of({mirror_group(0, C)}, 0));
    c.start();
    c.discover(testing::three_displays());
    const auto save_target_size = [&](const std::string& diagonal) {
        c.window->invoke_open_target_screen_page();
        c.type(Property::target_diagonal_text, diagonal);
        c.window->invoke_target_size_edited();
        c.window->invoke_save_target_screen_size();
        ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
    };
    save_target_size("40");
    c.window->invoke_calculate_virtual_geometry();
    const auto sized = c.saved_config().groups.at(0).sizing;
    ASSERT_TRUE(sized) << c.window->reference_error();
    const auto mode = config::calculate_virtual_mode(*sized);
    ASSERT_TRUE(mode);
    ASSERT_EQ(std::pair(mode->virtual_width, mode->virtual_height), std::pair(3808u, 2142u));

    save_target_size("");
    EXPECT_FALSE(c.saved_config().groups.at(0).sizing) << c.config_text();
    c.window->invoke_start_mapping();
    ASSERT_FALSE(c.jobs->jobs.empty());
    const auto* start = std::get_if<UiJob::Start>(&c.jobs->jobs.back().value);
    ASSERT_TRUE(start) << c.window->notice_text();
    auto paths = app::configuration_paths(c.environment);
    auto loaded = app::load_configuration(*paths);
    ASSERT_TRUE(loaded.ok());
    auto mapped = app::saved_target_mode(*loaded, C);
    ASSERT_TRUE(mapped.ok()) << mapped.error().message;
    EXPECT_EQ(*mapped, start->groups.at(0).mode) << c.config_text();

    // The size given back brings the sizing back.
    c.window->invoke_stop_mapping();
    c.update(UiUpdate{UiUpdate::Status{"Stopped", "", "", false, false}});
    save_target_size("40");
    EXPECT_EQ(c.saved_config().groups.at(0).sizing, sized);
}

// The console's target saved onto the group's own reference display is the
// window's pick of it: the file holds the same group after either (the
// reference moved off the target, sized anew on the display overrides),
// and `orvo map` maps the mode the window's Start sends.
TEST(SavedFiles, AConsoleTargetOnTheReferenceIsTheWindowsPickOfIt) {
    config::DisplayOverrides overrides;
    overrides.displays.push_back(config::DisplayOverride{A, 30, std::nullopt});
    config::GroupConfig stored = mirror_group(0, A, config::ReferenceSource::display(B));
    stored.sizing = testing::sizing_request(testing::listed_geometry(B, overrides),
                                            testing::listed_geometry(A, overrides), 144000);
    const auto prepared = [&](Controller& c) {
        c.write_config(text_of({stored, mirror_group(1, C)}, 0));
        c.write_overrides(config::to_json(overrides).dump());
    };
    Controller picked;
    prepared(picked);
    picked.start();
    picked.discover(testing::three_displays());
    picked.pick_target(B);

    Controller console;
    prepared(console);
    auto paths = app::configuration_paths(console.environment);
    ASSERT_TRUE(paths.ok());
    auto set = app::set_saved_target(*paths, console_displays(), B);
    ASSERT_TRUE(set.ok()) << set.error().display;
    const auto group = console.saved_config().groups.at(0);
    EXPECT_EQ(group, picked.saved_config().groups.at(0)) << console.config_text() << picked.config_text();
    EXPECT_EQ(group.reference_source, config::ReferenceSource::display(A));

    console.start();
    console.discover(testing::three_displays());
    console.window->invoke_start_mapping();
    ASSERT_FALSE(console.jobs->jobs.empty());
    const auto* start = std::get_if<UiJob::Start>(&console.jobs->jobs.back().value);
    ASSERT_TRUE(start) << console.window->notice_text();
    auto loaded = app::load_configuration(*paths);
    ASSERT_TRUE(loaded.ok());
    auto mapped = app::saved_target_mode(*loaded, B);
    ASSERT_TRUE(mapped.ok()) << mapped.error().message;
    EXPECT_EQ(*mapped, start->groups.at(0).mode) << console.config_text();
}

}  // namespace
}  // namespace orvo::quick_access::saved_files_test
