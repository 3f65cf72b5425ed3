// One road from the files, the displays and the user's choices to what is
// shown, sent and stored: the status line says what a start would refuse
// after any edit, a change another program saved keeps the choices the
// session holds for the group, going back gives back the sizing, a group
// is never its own reference, and an edit kept out is written as soon as
// the file can take it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/configuration.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"

namespace orvo::quick_access::one_road_test {
namespace {

using namespace std::chrono_literals;
using Property = QuickAccessWindow::Property;
using testing::Controller;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C", D = "\\\\?\\DISPLAY#D";

// A 2560×1440 597×336 mm, B 1920×1080 531×299 mm, C without a size, D 3440×1440.
std::vector<display::DisplayInfo> four_displays() {
    auto displays = testing::three_displays();
    displays.push_back(testing::display_info(D, "Wide", 3440, 1440, 800.0, 335.0));
    for (std::size_t i = 0; i < displays.size(); ++i) displays[i].device = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    return displays;
}

std::vector<display::DisplayInfo> without(const std::vector<display::DisplayInfo>& all, const std::string& id) {
    std::vector<display::DisplayInfo> out;
    for (const auto& d : all)
        if (d.id != id) out.push_back(d);
    return out;
}

std::vector<display::DisplayInfo> unsized(std::vector<display::DisplayInfo> all, const std::string& id) {
    for (auto& d : all)
        if (d.id == id) d.width_mm = d.height_mm = std::nullopt;
    return all;
}

config::DisplayGeometry geometry_of(const std::string& id) {
    const DisplayChoices choices = display_choices_from(four_displays());
    return choice_geometry(*find_choice(choices, id));
}

config::SizingRequest sized(const std::string& target, const std::string& reference, std::uint32_t millihz,
                            config::SizingStrategy strategy = config::SizingStrategy::MatchPhysicalSize) {
    auto r = testing::sizing_request(geometry_of(reference), geometry_of(target), millihz);
    r.strategy = strategy;
    return r;
}

config::GroupConfig mirror_group(std::uint32_t id, std::optional<std::string> target,
                                 std::optional<config::ReferenceSource> reference = std::nullopt,
                                 std::optional<config::SizingRequest> sizing = std::nullopt) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::move(reference), std::move(sizing)};
}

std::string text_of(std::vector<config::GroupConfig> groups, std::uint32_t selected = 0) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = selected;
    return config::serialize_app_config(app).value() + "\n";
}

config::ConfigPaths paths_of(Controller& c) {
    auto paths = app::configuration_paths(c.environment);
    EXPECT_TRUE(paths.ok());
    return paths.ok() ? *paths : config::ConfigPaths{};
}

void pick_strategy(Controller& c, config::SizingStrategy strategy) {
    c.type(Property::sizing_strategy_index, strategy_index_of(strategy));
    c.window->invoke_sizing_strategy_selected();
}

// The Start that follows, as the user presses it: whether it sent a plan.
std::optional<std::vector<config::MappingGroupRequest>> press_start(Controller& c) {
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    for (auto& job : c.jobs->jobs)
        if (auto* start = std::get_if<UiJob::Start>(&job.value)) return start->groups;
    return std::nullopt;
}

const config::GroupConfig* saved_group(Controller& c, std::uint32_t id) {
    static config::AppConfig saved;
    saved = c.saved_config();
    for (const auto& g : saved.groups)
        if (g.id == id) return &g;
    return nullptr;
}

// Two mirror groups, Output 2's display unplugged: whatever the user does
// on card 1, the line names Output 2 until it can start, and the Start
// that follows is refused; once B is back, the refusal's notice ends.
TEST(StatusLine, SaysWhatAStartWouldRefuseAfterEveryKindOfAction) {
    struct Row {
        const char* name;
        void (*act)(Controller&);
    };
    const Row rows[] = {
        {"strategy pick", [](Controller& c) { pick_strategy(c, config::SizingStrategy::IntegerScale); }},
        {"target pick", [](Controller& c) { c.pick_target(C); }},
        {"Calculate", [](Controller& c) { c.window->invoke_calculate_virtual_geometry(); }},
        {"card switch",
         [](Controller& c) {
             c.window->invoke_select_mapping_group(1);
             c.window->invoke_select_mapping_group(0);
         }},
        {"+", [](Controller& c) { c.window->invoke_add_mapping_group(); }},
        {"take-in",
         [](Controller& c) {
             c.write_config(text_of({mirror_group(0, A, testing::ref(C)), mirror_group(1, B)}));
             take_in_file_changes(*c.ctx);
         }},
        {"display event", [](Controller& c) { c.discover(without(four_displays(), B)); }},
        {"notice run out",
         [](Controller& c) {
             c.update(UiUpdate{UiUpdate::Status{"Stopped", "Couldn’t start mapping", "a failure", false, false}});
             c.timers.advance(12s);
         }},
        {"under a refused start's notice",
         [](Controller& c) {
             c.window->invoke_start_mapping();
             pick_strategy(c, config::SizingStrategy::IntegerScale);
             EXPECT_FALSE(c.window->notice_text().empty()) << "ended while the start is still refused";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Controller c;
        c.write_config(text_of({mirror_group(0, A, testing::ref(B), sized(A, B, 144000)), mirror_group(1, B)}));
        c.start();
        c.discover(without(four_displays(), B));
        ASSERT_EQ(c.window->status_detail(), "Output 2 target not connected");
        row.act(c);
        EXPECT_EQ(c.window->status_title(), "Stopped");
        EXPECT_EQ(c.window->status_detail(), "Output 2 target not connected");
        EXPECT_FALSE(press_start(c)) << "the line said nothing of what the start refuses";
        EXPECT_EQ(c.window->status_detail(), "Output 2 target not connected");
        // Mended: the notice ends and the line no longer names Output 2.
        c.discover(four_displays());
        EXPECT_EQ(c.window->notice_text(), "");
        EXPECT_NE(c.window->status_detail(), "Output 2 target not connected");
        EXPECT_TRUE(press_start(c));
    }
}

// The shown group's own need comes before another group's, and a save
// that mends nothing leaves a refused start's notice up.
TEST(StatusLine, NamesTheShownGroupsOwnNeedFirst) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A), mirror_group(1, B)}));
    c.start();
    c.discover(without(four_displays(), B));
    c.pick_target("__stream_only__");  // no diagonal yet
    EXPECT_EQ(c.window->status_detail(), "Configure a stream-only screen to start");
    EXPECT_FALSE(press_start(c));
    c.window->invoke_select_mapping_group(1);
    EXPECT_EQ(c.window->status_detail(), "Target display not connected");
    EXPECT_FALSE(press_start(c));
    const std::string notice = c.window->notice_text();
    ASSERT_FALSE(notice.empty());
    c.window->invoke_select_mapping_group(0);  // a save that mends nothing
    EXPECT_EQ(c.window->notice_text(), notice);
    // Under the refused start's notice, in the start's words.
    EXPECT_EQ(c.window->status_detail(), "Mapping plan needs attention");

    // A new card names its own need, not Output 1's: every display is taken.
    Controller d;
    d.write_config(text_of({mirror_group(0, A)}));
    d.start();
    d.discover({four_displays()[0]});
    d.window->invoke_add_mapping_group();
    ASSERT_EQ(d.active(), 1u);
    EXPECT_EQ(d.window->status_detail(), "Configure a stream-only screen to start");
    EXPECT_FALSE(press_start(d));
}

// Another program's change of a group keeps the choices the session holds
// for it: the measurements typed, the mirror refresh, the strategy.
TEST(TakenIn, AnotherProgramsChangeKeepsTheChoicesTheSessionHolds) {
    {
        SCOPED_TRACE("manual measurements, then another reference, then the console's target");
        Controller c;
        auto manual = testing::sizing_request(testing::manual_800mm_5_4(), geometry_of(A), 240000);
        c.write_config(text_of({mirror_group(0, A, config::ReferenceSource::manual(), manual)}));
        c.start();
        c.discover(four_displays());
        c.pick_reference(B);
        ASSERT_TRUE(app::set_saved_target(paths_of(c), four_displays(), D).ok());
        take_in_file_changes(*c.ctx);
        c.pick_reference("manual");
        const auto* g = saved_group(c, 0);
        ASSERT_TRUE(g && g->sizing);
        EXPECT_EQ(g->sizing->reference, testing::manual_800mm_5_4()) << "another display's size was stored";
    }
    {
        SCOPED_TRACE("a 144 Hz mirror, Stream only, the console's target back");
        Controller c;
        c.write_config(text_of({mirror_group(0, A, testing::ref(B), sized(A, B, 144000))}));
        c.start();
        c.discover(four_displays());
        c.pick_target("__stream_only__");
        ASSERT_TRUE(app::set_saved_target(paths_of(c), four_displays(), A).ok());
        take_in_file_changes(*c.ctx);
        const auto plan = press_start(c);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->size(), 1u);
        const auto& mode = (*plan)[0].mode;
        EXPECT_EQ(mode.refresh_numerator / std::max(1u, mode.refresh_denominator), 144u);
    }
    {
        SCOPED_TRACE("a strategy with no sizing to hold it");
        GroupDraft old = testing::mirror_draft(0, A, std::nullopt, testing::ref(C));
        old.strategy = config::SizingStrategy::IntegerScale;
        config::AppConfig theirs;
        theirs.groups = {mirror_group(0, B, testing::ref(C))};
        const auto next = drafts_for_config({old}, theirs, nullptr);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].strategy, config::SizingStrategy::IntegerScale);
    }
}

// Back on a target, the group finds the sizing it had there, with the
// strategy chosen since, also while its reference has no size.
TEST(TakenIn, GoingBackGivesBackTheSizingWhileTheReferenceHasNoSize) {
    Controller c;
    c.write_config(text_of({mirror_group(0, A, testing::ref(B), sized(A, B, 144000))}));
    c.start();
    c.discover(four_displays());
    c.pick_target(B);
    pick_strategy(c, config::SizingStrategy::IntegerScale);
    c.discover(unsized(four_displays(), B));
    c.pick_target(A);
    const auto* g = saved_group(c, 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->reference_source, testing::ref(B));
    ASSERT_TRUE(g->sizing) << "the 144 Hz sizing is gone";
    EXPECT_EQ(g->sizing->preferred_refresh_millihz, 144000u);
    EXPECT_EQ(g->sizing->strategy, config::SizingStrategy::IntegerScale);
    c.discover(four_displays());
    const auto plan = press_start(c);
    ASSERT_TRUE(plan);
    EXPECT_EQ((*plan)[0].mode.refresh_numerator / std::max(1u, (*plan)[0].mode.refresh_denominator), 144u);
}

// A group is never its own reference: not by a first row taken after the
// console cleared its target, nor by an edit made on a page that did not
// show the console's change yet.
TEST(TakenIn, AGroupIsNeverItsOwnReference) {
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "Start" : "Calculate");
        Controller c;
        c.write_config(text_of({mirror_group(0, B, testing::ref(A), sized(B, A, 60000))}));
        c.start();
        c.discover(four_displays());
        ASSERT_TRUE(app::clear_saved_target(paths_of(c)).ok());
        take_in_file_changes(*c.ctx);
        if (start) {
            press_start(c);
        } else {
            c.window->invoke_calculate_virtual_geometry();
        }
        const auto* g = saved_group(c, 0);
        ASSERT_TRUE(g);
        const auto* mirror = g->route.as_mirror();
        ASSERT_TRUE(mirror);
        if (mirror->target_id) {
            EXPECT_NE(*mirror->target_id, A) << "Output 1 became its own reference";
        }
    }
    Controller c;
    c.write_config(text_of({mirror_group(0, B, testing::ref(A), sized(B, A, 60000))}));
    c.start();
    c.discover(four_displays());
    ASSERT_TRUE(app::set_saved_target(paths_of(c), four_displays(), C).ok());
    const std::string theirs = c.config_text();
    c.pick_reference(C);  // the page still offers C: it has not seen the change
    EXPECT_EQ(c.config_text(), theirs);
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), C) << "the page shows the file";
}

// A streaming page opened on the "Stream only" row that a group without a
// target shows while no display is known goes back once displays are
// listed: the group shows a display then, and the page's Save would store
// a mirror sizing.
TEST(TakenIn, AStreamingPageOpenedOnTheStreamOnlyRowGoesBackWhenADisplayIsShown) {
    Controller c;
    c.write_config(text_of({mirror_group(0, std::nullopt, testing::ref(B))}));
    c.start();
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"Display discovery failed: the adapter did not answer"}});
    ASSERT_TRUE(c.window->active_group_stream_only());
    c.window->invoke_open_streaming_screen_page();
    ASSERT_TRUE(c.window->show_streaming_screen_page());
    c.discover(four_displays());
    EXPECT_FALSE(c.window->active_group_stream_only());
    EXPECT_FALSE(c.window->show_streaming_screen_page());
}

// An edit the file could not take waits in the session and is written as
// soon as the file can be read again, as a choice on the group the file
// then holds.
TEST(TakenIn, AnEditKeptOutIsWrittenOnceTheFileIsMended) {
    Controller c;
    c.write_config("{ not json");
    c.start();
    c.discover(four_displays());
    c.pick_target(A);
    EXPECT_EQ(c.config_text(), "{ not json");
    EXPECT_EQ(c.window->status_detail(), "Mapping group changes were not saved");
    c.write_config(text_of({mirror_group(0, B, testing::ref(D), sized(B, D, 144000))}));
    take_in_file_changes(*c.ctx);
    const auto* g = saved_group(c, 0);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->route.as_mirror());
    EXPECT_EQ(g->route.as_mirror()->target_id, A) << "the user's pick is not on the file";
    EXPECT_EQ(g->reference_source, testing::ref(D)) << "the mended file's reference was lost";
    ASSERT_TRUE(g->sizing);
    EXPECT_EQ(g->sizing->preferred_refresh_millihz, 144000u);
    EXPECT_EQ(g->sizing->target, geometry_of(A));
    EXPECT_FALSE(c.drafts()[0].unsaved_edits.size()) << "written, so nothing is pending";
}

// A file system that counts the reads of each path.
class CountingFileSystem final : public testing::ForwardingFileSystem {
public:
    platform::OsResult<std::string> read_all(const std::string& p) override {
        ++reads[p];
        return real().read_all(p);
    }
    std::map<std::string, int> reads;
};

TEST(TakenIn, ATakeInReadsEachFileOnce) {
    CountingFileSystem files;
    Controller c;
    c.storage.files = &files;
    c.write_config(text_of({mirror_group(0, A)}));
    c.start();
    c.discover(four_displays());
    c.write_config(text_of({mirror_group(0, B)}));
    c.write_overrides(R"({"version": 1, "displays": [{"display_id": ")" + std::string("\\\\\\\\?\\\\DISPLAY#C") +
                      R"(", "diagonal_inches": 55}]})");
    files.reads.clear();
    EXPECT_TRUE(take_in_file_changes(*c.ctx));
    EXPECT_EQ(files.reads[c.config_path()], 1);
    EXPECT_EQ(files.reads[c.overrides_path()], 1);
    EXPECT_EQ(c.window->group_strip_details().size(), 1u);
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), B);
}

// A file's last write moved `back` into the past, where no clock tick of
// the file system can hide a later write.
void written_ago(const std::string& path, std::chrono::minutes back) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - back);
}

// Each take-in looks at the files first: one found as it was when last
// read is not read again; a rewrite of the same size at another time, or
// another file put in its place, is.
TEST(TakenIn, AFileFoundAsItWasLastReadIsNotReadAgain) {
    CountingFileSystem files;
    Controller c;
    c.storage.files = &files;
    c.write_config(text_of({mirror_group(0, A)}));
    c.write_overrides(R"({"version": 1, "displays": []})");
    c.start();
    c.discover(four_displays());
    written_ago(c.config_path(), 60min);
    written_ago(c.overrides_path(), 60min);
    take_in_file_changes(*c.ctx);
    files.reads.clear();
    EXPECT_FALSE(take_in_file_changes(*c.ctx));
    EXPECT_EQ(files.reads[c.config_path()], 0) << "an unchanged file was read";
    EXPECT_EQ(files.reads[c.overrides_path()], 0) << "an unchanged file was read";

    const std::string with_a = text_of({mirror_group(0, A)});
    const std::string with_b = text_of({mirror_group(0, B)});
    ASSERT_EQ(with_a.size(), with_b.size());
    c.write_config(with_b);
    written_ago(c.config_path(), 30min);
    EXPECT_TRUE(take_in_file_changes(*c.ctx));
    EXPECT_EQ(files.reads[c.config_path()], 1);
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), B);

    // The same size and time, in a file of its own.
    const std::string other = c.config_path() + ".new";
    orvo::testing::write_file(other, with_a);
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(c.config_path()));
    std::filesystem::rename(other, c.config_path());
    EXPECT_TRUE(take_in_file_changes(*c.ctx));
    EXPECT_EQ(files.reads[c.config_path()], 2);
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), A);
    EXPECT_FALSE(take_in_file_changes(*c.ctx));
    EXPECT_EQ(files.reads[c.config_path()], 2) << "the file taken in was read again";
    EXPECT_EQ(files.reads[c.overrides_path()], 0);
}

}  // namespace
}  // namespace orvo::quick_access::one_road_test
