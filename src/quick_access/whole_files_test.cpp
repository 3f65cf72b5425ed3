// A file another program writes is taken in when it is whole: the real
// folder watch on a file written in parts, one renamed in and one left
// broken; a file found absent in the middle of another writer's replace;
// and what a file's failure told ends once it can be used again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <thread>

#include "app/file_watch.h"
#include "config/display_overrides.h"
#include "config/storage.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/notices.h"
#include "quick_access/saved_files.h"

namespace orvo::quick_access::whole_files_test {
namespace {

using testing::Controller;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";

std::string config_text(std::vector<config::GroupConfig> groups) {
    config::AppConfig app;
    app.groups = std::move(groups);
    return config::serialize_app_config(app).value() + "\n";
}

config::GroupConfig mirror_group(std::uint32_t id, std::optional<std::string> target) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::nullopt, std::nullopt};
}

// Another program's size for C.
const std::string kOverrides = config::to_json(config::DisplayOverrides{1, {{C, 65.0, std::nullopt}}}).dump(2) + "\n";

// The log's warnings about `path` since the test began.
int warnings_about(const std::string& path) {
    int found = 0;
    for (const auto& r : diagnostics::recent_records())
        if (r.level == diagnostics::LogLevel::warn && r.message.find(path) != std::string::npos) ++found;
    return found;
}

bool overrides_taken_in(Controller& c) {
    const auto* choice = find_choice(*lock_display_metadata(c.state), C);
    return choice && choice->override_diagonal_inches == 65.0;
}

// The runner's use of the watch: every change it tells is looked at on the
// UI thread, here the test's, while `for_ms` runs.
struct WatchedController {
    Controller c;
    std::atomic<int> told{0};
    int looked = 0;
    std::unique_ptr<app::FolderWatch> watch;

    void start() {
        c.write_config(config_text({mirror_group(0, A), mirror_group(1, B)}));
        c.start();
        c.discover(testing::three_displays());
        auto watching = app::watch_folder(c.dir.file("ORVO"), [this] { ++told; });
        ASSERT_TRUE(watching.ok()) << watching.error();
        watch = std::move(*watching);
    }
    void for_ms(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (const int now = told.load(); now != looked) {
                looked = now;
                take_in_file_changes(*c.ctx);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Written in parts with a pause between (a copy, `cat > file`, an editor's
// save in place), renamed in whole, or left broken: only the broken file
// is told, and the whole ones are taken in. A look at the files while the
// file is half-written (an action's) waits a moment before it tells.
TEST(WholeFiles, AFileWrittenInPartsIsTakenInWholeAndOnlyABrokenOneIsTold) {
    ASSERT_TRUE(testing::start_diagnostics());
    enum class How { in_two_parts, renamed_in };
    struct Row {
        const char* name;
        bool existed;
        How how;
        bool look_between;
        bool broken;
    };
    const Row rows[] = {
        {"created then written", false, How::in_two_parts, false, false},
        {"truncated then written", true, How::in_two_parts, false, false},
        {"truncated then written, looked at between", true, How::in_two_parts, true, false},
        {"a temporary renamed in", false, How::renamed_in, false, false},
        {"a broken file", false, How::in_two_parts, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatchedController w;
        Controller& c = w.c;
        if (row.existed) c.write_overrides("{\"version\": 1, \"displays\": []}\n");
        ASSERT_NO_FATAL_FAILURE(w.start());
        const std::string whole = row.broken ? kOverrides.substr(0, kOverrides.size() - 3) : kOverrides;
        const std::string first = whole.substr(0, 20), rest = whole.substr(20);
        if (row.how == How::renamed_in) {
            const std::string temporary = platform::join_path(c.dir.file("ORVO"), ".display-overrides-v1.1.0.tmp");
            orvo::testing::write_file(temporary, whole);
            w.for_ms(100);
            std::filesystem::rename(temporary, c.overrides_path());
        } else {
            std::FILE* file = std::fopen(c.overrides_path().c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs(first.c_str(), file);
            std::fflush(file);
            w.for_ms(150);
            if (row.look_between) take_in_file_changes(*c.ctx);
            w.for_ms(50);
            std::fputs(rest.c_str(), file);
            std::fclose(file);
        }
        w.for_ms(400);
        c.timers.advance(std::chrono::seconds(1));
        if (row.broken) {
            EXPECT_NE(c.window->last_error_text().find("display-overrides-v1.json is invalid"), std::string::npos)
                << c.window->last_error_text();
            EXPECT_EQ(warnings_about(c.overrides_path()), 1);
            continue;
        }
        EXPECT_EQ(c.window->last_error_text(), "");
        EXPECT_EQ(c.window->notice_text(), "");
        EXPECT_EQ(warnings_about(c.overrides_path()), 0);
        EXPECT_TRUE(overrides_taken_in(c));
    }
}

using testing::ScriptedClock;

// An editor that moves config-v2.json away and writes the new one a moment
// later, with no lock: the window, told by its watch while the name is
// free, waits the second look's moment and takes in the new file as a
// change; the open sub-page and its typing stay. Only a file still gone
// then is a reset.
TEST(WholeFiles, AConfigMovedAwayAndWrittenAgainAMomentLaterIsNoReset) {
    config::StreamScreenConfig screen{2560, 1440, 27.0, 60000, {16, 9}, config::Rotation::Deg0};
    const std::string first = config_text({{0, config::GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt}});
    const std::string theirs = config_text({{0, config::GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt},
                                            mirror_group(1, B)});
    struct Case {
        const char* what;
        std::optional<int> written_after_ms;
    };
    for (const Case& k : {Case{"written again after 10 ms", 10}, Case{"after 149 ms", 149}, Case{"never", std::nullopt}}) {
        SCOPED_TRACE(k.what);
        Controller c;
        ScriptedClock clock;
        c.storage.save_lock_wait.clock = &clock;
        c.write_config(first);
        c.start();
        c.discover(testing::three_displays());
        c.window->invoke_open_streaming_screen_page();
        ASSERT_TRUE(c.window->show_streaming_screen_page());
        c.type(QuickAccessWindow::Property::stream_diagonal_text, std::string("41"));
        std::filesystem::rename(c.config_path(), c.config_path() + ".bak");
        if (k.written_after_ms) {
            clock.at = std::chrono::milliseconds(*k.written_after_ms);
            clock.then = [&] { c.write_config(theirs); };
        }
        take_in_file_changes(*c.ctx);
        c.timers.advance(std::chrono::milliseconds(0));
        const auto drafts = c.drafts();
        if (!k.written_after_ms) {
            EXPECT_GE(clock.now(), std::chrono::milliseconds(150));
            ASSERT_EQ(drafts.size(), 1u);
            EXPECT_FALSE(drafts[0].stream_only) << "a reset gives the default group";
            continue;
        }
        ASSERT_EQ(drafts.size(), 2u);
        EXPECT_EQ(drafts[1].target_id, B);
        EXPECT_TRUE(c.window->show_streaming_screen_page());
        EXPECT_EQ(c.window->stream_diagonal_text(), "41");
        EXPECT_EQ(c.window->status_detail().find("removed"), std::string::npos) << c.window->status_detail();
        EXPECT_EQ(c.config_text(), theirs);
    }
}

// config-v2.json found absent while another writer holds its save lock is
// looked at again once the lock is free: a replace brings it back (its
// groups are taken in, none is taken as removed), a reset leaves it gone.
TEST(WholeFiles, AConfigFoundAbsentUnderAnotherWritersLockIsLookedAtOnceItIsFree) {
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "replaced" : "reset");
        Controller c;
        c.storage.save_lock_wait.clock = nullptr;  // the writer lets go in real time
        c.write_config(config_text({mirror_group(0, A), mirror_group(1, B)}));
        c.start();
        c.discover(testing::three_displays());
        auto held = platform::default_file_system().try_lock(config::save_lock_path(c.config_path()));
        ASSERT_TRUE(held.ok());
        std::filesystem::remove(c.config_path());
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (back) c.write_config(config_text({mirror_group(0, std::nullopt), mirror_group(1, B)}));
            held->reset();
        });
        take_in_file_changes(*c.ctx);
        writer.join();
        const auto drafts = c.drafts();
        if (back) {
            ASSERT_EQ(drafts.size(), 2u);
            EXPECT_FALSE(drafts[0].target_id);
            EXPECT_EQ(drafts[1].target_id, B);
        } else {
            ASSERT_EQ(drafts.size(), 1u);
            EXPECT_FALSE(drafts[0].target_id);
        }
    }
}

// A file that does not parse is told only when it still does not a moment
// later; once it parses again, the notice and the last error its failure
// wrote end, unless something said since took their place.
TEST(WholeFiles, WhatABrokenFileToldEndsOnceItParses) {
    ASSERT_TRUE(testing::start_diagnostics());
    enum class Mended { before_the_second_look, after_it_was_told, after_another_notice };
    struct Row {
        const char* name;
        bool overrides;
        Mended mended;
    };
    const Row rows[] = {
        {"config, mended before the second look", false, Mended::before_the_second_look},
        {"config, mended after it was told", false, Mended::after_it_was_told},
        {"config, another notice between", false, Mended::after_another_notice},
        {"overrides, mended before the second look", true, Mended::before_the_second_look},
        {"overrides, mended after it was told", true, Mended::after_it_was_told},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Controller c;
        c.write_config(config_text({mirror_group(0, A), mirror_group(1, B)}));
        c.start();
        c.discover(testing::three_displays());
        const std::string path = row.overrides ? c.overrides_path() : c.config_path();
        const auto write = [&](const std::string& text) {
            row.overrides ? c.write_overrides(text) : c.write_config(text);
        };
        const std::string good = row.overrides ? kOverrides : config_text({mirror_group(0, C), mirror_group(1, B)});
        write("{\"version\": ");
        take_in_file_changes(*c.ctx);
        EXPECT_EQ(c.window->last_error_text(), "") << "told at the first look";
        if (row.mended != Mended::before_the_second_look) {
            c.timers.advance(std::chrono::milliseconds(250));
            EXPECT_NE(c.window->notice_text().find(path + " is invalid and was left unchanged"), std::string::npos)
                << c.window->notice_text();
            EXPECT_EQ(c.window->last_error_text(), c.window->notice_text());
        }
        if (row.mended == Mended::after_another_notice)
            show_notice(*c.window, c.state.notice_generation, c.timers, "Something else");
        write(good);
        take_in_file_changes(*c.ctx);
        c.timers.advance(std::chrono::milliseconds(250));
        EXPECT_EQ(c.window->notice_text(), row.mended == Mended::after_another_notice ? "Something else" : "");
        EXPECT_EQ(c.window->last_error_text(), "");
        EXPECT_EQ(warnings_about(path), row.mended == Mended::before_the_second_look ? 0 : 1);
        if (row.overrides) {
            EXPECT_TRUE(overrides_taken_in(c));
        } else {
            EXPECT_EQ(c.drafts().at(0).target_id, C);
        }
    }
}

}  // namespace
}  // namespace orvo::quick_access::whole_files_test
