// A pick is read once, as the user made it, and made on the group as the
// files hold it then, by the rules of a fresh pick: after another
// program's change that the window had not noticed yet, and when an edit
// held back is made again on the group as another program left it. The
// reference a target pick displaces, or gives back, follows the group, and
// the page shows what the drafts hold, never the rows it showed before.
#include <gtest/gtest.h>

#include <functional>

#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::made_again_test {
namespace {

using testing::Controller;
using testing::four_displays;
using testing::ref;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C", D = "\\\\?\\DISPLAY#D";

std::optional<config::SizingRequest> sized(const std::string& reference, const std::string& target,
                                           std::uint32_t millihz) {
    return testing::four_displays_sizing(reference, target, millihz);
}

std::string text_of(const config::AppConfig& app) { return config::serialize_app_config(app).value() + "\n"; }

// Output 1 mirrors A from B, Output 2 mirrors D from B; Output 1 shown.
config::AppConfig first_config() {
    config::AppConfig app;
    app.groups = {{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)},
                  {1, config::GroupRouteConfig::mirror(D), ref(B), sized(B, D, 144000)}};
    app.selected_group_id = 0;
    return app;
}

Controller& started(Controller& c, const std::string& text) {
    c.write_config(text);
    c.start();
    c.discover(four_displays());
    return c;
}

// The main page shows the shown group's draft: its target and reference
// rows, and its strategy when it has a sizing.
void expect_page_shows_drafts(const Controller& c) {
    const GroupDraft d = c.drafts().at(c.active());
    const QuickAccessWindow& w = *c.window;
    const auto row = target_choice_id(w, w.target_choice_index());
    if (d.stream_only) {
        EXPECT_EQ(row, std::optional<std::string>(std::string(kStreamOnlyChoiceId)));
    } else if (d.target_id) {  // without one, a first row stands in
        EXPECT_TRUE(same_display_id(row, d.target_id)) << row.value_or("none");
    }
    if (d.reference_source) {
        EXPECT_TRUE(same_reference(chosen_reference_source(w), d.reference_source));
    }
    if (d.sizing) {
        EXPECT_EQ(w.sizing_strategy_index(), strategy_index_of(d.sizing->strategy));
    }
}

// Output 1's target picked onto its own reference, B, after another
// program changed something else, not yet noticed: the pick is made as a
// window started on that file makes it (B displaced by A), the page shows
// it, and the next picks go on from there; a reference pick never makes
// the group its own reference.
TEST(MadeAgain, ATargetPickOntoTheReferenceAfterAnUnnoticedChangeIsMadeAsAFreshOne) {
    const std::vector<std::pair<const char*, std::function<void(Controller&, config::AppConfig&)>>> changes = {
        {"another group's refresh",
         [](Controller&, config::AppConfig& app) { app.groups[1].sizing = sized(B, D, 60000); }},
        {"a new group",
         [](Controller&, config::AppConfig& app) {
             app.groups.push_back({2, config::GroupRouteConfig::mirror(std::nullopt), std::nullopt, std::nullopt});
         }},
        {"a size in the overrides file",
         [](Controller& c, config::AppConfig&) {
             c.write_overrides("{\"version\":1,\"displays\":[{\"id\":\"\\\\\\\\?\\\\DISPLAY#C\",\"diagonal_inches\":24.0}]}\n");
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        Controller stale;
        started(stale, text_of(first_config()));
        config::AppConfig theirs = first_config();
        change(stale, theirs);
        stale.write_config(text_of(theirs));

        Controller fresh;
        if (orvo::testing::file_exists(stale.overrides_path()))
            fresh.write_overrides(orvo::testing::read_file(stale.overrides_path()));
        started(fresh, text_of(theirs));

        const std::vector<std::pair<const char*, std::function<void(Controller&)>>> picks = {
            {"target B", [](Controller& c) { c.pick_target(B); }},
            {"reference D", [](Controller& c) { c.pick_reference(D); }},
            {"target A", [](Controller& c) { c.pick_target(A); }},
            {"target C", [](Controller& c) { c.pick_target(C); }},
        };
        for (const auto& [pick, make] : picks) {
            SCOPED_TRACE(pick);
            make(stale);
            make(fresh);
            EXPECT_EQ(stale.config_text(), fresh.config_text());
            EXPECT_EQ(stale.window->status_detail().find("by another program"), std::string::npos)
                << stale.window->status_detail();
            expect_page_shows_drafts(stale);
            const config::GroupConfig g = stale.saved_config().groups.at(0);
            const auto* reference = g.reference_source ? g.reference_source->as_display() : nullptr;
            EXPECT_FALSE(reference && same_display_id(g.route.as_mirror()->target_id, reference->display_id))
                << "Output 1 is its own reference";
        }
        // B was displaced by A on B; D picked since, C takes D.
        const config::GroupConfig g = stale.saved_config().groups.at(0);
        EXPECT_EQ(g.route, config::GroupRouteConfig::mirror(C));
        EXPECT_EQ(g.reference_source, ref(D));
    }
}

std::unique_ptr<platform::FileLock> hold_lock(const Controller& c) {
    auto held = platform::default_file_system().try_lock(platform::join_path(c.dir.file("ORVO"), ".config-v2.lock"));
    EXPECT_TRUE(held.ok());
    return held.ok() ? std::move(*held) : nullptr;
}

// Output 1's reference B displaced by a pick of target B; then, kept out
// by the lock, a pick of target C, which gives B back. Another program
// changes Output 1's refresh meanwhile: the pick made again gives B back
// as the fresh pick did.
TEST(MadeAgain, AHeldTargetPickMadeAgainGivesBackTheDisplacedReference) {
    Controller c;
    started(c, text_of(first_config()));
    c.pick_target(B);
    ASSERT_EQ(c.saved_config().groups.at(0).reference_source, ref(A));
    auto held = hold_lock(c);
    c.pick_target(C);
    ASSERT_EQ(c.drafts().at(0).reference_source, ref(B));
    ASSERT_EQ(c.window->status_detail(), status_text::kChangesNotSaved);

    config::AppConfig theirs = c.saved_config();
    theirs.groups.at(0).sizing = sized(A, B, 60000);
    c.write_config(text_of(theirs));
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));

    const config::GroupConfig g = c.saved_config().groups.at(0);
    EXPECT_EQ(g.route, config::GroupRouteConfig::mirror(C));
    EXPECT_EQ(g.reference_source, ref(B));
    EXPECT_EQ(c.window->status_detail(), status_text::kHeldChangesSaved);
    expect_page_shows_drafts(c);
}

// A reference pick held back, made again after another program made that
// display the group's target: the group is never its own reference, and
// the page shows what the drafts hold.
TEST(MadeAgain, AHeldReferencePickNeverMakesTheGroupItsOwnReference) {
    Controller c;
    started(c, text_of(first_config()));
    auto held = hold_lock(c);
    c.pick_reference(C);
    ASSERT_EQ(c.drafts().at(0).reference_source, ref(C));
    config::AppConfig theirs = first_config();
    theirs.groups.at(0).route = config::GroupRouteConfig::mirror(C);
    theirs.groups.at(0).sizing.reset();
    c.write_config(text_of(theirs));
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1000));
    take_in_file_changes(*c.ctx);
    EXPECT_EQ(c.window->status_detail(), status_text::held_pick_dropped(0, "reference"));
    for (const auto& d : c.drafts()) {
        const auto* reference = d.reference_source ? d.reference_source->as_display() : nullptr;
        EXPECT_FALSE(reference && !d.stream_only && same_display_id(d.target_id, reference->display_id))
            << "Output " << d.id + 1 << " is its own reference";
    }
    const config::GroupConfig g = c.saved_config().groups.at(0);
    EXPECT_EQ(g.route, config::GroupRouteConfig::mirror(C));
    EXPECT_NE(g.reference_source, ref(C));
    expect_page_shows_drafts(c);
}

// A held pick that another program's change of its group made impossible
// is dropped, and the line names it: never "saved", and the page no longer
// shows it. Held by the lock or while the file could not be used.
TEST(MadeAgain, AHeldPickMadeImpossibleIsDroppedAndSaidSo) {
    const int integer = strategy_index_of(config::SizingStrategy::IntegerScale);
    const int stored = strategy_index_of(first_config().groups.at(0).sizing->strategy);
    struct Case {
        const char* what;
        std::function<void(Controller&)> pick;
        std::function<void(config::GroupConfig&)> theirs;
        const char* word;
    };
    const std::vector<Case> cases = {
        {"a reference pick onto what became the target", [](Controller& c) { c.pick_reference(C); },
         [](config::GroupConfig& g) {
             g.route = config::GroupRouteConfig::mirror(C);
             g.sizing.reset();
         },
         "reference"},
        {"a strategy pick on a group whose target was cleared",
         [&](Controller& c) {
             ASSERT_TRUE(c.window->accept_user_value(QuickAccessWindow::Property::sizing_strategy_index, integer));
             c.window->invoke_sizing_strategy_selected();
         },
         [](config::GroupConfig& g) {
             g.route = config::GroupRouteConfig::mirror(std::nullopt);
             g.sizing.reset();
         },
         "strategy"},
        // The console's clear-target leaves the sizing: the strategy it
        // holds is the one picked, yet no sizing runs to hold it.
        {"the stored strategy picked on a group whose target was cleared, its sizing left",
         [&](Controller& c) {
             ASSERT_TRUE(c.window->accept_user_value(QuickAccessWindow::Property::sizing_strategy_index, stored));
             c.window->invoke_sizing_strategy_selected();
         },
         [](config::GroupConfig& g) { g.route = config::GroupRouteConfig::mirror(std::nullopt); }, "strategy"},
    };
    for (const bool lock : {true, false})
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            SCOPED_TRACE(lock ? "held by the lock" : "held while the file was cut short");
            Controller c;
            started(c, text_of(first_config()));
            std::unique_ptr<platform::FileLock> held;
            if (lock) {
                held = hold_lock(c);
            } else {
                c.write_config("{\"version\": 2, \"groups\": [");
                take_in_file_changes(*c.ctx);
            }
            k.pick(c);
            if (lock) ASSERT_EQ(c.window->status_detail(), status_text::kChangesNotSaved);
            ASSERT_FALSE(c.drafts().at(0).unsaved_edits.empty());
            config::AppConfig theirs = first_config();
            k.theirs(theirs.groups.at(0));
            c.write_config(text_of(theirs));
            held.reset();
            if (lock)
                c.timers.advance(std::chrono::milliseconds(1000));
            else
                take_in_file_changes(*c.ctx);
            EXPECT_EQ(c.saved_config().groups, theirs.groups) << c.config_text();
            EXPECT_EQ(c.window->status_detail(), status_text::held_pick_dropped(0, k.word));
            EXPECT_TRUE(c.drafts().at(0).unsaved_edits.empty());
            EXPECT_NE(c.window->sizing_strategy_index(), integer) << "the drop-down shows the dropped pick";
            expect_page_shows_drafts(c);
        }
}

// A Calculate the lock kept out is no held edit: the retry writes nothing
// of it, and its notice stands until the user acts again.
TEST(MadeAgain, ACalculateKeptOutByTheLockIsNotSaidSavedByARetryThatWritesNothing) {
    config::AppConfig app = first_config();
    app.groups.at(0).sizing.reset();
    Controller c;
    started(c, text_of(app));
    auto held = hold_lock(c);
    c.window->invoke_calculate_virtual_geometry();
    ASSERT_EQ(c.window->status_detail(), status_text::kChangesNotSaved);
    held.reset();
    c.timers.advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(c.saved_config().groups.at(0).sizing);
    EXPECT_EQ(c.window->status_detail(), status_text::kChangesNotSaved);
    EXPECT_NE(c.window->notice_text(), "");
    c.window->invoke_calculate_virtual_geometry();
    EXPECT_TRUE(c.saved_config().groups.at(0).sizing);
    EXPECT_NE(c.window->status_detail(), status_text::kChangesNotSaved);
}

}  // namespace
}  // namespace orvo::quick_access::made_again_test
