// Another program changes config-v2.json while something of the window is
// open for one group, Output 2: the remove dialog, a sub-page with typing,
// or the main page a pick is made on. Whatever moves around it (a group
// before it removed, the groups put in another order, another group
// selected, something else changed, also by an editor that renames the old
// file away first), what is open stays that group's, and
// its action lands on that group or on nothing; a change of the group
// itself ends what it was for, and the line names why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::open_subject_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::four_displays;
using testing::ref;
using testing::sizing_request;
using testing::stream_geometry;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C", D = "\\\\?\\DISPLAY#D";
const config::StreamScreenConfig kScreen27{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};
constexpr std::uint32_t kSubject = 1;

config::DisplayGeometry geometry(const std::string& id, const config::DisplayOverrides& overrides = {}) {
    DisplayChoices choices = display_choices_from(four_displays());
    apply_display_overrides(choices, overrides);
    return choice_geometry(*find_choice(choices, id));
}

config::SizingRequest sized(config::DisplayGeometry reference, config::DisplayGeometry target, std::uint32_t millihz) {
    auto r = sizing_request(std::move(reference), std::move(target), millihz);
    EXPECT_TRUE(config::calculate_virtual_mode(r));
    return r;
}

std::string text_of(const config::AppConfig& app) { return config::serialize_app_config(app).value() + "\n"; }

enum class Open { remove_dialog, target_page, streaming_page, manual_page, plain_pick };
enum class Change {
    earlier_removed,  // Output 1 goes
    reordered,        // Output 3 first
    other_selected,   // the file selects Output 1
    own_change,       // what the open thing is for changes in Output 2
    other_changed,    // Output 1's refresh
    // Output 1's refresh, saved by an editor that renames the file away
    // and writes the new one a moment later: no removal, no reset.
    renamed_away,
};

const char* name_of(Open o) {
    switch (o) {
        case Open::remove_dialog: return "the remove dialog";
        case Open::target_page: return "the target page";
        case Open::streaming_page: return "the streaming page";
        case Open::manual_page: return "the manual page";
        case Open::plain_pick: return "a plain pick";
    }
    return "";
}
const char* name_of(Change c) {
    switch (c) {
        case Change::earlier_removed: return "an earlier group removed";
        case Change::reordered: return "the groups reordered";
        case Change::other_selected: return "another group selected";
        case Change::own_change: return "the subject's own change";
        case Change::other_changed: return "something else changed";
        case Change::renamed_away: return "the file renamed away and written again a moment later";
    }
    return "";
}

// Output 1 mirrors A from B, Output 3 mirrors B from A; Output 2, shown,
// is what the open thing needs: a stream-only screen sized from B, a
// mirror of D from manual measurements, or a mirror of D from A.
config::AppConfig first_config(Open open) {
    config::AppConfig app;
    config::GroupConfig subject{kSubject, config::GroupRouteConfig::mirror(D), ref(A), sized(geometry(A), geometry(D), 144000)};
    if (open == Open::streaming_page) {
        subject = {kSubject, config::GroupRouteConfig::stream_only(kScreen27), ref(B),
                   sized(geometry(B), stream_geometry(kScreen27), 60000)};
    } else if (open == Open::manual_page) {
        subject = {kSubject, config::GroupRouteConfig::mirror(D), config::ReferenceSource::manual(),
                   sized(testing::manual_800mm_5_4(), geometry(D), 144000)};
    }
    app.groups = {{0, config::GroupRouteConfig::mirror(A), ref(B), sized(geometry(B), geometry(A), 144000)},
                  std::move(subject),
                  {2, config::GroupRouteConfig::mirror(B), ref(A), sized(geometry(A), geometry(B), 144000)}};
    app.selected_group_id = kSubject;
    return app;
}

config::GroupConfig* group_of(config::AppConfig& app, std::uint32_t id) {
    const auto found = std::find_if(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == id; });
    return found == app.groups.end() ? nullptr : &*found;
}

void change(config::AppConfig& app, Change change, Open open) {
    switch (change) {
        case Change::earlier_removed: app.groups.erase(app.groups.begin()); break;
        case Change::reordered: std::rotate(app.groups.begin(), app.groups.begin() + 2, app.groups.end()); break;
        case Change::other_selected: app.selected_group_id = 0; break;
        case Change::other_changed:
        case Change::renamed_away: group_of(app, 0)->sizing = sized(geometry(B), geometry(A), 60000); break;
        case Change::own_change: {
            config::GroupConfig& g = *group_of(app, kSubject);
            if (open == Open::manual_page) {
                g.reference_source = ref(A);
                g.sizing = sized(geometry(A), geometry(D), 144000);
            } else if (open == Open::plain_pick) {
                g.sizing = sized(geometry(A), geometry(D), 60000);
            } else {
                g.route = config::GroupRouteConfig::mirror(C);
                g.sizing.reset();
            }
            break;
        }
    }
}

// Opens the thing for Output 2 and types into a page.
void open_and_type(Controller& c, Open open) {
    QuickAccessWindow& w = *c.window;
    switch (open) {
        case Open::remove_dialog: ASSERT_TRUE(w.accept_user_value(Property::pending_remove_group_id, 1)); break;
        case Open::target_page:
            w.invoke_open_target_screen_page();
            c.type(Property::target_diagonal_text, std::string("31"));
            w.invoke_target_size_edited();
            ASSERT_TRUE(w.show_target_screen_page());
            break;
        case Open::streaming_page:
            w.invoke_open_streaming_screen_page();
            c.type(Property::stream_diagonal_text, std::string("41"));
            w.invoke_streaming_screen_edited();
            ASSERT_TRUE(w.show_streaming_screen_page());
            break;
        case Open::manual_page:
            w.invoke_open_manual_reference_page();
            c.type(Property::reference_diagonal_text, std::string("32"));
            w.invoke_manual_reference_edited();
            ASSERT_TRUE(w.show_manual_reference_page());
            break;
        case Open::plain_pick: break;
    }
}

bool still_open(const QuickAccessWindow& w, Open open) {
    switch (open) {
        case Open::remove_dialog: return w.pending_remove_group_id() == 1;
        case Open::target_page: return w.show_target_screen_page() && w.target_diagonal_text() == "31";
        case Open::streaming_page: return w.show_streaming_screen_page() && w.stream_diagonal_text() == "41";
        case Open::manual_page: return w.show_manual_reference_page() && w.reference_diagonal_text() == "32";
        case Open::plain_pick: return true;
    }
    return false;
}

// The user's action: Remove, Save, or the target pick.
void act(Controller& c, Open open) {
    QuickAccessWindow& w = *c.window;
    switch (open) {
        case Open::remove_dialog:
            w.invoke_confirm_remove_group(w.pending_remove_group_id());
            (void)w.accept_user_value(Property::pending_remove_group_id, -1);
            break;
        case Open::target_page: w.invoke_save_target_screen_size(); break;
        case Open::streaming_page: w.invoke_save_streaming_screen(); break;
        case Open::manual_page: w.invoke_save_manual_reference(); break;
        case Open::plain_pick: c.pick_target(C); break;
    }
}

// What the action makes of Output 2 on the file as the other program left it.
void apply_action(config::AppConfig& app, Open open) {
    config::GroupConfig* g = group_of(app, kSubject);
    ASSERT_TRUE(g);
    switch (open) {
        case Open::remove_dialog:
            std::erase_if(app.groups, [](const auto& group) { return group.id == kSubject; });
            break;
        case Open::target_page:
            g->sizing->target = geometry(D, config::DisplayOverrides{1, {{D, 31.0, std::nullopt}}});
            ASSERT_TRUE(config::calculate_virtual_mode(*g->sizing));
            break;
        case Open::streaming_page: {
            config::StreamScreenConfig screen = g->route.as_stream_only()->screen;
            screen.diagonal_inches = 41.0;
            g->route = config::GroupRouteConfig::stream_only(screen);
            g->sizing->target = stream_geometry(screen);
            ASSERT_TRUE(config::calculate_virtual_mode(*g->sizing));
            break;
        }
        case Open::manual_page:
            g->sizing->reference.physical = config::DiagonalMm{32.0 * 25.4};
            ASSERT_TRUE(config::calculate_virtual_mode(*g->sizing));
            break;
        case Open::plain_pick: break;
    }
}

bool same_groups_but_subject(config::AppConfig a, config::AppConfig b) {
    for (auto* app : {&a, &b}) std::erase_if(app->groups, [](const auto& g) { return g.id == kSubject; });
    return a.groups == b.groups;
}

TEST(OpenSubject, AnotherProgramsChangeWhileSomethingIsOpenForAGroup) {
    const Open opens[] = {Open::remove_dialog, Open::target_page, Open::streaming_page, Open::manual_page,
                          Open::plain_pick};
    const Change changes[] = {Change::earlier_removed, Change::reordered, Change::other_selected, Change::own_change,
                              Change::other_changed, Change::renamed_away};
    for (const Open open : opens) {
        for (const Change what : changes) {
            // The editor's new file comes 10 to 130 ms after the old one went.
            const auto written_after = std::chrono::milliseconds(10 + 30 * static_cast<int>(open));
            SCOPED_TRACE(std::string(name_of(what)) + " while " + name_of(open) + " is open");
            Controller c;
            testing::ScriptedClock clock;
            c.storage.save_lock_wait.clock = &clock;
            c.write_config(text_of(first_config(open)));
            c.start();
            c.discover(four_displays());
            ASSERT_EQ(c.drafts()[c.active()].id, kSubject);
            open_and_type(c, open);

            config::AppConfig theirs = first_config(open);
            change(theirs, what, open);
            if (what == Change::renamed_away) {
                std::filesystem::rename(c.config_path(), c.config_path() + ".bak");
                clock.at = written_after;
                clock.then = [&] { c.write_config(text_of(theirs)); };
            } else {
                c.write_config(text_of(theirs));
            }
            // The folder watch takes it in while the dialog or the page is
            // open; a pick is made before the window noticed.
            if (open != Open::plain_pick) {
                take_in_file_changes(*c.ctx);
                const bool ends = what == Change::own_change && open != Open::remove_dialog;
                EXPECT_EQ(still_open(*c.window, open), !ends) << "after the take-in";
                if (ends) {
                    EXPECT_EQ(c.window->status_detail(), status_text::changed_by_another_program(kSubject));
                    EXPECT_EQ(c.config_text(), text_of(theirs));
                    EXPECT_EQ(orvo::testing::file_exists(c.overrides_path()), false);
                    continue;
                }
                // A page still shows its own group.
                if (open != Open::remove_dialog) {
                    EXPECT_EQ(c.drafts()[c.active()].id, kSubject);
                }
            }
            act(c, open);

            const config::AppConfig got = c.saved_config();
            const bool held_back = open == Open::plain_pick &&
                                   (what == Change::own_change || what == Change::other_selected);
            if (held_back) {
                EXPECT_EQ(c.config_text(), text_of(theirs)) << "the pick was made";
                EXPECT_EQ(c.window->status_detail(), what == Change::own_change
                                                         ? status_text::changed_by_another_program(kSubject)
                                                         : status_text::selected_by_another_program(0));
                continue;
            }
            config::AppConfig want = theirs;
            if (open == Open::plain_pick) {
                // As a window started on their file makes it.
                Controller fresh;
                fresh.write_config(text_of(theirs));
                fresh.start();
                fresh.discover(four_displays());
                const auto at = std::find_if(fresh.drafts().begin(), fresh.drafts().end(),
                                             [](const GroupDraft& d) { return d.id == kSubject; });
                fresh.window->invoke_select_mapping_group(static_cast<std::int32_t>(at - fresh.drafts().begin()));
                fresh.pick_target(C);
                want.groups = fresh.saved_config().groups;
                EXPECT_EQ(group_of(want, kSubject)->route, config::GroupRouteConfig::mirror(C));
            } else {
                apply_action(want, open);
            }
            EXPECT_TRUE(got.groups == want.groups) << "got:\n" << c.config_text() << "want:\n" << text_of(want);
            EXPECT_TRUE(same_groups_but_subject(got, theirs)) << "another group changed:\n" << c.config_text();
            if (open != Open::remove_dialog) {
                // The other program's selection stands.
                EXPECT_EQ(got.selected_group_id, theirs.selected_group_id);
                EXPECT_FALSE(still_open(*c.window, open) && open != Open::plain_pick) << "Save left the page open";
            }
            if (open == Open::target_page) {
                auto loaded = config::load_display_overrides(c.overrides_path());
                ASSERT_TRUE(loaded.ok());
                EXPECT_EQ(loaded->overrides, (config::DisplayOverrides{1, {{D, 31.0, std::nullopt}}}));
            }
            EXPECT_EQ(c.window->status_detail().find("by another program"), std::string::npos)
                << c.window->status_detail();
            // Shown, once nothing is open for Output 2, is the group the
            // file selects.
            const auto selected = config::selected_group_config(got);
            ASSERT_TRUE(selected);
            EXPECT_EQ(c.drafts()[c.active()].id, selected->id);
        }
    }
}

// The selection another program made behind a target page is the one
// shown once the page's display goes and takes the page back with it, and
// the one the exit keeps.
TEST(OpenSubject, TargetPageClosedAsItsDisplayGoesShowsTheFilesSelection) {
    Controller c;
    c.write_config(text_of(first_config(Open::target_page)));
    c.start();
    c.discover(four_displays());
    open_and_type(c, Open::target_page);

    config::AppConfig theirs = first_config(Open::target_page);
    change(theirs, Change::other_selected, Open::target_page);
    c.write_config(text_of(theirs));
    take_in_file_changes(*c.ctx);
    ASSERT_TRUE(still_open(*c.window, Open::target_page));

    auto without_d = four_displays();
    std::erase_if(without_d, [](const auto& d) { return d.id == D; });
    c.discover(without_d);
    EXPECT_FALSE(c.window->show_target_screen_page());
    EXPECT_EQ(c.drafts()[c.active()].id, 0u) << "the page's group is shown, not the file's selection";

    EXPECT_TRUE(save_before_exit(*c.ctx));
    EXPECT_EQ(c.saved_config().selected_group_id, theirs.selected_group_id);
}

}  // namespace
}  // namespace orvo::quick_access::open_subject_test
