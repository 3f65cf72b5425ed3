// Edits a save could not write: another writer held the save lock, the
// file could not be used, or its lock file could not be opened. They are
// written as soon as that ends, without another click; the notice that
// said they were not saved ends with them; and what is written is what
// the user chose, made again by the rules of a fresh pick on the file as
// it then is: never another field of the group as the session had it.
#include <gtest/gtest.h>

#include <filesystem>

#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::pending_edits_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::four_displays;
using testing::ref;
using testing::sizing_request;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C", D = "\\\\?\\DISPLAY#D";

std::optional<config::SizingRequest> sized(const std::string& reference, const std::string& target, std::uint32_t millihz) {
    return testing::four_displays_sizing(reference, target, millihz);
}

std::string text_of(std::vector<config::GroupConfig> groups) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = app.groups.empty() ? 0 : app.groups.front().id;
    return config::serialize_app_config(app).value() + "\n";
}

// Output 1 mirrors A from B at 144 Hz, Output 2 mirrors C.
std::string first_text() {
    return text_of({{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)},
                    {1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt}});
}

std::string lock_path(const Controller& c) { return platform::join_path(c.dir.file("ORVO"), ".config-v2.lock"); }

std::unique_ptr<platform::FileLock> hold_lock(const Controller& c) {
    auto held = platform::default_file_system().try_lock(lock_path(c));
    EXPECT_TRUE(held.ok());
    return held.ok() ? std::move(*held) : nullptr;
}

bool says_not_saved(const Controller& c) {
    return c.window->status_detail() == status_text::kChangesNotSaved ||
           c.window->notice_text().find("Couldn’t save mapping groups") != std::string::npos;
}

const config::GroupConfig* group_of(const config::AppConfig& app, std::uint32_t id) {
    for (const auto& g : app.groups)
        if (g.id == id) return &g;
    return nullptr;
}

// A save the lock kept out is written once the lock is free, with no
// click; and a later save that writes the edits ends the notice.
TEST(PendingEdits, KeptOutByTheLockIsWrittenOnceItIsFreeAndTheNoticeEnds) {
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "a card click after the release" : "nothing after the release");
        Controller c;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        auto held = hold_lock(c);
        c.pick_target(D);
        ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
        ASSERT_EQ(c.config_text(), first_text());
        // Still held: the tries say nothing new and write nothing.
        const std::string notice = c.window->notice_text();
        c.timers.advance(std::chrono::milliseconds(1500));
        EXPECT_EQ(c.config_text(), first_text());
        EXPECT_EQ(c.window->notice_text(), notice);
        held.reset();
        if (click) {
            c.window->invoke_select_mapping_group(1);
        } else {
            c.timers.advance(std::chrono::milliseconds(1000));
        }
        const config::AppConfig saved = c.saved_config();
        const auto* g = group_of(saved, 0);
        ASSERT_TRUE(g);
        ASSERT_TRUE(g->route.as_mirror());
        EXPECT_EQ(g->route.as_mirror()->target_id, D) << c.config_text();
        EXPECT_FALSE(says_not_saved(c)) << c.window->notice_text() << " · " << c.window->status_detail();
        EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
        // 13 s on, and after a card switch, still nothing of it; the
        // word that they were saved has had its turn too.
        c.timers.advance(std::chrono::milliseconds(13000));
        c.host.show();
        c.window->invoke_select_mapping_group(0);
        EXPECT_FALSE(says_not_saved(c)) << c.window->status_detail();
        EXPECT_NE(c.window->status_detail(), status_text::kHeldChangesSaved);
    }
}

// A Calculate the lock kept out changed nothing, so nothing was held for
// it: once the lock is free the line never says that changes were saved,
// and the refusal stands, as nothing stored what it refused.
TEST(PendingEdits, AnExplicitActionTheLockKeptOutIsNotSaidToBeSavedLater) {
    Controller c;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    auto held = hold_lock(c);
    c.window->invoke_calculate_virtual_geometry();
    ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(c.config_text(), first_text());
    EXPECT_TRUE(says_not_saved(c)) << c.window->status_detail();
    EXPECT_NE(c.window->status_detail(), status_text::kHeldChangesSaved);
}

// A card pick or an added group, refused while the file cannot be used,
// is written once another program makes it whole again, as a pick of a row
// is; the notice that said it was not saved ends with that write.
TEST(PendingEdits, ACardPickOrAGroupAddedWhileTheFileIsUnusableIsWrittenOnceItIsWhole) {
    for (const bool add : {false, true}) {
        SCOPED_TRACE(add ? "a group added" : "card 2 picked");
        Controller c;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        c.write_config("{\"version\": 2, \"groups\": [");
        if (add) {
            c.window->invoke_add_mapping_group();
        } else {
            c.window->invoke_select_mapping_group(1);
        }
        ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
        c.write_config(first_text());
        take_in_file_changes(*c.ctx);
        const config::AppConfig saved = c.saved_config();
        EXPECT_EQ(saved.groups.size(), add ? 3u : 2u) << c.config_text();
        EXPECT_EQ(saved.selected_group_id, add ? 2u : 1u) << c.config_text();
        EXPECT_FALSE(says_not_saved(c)) << c.window->status_detail();
        EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
    }
}

// The user's removal not saved yet, and another program's removal of the
// other group: the window never ends with no group, and shows the file.
TEST(PendingEdits, EachRemovingTheOthersGroupLeavesTheFilesGroup) {
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "kept out by the lock" : "kept out by an unusable file");
        Controller c;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        std::unique_ptr<platform::FileLock> held;
        if (lock) {
            held = hold_lock(c);
        } else {
            c.write_config("{\"version\": 2, \"groups\": [");
        }
        c.window->accept_user_value(Property::pending_remove_group_id, 0);
        c.window->invoke_confirm_remove_group(0);
        ASSERT_EQ(c.drafts().size(), 1u);
        const std::string theirs =
            text_of({{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)}});
        c.write_config(theirs);
        held.reset();
        take_in_file_changes(*c.ctx);
        c.timers.advance(std::chrono::milliseconds(1000));
        ASSERT_EQ(c.drafts().size(), 1u);
        EXPECT_EQ(c.drafts()[0].id, 0u);
        EXPECT_EQ(c.window->group_strip_titles().size(), 1u);
        EXPECT_TRUE(c.saved_config().groups == config::parse_app_config(theirs).value().groups) << c.config_text();
    }
}

// A lock file that cannot be opened keeps the edit out the same way, and
// it is written once the lock file can be opened again.
TEST(PendingEdits, KeptOutByALockFileThatCannotBeOpenedIsWrittenOnceItCan) {
    Controller c;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    std::filesystem::create_directory(lock_path(c));
    c.pick_target(D);
    ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
    c.timers.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(c.config_text(), first_text());
    std::filesystem::remove(lock_path(c));
    c.timers.advance(std::chrono::milliseconds(1000));
    const config::AppConfig saved = c.saved_config();
    const auto* g = group_of(saved, 0);
    ASSERT_TRUE(g && g->route.as_mirror());
    EXPECT_EQ(g->route.as_mirror()->target_id, D) << c.config_text();
    EXPECT_FALSE(says_not_saved(c));
}


enum class KeptOutBy { lock_held, unusable_file, lock_file_unopenable };
enum class Edit { target_pick, strategy_pick, manual_pick };
enum class FreedBy { nothing_else, their_refresh, their_reference, their_target, their_removal, reset };

const char* name_of(KeptOutBy k) {
    switch (k) {
        case KeptOutBy::lock_held: return "the lock held";
        case KeptOutBy::unusable_file: return "an unusable file";
        case KeptOutBy::lock_file_unopenable: return "a lock file that cannot be opened";
    }
    return "";
}
const char* name_of(Edit e) {
    switch (e) {
        case Edit::target_pick: return "target pick D";
        case Edit::strategy_pick: return "strategy pick Integer";
        case Edit::manual_pick: return "reference pick Manual";
    }
    return "";
}
const char* name_of(FreedBy f) {
    switch (f) {
        case FreedBy::nothing_else: return "freed with nothing else changed";
        case FreedBy::their_refresh: return "another program sets Output 1 to 60 Hz";
        case FreedBy::their_reference: return "another program sizes Output 1 from D";
        case FreedBy::their_target: return "another program moves Output 1 to B";
        case FreedBy::their_removal: return "another program removes Output 1";
        case FreedBy::reset: return "a reset";
    }
    return "";
}

// The file another program writes: empty for a reset.
std::string their_text(FreedBy f) {
    const config::GroupConfig second{1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt};
    switch (f) {
        case FreedBy::nothing_else: return first_text();
        case FreedBy::their_refresh:
            return text_of({{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 60000)}, second});
        case FreedBy::their_reference:
            return text_of({{0, config::GroupRouteConfig::mirror(A), ref(D), sized(D, A, 144000)}, second});
        case FreedBy::their_target:
            return text_of({{0, config::GroupRouteConfig::mirror(B), ref(D), sized(D, B, 144000)}, second});
        case FreedBy::their_removal: return text_of({second});
        case FreedBy::reset: return "";
    }
    return "";
}

void make_edit(Controller& c, Edit e) {
    switch (e) {
        case Edit::target_pick: c.pick_target(D); break;
        case Edit::strategy_pick:
            c.window->accept_user_value(Property::sizing_strategy_index,
                                        strategy_index_of(config::SizingStrategy::IntegerScale));
            c.window->invoke_sizing_strategy_selected();
            break;
        case Edit::manual_pick: c.pick_reference("manual"); break;
    }
}

// The kept-out edit is written once what kept it out ends, by the rules a
// fresh pick on the file as it then is follows: a session that saved the
// same pick, took the other program's change in and made the pick again
// stores the same groups.
TEST(PendingEdits, AHeldBackEditIsMadeAgainAsAFreshPickOnTheFileAsItThenIs) {
    for (const KeptOutBy kept : {KeptOutBy::lock_held, KeptOutBy::unusable_file, KeptOutBy::lock_file_unopenable}) {
        for (const Edit edit : {Edit::target_pick, Edit::strategy_pick, Edit::manual_pick}) {
            for (const FreedBy freed : {FreedBy::nothing_else, FreedBy::their_refresh, FreedBy::their_reference,
                                        FreedBy::their_target, FreedBy::their_removal, FreedBy::reset}) {
                SCOPED_TRACE(std::string(name_of(edit)) + ", kept out by " + name_of(kept) + ", then " +
                             name_of(freed));
                Controller c;
                c.write_config(first_text());
                c.start();
                c.discover(four_displays());
                std::unique_ptr<platform::FileLock> held;
                if (kept == KeptOutBy::lock_held) held = hold_lock(c);
                if (kept == KeptOutBy::lock_file_unopenable) std::filesystem::create_directory(lock_path(c));
                if (kept == KeptOutBy::unusable_file) c.write_config("{\"version\": 2, \"groups\": [");
                make_edit(c, edit);
                ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
                // The other program writes (under the lock it holds), then
                // lets go; the folder watch tells the window.
                const std::string theirs = their_text(freed);
                if (theirs.empty()) {
                    std::filesystem::remove(c.config_path());
                } else {
                    c.write_config(theirs);
                }
                held.reset();
                if (kept == KeptOutBy::lock_file_unopenable) std::filesystem::remove(lock_path(c));
                take_in_file_changes(*c.ctx);
                c.timers.advance(std::chrono::milliseconds(1000));

                EXPECT_FALSE(says_not_saved(c)) << c.window->notice_text() << " · " << c.window->status_detail();
                if (freed == FreedBy::their_removal || freed == FreedBy::reset) {
                    // The group went: the edit takes nothing, and the line says so.
                    EXPECT_EQ(c.window->status_detail(), status_text::removed_by_another_program(0));
                    EXPECT_EQ(std::filesystem::exists(c.config_path()), !theirs.empty());
                    if (!theirs.empty()) {
                        EXPECT_TRUE(c.saved_config().groups == config::parse_app_config(theirs).value().groups)
                            << c.config_text();
                    }
                    continue;
                }
                EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
                Controller live;
                live.write_config(first_text());
                live.start();
                live.discover(four_displays());
                make_edit(live, edit);
                live.write_config(theirs);
                take_in_file_changes(*live.ctx);
                make_edit(live, edit);
                EXPECT_TRUE(c.saved_config().groups == live.saved_config().groups)
                    << "held back:\n" << c.config_text() << "picked again:\n" << live.config_text();
            }
        }
    }
}

}  // namespace
}  // namespace orvo::quick_access::pending_edits_test
