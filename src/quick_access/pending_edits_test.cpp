// Edits a save could not write: another writer held the save lock, the
// file could not be used, or its lock file could not be opened. They are
// written as soon as that ends, without another click; the notice that
// said they were not saved ends with them; and what is written is what
// the user chose, made again by the rules of a fresh pick on the file as
// it then is: never another field of the group as the session had it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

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

// A hand-made stream-only group: 2560 × 1440 at 90 Hz, sized from B.
config::GroupConfig hand_made(std::uint32_t id) {
    const config::StreamScreenConfig screen{2560, 1440, 27.0, 90000, {16, 9}, config::Rotation::Deg0};
    auto sizing = sizing_request(testing::four_displays_geometry(B), testing::stream_geometry(screen), 90000);
    EXPECT_TRUE(config::calculate_virtual_mode(sizing));
    return {id, config::GroupRouteConfig::stream_only(screen), ref(B), sizing};
}

// A group added while the file cannot be used had its id given against
// the last file the session could read (or against the defaults shown for
// one it never could). The mended file may hold a group of that id: that
// group is the file's, and so is every other group it brings, also the one
// of the id the defaults shown stood for, removed or not.
TEST(PendingEdits, AGroupAddedWhileTheFileIsUnusableKeepsEveryGroupOfTheMendedFile) {
    struct Row {
        const char* name;
        bool started_unusable;
        int adds;
        bool remove_first_card;
    };
    const Row rows[] = {
        {"started on an unusable file, one group added", true, 1, false},
        {"started on an unusable file, one group added and the card shown for the file removed", true, 1, true},
        {"a good file made unusable, one group added", false, 1, false},
        {"a good file made unusable, two groups added", false, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Controller c;
        const std::string broken = "{\"version\": 2, \"groups\": [";
        c.write_config(row.started_unusable ? broken : first_text());
        c.start();
        c.discover(four_displays());
        if (!row.started_unusable) c.write_config(broken);
        std::vector<std::uint32_t> given;
        for (int i = 0; i < row.adds; ++i) {
            c.window->invoke_add_mapping_group();
            given.push_back(c.drafts().back().id);
        }
        if (row.remove_first_card) {
            const auto first = static_cast<std::int32_t>(c.window->page_marks().strip_ids.at(0));
            c.window->accept_user_value(Property::pending_remove_group_id, first);
            c.window->invoke_confirm_remove_group(first);
        }
        ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
        // The mended file: its own groups, one of each id the session gave.
        std::vector<config::GroupConfig> mended = {
            {0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)}};
        if (!row.started_unusable) mended.push_back({1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt});
        for (const std::uint32_t id : given) mended.push_back(hand_made(id));
        c.write_config(text_of(mended));
        take_in_file_changes(*c.ctx);

        const config::AppConfig saved = c.saved_config();
        for (const auto& theirs : mended) {
            const auto* kept = group_of(saved, theirs.id);
            ASSERT_TRUE(kept) << "Output " << theirs.id + 1 << " went:\n" << c.config_text();
            EXPECT_TRUE(*kept == theirs) << "Output " << theirs.id + 1 << " changed:\n" << c.config_text();
        }
        // The added groups are there too, under ids the file left free,
        // the last one selected as the add made it.
        ASSERT_EQ(saved.groups.size(), mended.size() + given.size()) << c.config_text();
        for (std::size_t i = mended.size(); i < saved.groups.size(); ++i) {
            EXPECT_TRUE(saved.groups[i].route.as_mirror()) << c.config_text();
            EXPECT_FALSE(saved.groups[i].sizing) << c.config_text();
        }
        EXPECT_EQ(saved.selected_group_id, saved.groups.back().id) << c.config_text();
        std::vector<std::uint32_t> draft_ids, saved_ids;
        for (const auto& d : c.drafts()) draft_ids.push_back(d.id);
        for (const auto& g : saved.groups) saved_ids.push_back(g.id);
        EXPECT_EQ(draft_ids, saved_ids);
        EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
    }
}

// A card that showed the session's added group still names it once the
// mended file, taken in by the click, gave it another id: the click never
// lands on the file's group of the id the card had.
TEST(PendingEdits, ACardOfAnAddedGroupNamesItAfterTheMendedFileGaveItAnotherId) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "the card's remove" : "a pick of the card");
        Controller c;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        c.write_config("{\"version\": 2, \"groups\": [");
        c.window->invoke_add_mapping_group();
        if (!remove) c.window->invoke_select_mapping_group(0);
        ASSERT_EQ(c.window->page_marks().strip_ids, (std::vector<std::uint32_t>{0, 1, 2}));
        // Written whole with a group 2 of its own; the click looks first.
        std::vector<config::GroupConfig> mended = {
            {0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)},
            {1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt}, hand_made(2)};
        c.write_config(text_of(mended));
        if (remove) {
            c.window->accept_user_value(Property::pending_remove_group_id, 2);
            c.window->invoke_confirm_remove_group(2);
            EXPECT_TRUE(c.saved_config().groups == mended) << c.config_text();
            continue;
        }
        c.window->invoke_select_mapping_group(2);
        const std::vector<GroupDraft> drafts = c.drafts();
        ASSERT_LT(c.active(), drafts.size());
        const GroupDraft& shown = drafts[c.active()];
        EXPECT_EQ(shown.id, 3u);
        EXPECT_FALSE(shown.stream_only);
        EXPECT_EQ(c.saved_config().selected_group_id, 3u) << c.config_text();
    }
}

// With no id left in the mended file, the group added is not added, and
// the line says so; the file is left as it came.
TEST(PendingEdits, AGroupAddedWhileTheFileIsUnusableIsNotAddedToAFileOfEightGroups) {
    Controller c;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    c.write_config("{\"version\": 2, \"groups\": [");
    c.window->invoke_add_mapping_group();
    ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
    std::vector<config::GroupConfig> full;
    for (std::uint32_t id = 0; id < 8; ++id) full.push_back(hand_made(id));
    c.write_config(text_of(full));
    take_in_file_changes(*c.ctx);
    EXPECT_TRUE(c.config_text() == text_of(full)) << "the file was written";
    EXPECT_EQ(c.drafts().size(), 8u);
    EXPECT_FALSE(says_not_saved(c)) << c.window->notice_text();
    EXPECT_EQ(c.window->status_detail(), status_text::not_added_file_full(2));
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


// Another program holding config-v2.json open refuses the save's replace
// with a sharing violation: the edit is held as for the lock, the retry
// writes it once the handle is gone, and an exit meanwhile waits for it as
// a save waits for the lock.
TEST(PendingEdits, ASaveRefusedByAnOpenHandleIsHeldAndWrittenOnceItIsGone) {
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "the exit while the handle is held" : "the retry");
        Controller c;
        platform::FaultyFileSystem faulty(platform::default_file_system());
        c.storage.files = &faulty;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        const auto hold_open = [&] {
            for (const char* call : {"replace_file", "move_replace", "check_replaceable"})
                faulty.faults().fail_always(call, platform::win32::kSharingViolation);
        };
        const auto let_go = [&] {
            for (const char* call : {"replace_file", "move_replace", "check_replaceable"}) faulty.faults().clear(call);
        };
        hold_open();
        c.pick_target(D);
        ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
        ASSERT_EQ(c.config_text(), first_text());
        const std::string notice = c.window->notice_text();
        const std::string error = c.window->last_error_text();
        // The tries while it is held say nothing new, and write no
        // temporary file in the folder the window watches.
        faulty.faults().clear_calls();
        c.timers.advance(std::chrono::milliseconds(1500));
        EXPECT_GE(faulty.faults().count("check_replaceable"), 2u);
        EXPECT_EQ(faulty.faults().count("create_new"), 0u);
        EXPECT_EQ(c.config_text(), first_text());
        EXPECT_TRUE(says_not_saved(c));
        EXPECT_EQ(c.window->notice_text(), notice);
        EXPECT_EQ(c.window->last_error_text(), error);
        if (exit) {
            // Let go one second into the exit's wait.
            struct LetGoClock final : platform::Clock {
                std::function<void()> let_go;
                std::chrono::nanoseconds t{0};
                std::chrono::nanoseconds now() override { return t; }
                void sleep_for(std::chrono::nanoseconds d) override {
                    t += d;
                    if (let_go && t >= std::chrono::seconds(1)) std::exchange(let_go, nullptr)();
                }
                std::uint64_t system_filetime() override { return 0; }
            } clock;
            clock.let_go = let_go;
            c.storage.save_lock_wait.clock = &clock;
            EXPECT_TRUE(testing::exit_ui(c)) << c.window->last_error_text();
        } else {
            let_go();
            c.timers.advance(std::chrono::milliseconds(1000));
            EXPECT_FALSE(says_not_saved(c)) << c.window->notice_text() << " · " << c.window->status_detail();
            EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
        }
        const config::AppConfig saved = c.saved_config();
        const auto* g = group_of(saved, 0);
        ASSERT_TRUE(g && g->route.as_mirror());
        EXPECT_EQ(g->route.as_mirror()->target_id, D) << c.config_text();
    }
}

// Once a save is kept out, the edits after it join the held ones at once:
// only the first waits out the lock, and the retry writes the last of them.
TEST(PendingEdits, EditsAfterAKeptOutSaveJoinItWithoutWaitingAgain) {
    Controller c;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    auto held = hold_lock(c);
    c.pick_target(D);
    ASSERT_TRUE(says_not_saved(c));
    const auto waited = c.lock_clock.now();
    EXPECT_GE(waited, std::chrono::milliseconds(config::kSaveLockWaitMs)) << "the first save waits in full";
    for (const std::string& target : {B, D, B, D, B}) {
        c.pick_target(target);
        EXPECT_TRUE(says_not_saved(c));
    }
    EXPECT_LT(c.lock_clock.now() - waited, std::chrono::milliseconds(50)) << "the later edits waited again";
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));
    const config::AppConfig saved = c.saved_config();
    const auto* g = group_of(saved, 0);
    ASSERT_TRUE(g && g->route.as_mirror());
    EXPECT_EQ(g->route.as_mirror()->target_id, B) << c.config_text();
}

// The retry looks at the lock without taking it (taking it writes in the
// watched folder and wakes the window's own watch), and ends once it wrote.
TEST(PendingEdits, TheRetryOnlyLooksAtTheLockAndEndsOnceItWrote) {
    Controller c;
    platform::FaultyFileSystem faulty(platform::default_file_system());
    c.storage.files = &faulty;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    auto held = hold_lock(c);
    c.pick_target(D);
    ASSERT_TRUE(says_not_saved(c));
    faulty.faults().clear_calls();
    c.timers.advance(std::chrono::milliseconds(5000));
    EXPECT_GE(faulty.faults().count("lock_taken"), 5u);
    EXPECT_EQ(faulty.faults().count("try_lock"), 0u) << "a try took the lock while another writer held it";
    held.reset();
    c.timers.advance(std::chrono::milliseconds(500));
    const config::AppConfig saved = c.saved_config();
    ASSERT_TRUE(group_of(saved, 0) && group_of(saved, 0)->route.as_mirror());
    ASSERT_EQ(group_of(saved, 0)->route.as_mirror()->target_id, D);
    faulty.faults().clear_calls();
    c.timers.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(faulty.faults().calls(), std::vector<std::string>{}) << "the retry went on after it wrote";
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

// A strategy pick on a group that holds no reference takes the reference
// row the page shows for it; made again after another program changed
// only another group, it takes the row the page shows for it then, and is
// written, not dropped.
TEST(PendingEdits, AHeldStrategyPickOnAGroupWithoutAReferenceOutlivesAChangeOfAnotherGroup) {
    // Output 2 mirrors D, with no reference or sizing of its own.
    const config::GroupConfig second{1, config::GroupRouteConfig::mirror(D), std::nullopt, std::nullopt};
    const std::string mine = text_of({{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)}, second});
    const std::string theirs = text_of({{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 60000)}, second});
    const auto second_selected = [&](Controller& c, const std::string& text) {
        c.write_config(text);
        c.start();
        c.discover(four_displays());
        c.window->invoke_select_mapping_group(1);
        ASSERT_EQ(c.active(), 1u);
    };
    Controller c;
    second_selected(c, mine);
    auto held = hold_lock(c);
    make_edit(c, Edit::strategy_pick);
    ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
    c.write_config(theirs);
    held.reset();
    take_in_file_changes(*c.ctx);
    c.timers.advance(std::chrono::milliseconds(1000));

    EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
    const config::AppConfig stored = c.saved_config();
    const config::GroupConfig* saved = group_of(stored, 1);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(saved->sizing) << c.config_text();
    EXPECT_EQ(saved->sizing->strategy, config::SizingStrategy::IntegerScale);

    // The same pick made on the file as the other program left it.
    Controller live;
    second_selected(live, theirs);
    make_edit(live, Edit::strategy_pick);
    EXPECT_TRUE(c.saved_config().groups == live.saved_config().groups)
        << "held back:\n" << c.config_text() << "picked live:\n" << live.config_text();
}

// The retry of a save the lock kept out takes the files in before it
// writes, with no look of the watch in between: a group another program
// removed meanwhile stays removed, the user's edit of it with it.
TEST(PendingEdits, TheRetryTakesTheFilesInBeforeItWrites) {
    for (const bool lock_file : {false, true}) {
        SCOPED_TRACE(lock_file ? "a lock file that cannot be opened" : "the lock held");
        Controller c;
        c.write_config(first_text());
        c.start();
        c.discover(four_displays());
        std::unique_ptr<platform::FileLock> held;
        if (lock_file) {
            std::filesystem::create_directory(lock_path(c));
        } else {
            held = hold_lock(c);
        }
        c.pick_target(D);
        ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
        const std::string theirs = their_text(FreedBy::their_removal);
        c.write_config(theirs);
        held.reset();
        if (lock_file) std::filesystem::remove(lock_path(c));
        c.timers.advance(std::chrono::milliseconds(1000));
        EXPECT_EQ(c.config_text(), theirs);
        EXPECT_EQ(c.window->status_detail(), status_text::removed_by_another_program(0));
    }
}

// Held edits stay held across every take-in until a save writes them:
// another program's second change of the group is made under the user's
// pick as the first was.
TEST(PendingEdits, HeldEditsOutliveEachTakeInUntilWritten) {
    Controller c;
    c.write_config(first_text());
    c.start();
    c.discover(four_displays());
    auto held = hold_lock(c);
    make_edit(c, Edit::strategy_pick);
    ASSERT_TRUE(says_not_saved(c)) << c.window->status_detail();
    c.write_config(their_text(FreedBy::their_refresh));
    take_in_file_changes(*c.ctx);
    const config::GroupConfig second{1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt};
    c.write_config(text_of({{0, config::GroupRouteConfig::mirror(A), ref(D), sized(D, A, 60000)}, second}));
    take_in_file_changes(*c.ctx);
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));
    const config::AppConfig saved = c.saved_config();
    const auto* g = group_of(saved, 0);
    ASSERT_TRUE(g && g->sizing) << c.config_text();
    EXPECT_EQ(g->reference_source, ref(D)) << c.config_text();
    EXPECT_EQ(g->sizing->preferred_refresh_millihz, 60000u) << c.config_text();
    EXPECT_EQ(g->sizing->strategy, config::SizingStrategy::IntegerScale) << c.config_text();
    EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
}

}  // namespace
}  // namespace orvo::quick_access::pending_edits_test
