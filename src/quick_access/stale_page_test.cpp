// An action made on a page that another program's change, not yet
// noticed, made stale: the action names its group by id and what the user
// chose by id. It is held back only when the change touched the group it
// names; otherwise it is applied to the groups as the file now holds them,
// exactly as a window started fresh on that file would apply it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::stale_page_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::four_displays;
using testing::listed_geometry;
using testing::ref;
using testing::sizing_request;
using testing::stream_geometry;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C", D = "\\\\?\\DISPLAY#D";
const config::StreamScreenConfig kScreen27{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};

config::SizingRequest sized(const std::string& reference, const std::string& target, std::uint32_t millihz) {
    return testing::four_displays_sizing(reference, target, millihz);
}

// Output 1 mirrors A from B, Output 2 mirrors B from A, Output 3 (the card
// shown) mirrors D from A, Output 4 streams a 27 in screen from B.
config::AppConfig first_config() {
    config::AppConfig app;
    app.groups = {{0, config::GroupRouteConfig::mirror(A), ref(B), sized(B, A, 144000)},
                  {1, config::GroupRouteConfig::mirror(B), ref(A), sized(A, B, 144000)},
                  {2, config::GroupRouteConfig::mirror(D), ref(A), sized(A, D, 144000)},
                  {3, config::GroupRouteConfig::stream_only(kScreen27), ref(B),
                   sizing_request(testing::four_displays_geometry(B), stream_geometry(kScreen27), 60000)}};
    app.selected_group_id = 2;
    return app;
}

std::string text_of(const config::AppConfig& app) { return config::serialize_app_config(app).value() + "\n"; }

enum class Change {
    none,
    shown_route,
    other_route,
    other_refresh,
    removed_before,
    removed_after,
    added,
    overrides_size,
    reset,
};
enum class Action { target_pick, reference_pick, strategy_pick, calculate, start, remove_card_2, pick_card_2 };

const char* name_of(Change c) {
    switch (c) {
        case Change::none: return "no change";
        case Change::shown_route: return "the shown group's route";
        case Change::other_route: return "another group's route";
        case Change::other_refresh: return "another group's refresh";
        case Change::removed_before: return "a group before the shown one removed";
        case Change::removed_after: return "a group after the shown one removed";
        case Change::added: return "a group added";
        case Change::overrides_size: return "a size in the overrides file";
        case Change::reset: return "a reset";
    }
    return "";
}

const char* name_of(Action a) {
    switch (a) {
        case Action::target_pick: return "target pick";
        case Action::reference_pick: return "reference pick";
        case Action::strategy_pick: return "strategy pick";
        case Action::calculate: return "Calculate";
        case Action::start: return "Start";
        case Action::remove_card_2: return "remove card 2";
        case Action::pick_card_2: return "card pick 2";
    }
    return "";
}

config::GroupConfig* group_of(config::AppConfig& app, std::uint32_t id) {
    auto found = std::find_if(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == id; });
    return found == app.groups.end() ? nullptr : &*found;
}

// Writes the other program's change; returns whether it touched the shown
// group (Output 3) and whether that group is gone.
struct Written {
    bool shown_changed = false;
    bool shown_removed = false;
};
Written make_change(Controller& c, Change change) {
    config::AppConfig app = first_config();
    Written w;
    switch (change) {
        case Change::none: break;
        case Change::shown_route:
            group_of(app, 2)->route = config::GroupRouteConfig::mirror(C);
            group_of(app, 2)->sizing.reset();
            w.shown_changed = true;
            break;
        case Change::other_route:
            group_of(app, 0)->route = config::GroupRouteConfig::mirror(C);
            group_of(app, 0)->sizing.reset();
            break;
        case Change::other_refresh:
            group_of(app, 1)->sizing = sized(A, B, 60000);
            break;
        case Change::removed_before: app.groups.erase(app.groups.begin()); break;
        case Change::removed_after: app.groups.pop_back(); break;
        case Change::added:
            app.groups.push_back({4, config::GroupRouteConfig::stream_only(kScreen27), std::nullopt, std::nullopt});
            break;
        case Change::overrides_size:
            c.write_overrides("{\"version\":1,\"displays\":[{\"id\":\"\\\\\\\\?\\\\DISPLAY#C\",\"diagonal_inches\":24.0}]}\n");
            return w;
        case Change::reset:
            std::filesystem::remove(c.config_path());
            w.shown_changed = w.shown_removed = true;
            return w;
    }
    c.write_config(text_of(app));
    return w;
}

// The card of a group, as the strip shows it now.
std::optional<std::int32_t> card_of(const Controller& c, std::uint32_t id) {
    const auto drafts = c.drafts();
    const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
    if (found == drafts.end()) return std::nullopt;
    return static_cast<std::int32_t>(found - drafts.begin());
}

// The user's action, on what the window shows. `card_2_id` is the group the
// user saw as card 2.
void act(Controller& c, Action action) {
    switch (action) {
        case Action::target_pick: c.pick_target(C); break;
        case Action::reference_pick: c.pick_reference(B); break;
        case Action::strategy_pick:
            c.window->accept_user_value(Property::sizing_strategy_index,
                                        strategy_index_of(config::SizingStrategy::IntegerScale));
            c.window->invoke_sizing_strategy_selected();
            break;
        case Action::calculate: c.window->invoke_calculate_virtual_geometry(); break;
        case Action::start: c.window->invoke_start_mapping(); break;
        case Action::remove_card_2:
            c.window->accept_user_value(Property::pending_remove_group_id, 1);
            c.window->invoke_confirm_remove_group(1);
            break;
        case Action::pick_card_2: c.window->invoke_select_mapping_group(1); break;
    }
}

// The same action by a window started on the file as the other program
// left it: the group the user meant (Output 3, or Output 2 for card 2)
// named by its id.
void act_fresh(Controller& c, Action action) {
    if (action == Action::remove_card_2 || action == Action::pick_card_2) {
        const auto card = card_of(c, 1);
        if (!card) return;  // gone: nothing to remove or show
        if (action == Action::pick_card_2) {
            c.window->invoke_select_mapping_group(*card);
        } else {
            c.window->accept_user_value(Property::pending_remove_group_id, 1);
            c.window->invoke_confirm_remove_group(1);
        }
        return;
    }
    act(c, action);
}

std::optional<UiJob::Start> last_start(const Controller& c) {
    for (auto job = c.jobs->jobs.rbegin(); job != c.jobs->jobs.rend(); ++job)
        if (const auto* start = std::get_if<UiJob::Start>(&job->value)) return *start;
    return std::nullopt;
}

std::vector<std::uint32_t> ids_of(const config::AppConfig& app) {
    std::vector<std::uint32_t> ids;
    for (const auto& g : app.groups) ids.push_back(g.id);
    return ids;
}

TEST(StalePage, AnActionNamesItsGroupAndIsHeldBackOnlyForAChangeOfThatGroup) {
    const Change changes[] = {Change::none,           Change::shown_route,   Change::other_route,
                              Change::other_refresh,  Change::removed_before, Change::removed_after,
                              Change::added,          Change::overrides_size, Change::reset};
    const Action actions[] = {Action::target_pick, Action::reference_pick, Action::strategy_pick, Action::calculate,
                              Action::start,       Action::remove_card_2,  Action::pick_card_2};
    for (const Change change : changes) {
        for (const Action action : actions) {
            SCOPED_TRACE(std::string(name_of(action)) + " after " + name_of(change) + ", not yet noticed");
            // The window as the user sees it: four cards, Output 3 shown.
            Controller stale;
            stale.write_config(text_of(first_config()));
            stale.start();
            stale.discover(four_displays());
            ASSERT_EQ(stale.active(), 2u);
            const Written w = make_change(stale, change);
            const std::string theirs = std::filesystem::exists(stale.config_path()) ? stale.config_text() : "";
            act(stale, action);

            const bool names_card_2 = action == Action::remove_card_2 || action == Action::pick_card_2;
            // The display picked became Output 1's target.
            const bool taken = action == Action::target_pick && change == Change::other_route;
            const bool held_back = !names_card_2 && (w.shown_changed || taken);
            if (held_back) {
                // Not applied: the file is the other program's, and the
                // line says which group changed.
                if (!theirs.empty()) {
                    EXPECT_EQ(stale.config_text(), theirs);
                }
                EXPECT_EQ(stale.window->status_detail(), w.shown_removed ? status_text::removed_by_another_program(2)
                                                         : status_text::changed_by_another_program(taken ? 0 : 2));
                if (action == Action::start) {
                    EXPECT_FALSE(last_start(stale)) << "a Start held back sent groups";
                }
                continue;
            }

            // Applied as a fresh window applies it to the file as it is.
            Controller fresh;
            if (!theirs.empty()) fresh.write_config(theirs);
            if (change == Change::overrides_size) fresh.write_overrides(orvo::testing::read_file(stale.overrides_path()));
            fresh.start();
            fresh.discover(four_displays());
            if (!names_card_2) {
                const auto card = card_of(fresh, 2);
                ASSERT_TRUE(card);
                if (static_cast<std::size_t>(*card) != fresh.active()) fresh.window->invoke_select_mapping_group(*card);
            }
            const bool card_2_gone = !card_of(fresh, 1);
            act_fresh(fresh, action);

            if (names_card_2 && card_2_gone) {
                EXPECT_EQ(stale.window->status_detail(), status_text::removed_by_another_program(1));
            } else {
                EXPECT_EQ(stale.window->status_detail(), fresh.window->status_detail());
            }
            ASSERT_EQ(std::filesystem::exists(stale.config_path()), std::filesystem::exists(fresh.config_path()));
            if (!std::filesystem::exists(fresh.config_path())) continue;
            const config::AppConfig got = stale.saved_config();
            const config::AppConfig want = fresh.saved_config();
            EXPECT_EQ(ids_of(got), ids_of(want)) << stale.config_text();
            EXPECT_TRUE(got.groups == want.groups) << "stale:\n" << stale.config_text() << "fresh:\n" << fresh.config_text();
            if (names_card_2) {
                if (action == Action::remove_card_2 && card_2_gone && change != Change::reset) {
                    EXPECT_EQ(ids_of(got), ids_of(config::parse_app_config(theirs).value()));
                }
                if (action == Action::pick_card_2 && card_of(stale, 1)) {
                    EXPECT_EQ(stale.drafts()[stale.active()].id, 1u);
                }
            }
            if (action == Action::start) {
                const auto sent = last_start(stale);
                const auto sent_fresh = last_start(fresh);
                EXPECT_EQ(sent.has_value(), sent_fresh.has_value()) << stale.window->status_detail();
                if (sent && sent_fresh) {
                    EXPECT_TRUE(sent->groups == sent_fresh->groups);
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvo::quick_access::stale_page_test
