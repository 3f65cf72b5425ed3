// What the user saved stays saved: passive commits (selecting a card, the
// exit) leave a stored configuration byte for byte as it was, explicit
// actions store what the card shows, and every refused save or start says
// why.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace kept_choices_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::exit_ui;
using testing::stream_geometry;

// Display ids in the form \\?\DISPLAY#A once the C++ escapes are read. listed_geometry is called
// with the first two, so three_displays() has to go on listing them.
const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C";
// Ids that the discovered list must not contain. A group naming one of them stands for a saved
// display that is unplugged now.
const std::string kGoneTarget = "\\\\?\\DISPLAY#GONE", kGoneReference = "\\\\?\\DISPLAY#GONE-REF";

// Takes the geometry through the same choice list the page model offers, so an expected sizing
// compares equal to one built from that discovery. The search result is dereferenced unchecked, so
// the id has to be a listed one.
config::DisplayGeometry listed_geometry(const std::string& id) {
    const DisplayChoices choices = display_choices_from(testing::three_displays());
    return choice_geometry(*find_choice(choices, id));
}

config::SizingRequest sizing(
    config::DisplayGeometry reference, config::DisplayGeometry target,
    std::uint32_t refresh_millihz,
    config::SizingStrategy strategy = config::SizingStrategy::MatchPhysicalSize) {
    // The refresh is in millihertz, so 144000 means 144 Hz. The other fields of the request keep
    // their defaults, and the comparisons of whole requests below cover those as well.
    config::SizingRequest r;
    r.reference = std::move(reference);
    r.target = std::move(target);
    r.strategy = strategy;
    r.preferred_refresh_millihz = refresh_millihz;
    return r;
}

config::DisplayGeometry manual_geometry(std::uint32_t width, std::uint32_t height,
                                        double diagonal_mm, config::AspectRatio ratio,
                                        config::Rotation rotation) {
    // The diagonal goes in as millimetres here, while StreamScreenConfig holds inches. A value
    // such as 800 mm is about 31.496 inches, which a page that shows rounded inches cannot give
    // back exactly.
    config::DisplayGeometry g;
    g.native_pixels = {width, height};
    g.physical = config::DiagonalMm{diagonal_mm};
    g.aspect_ratio = ratio;
    g.rotation = rotation;
    return g;
}

// The diagonals at the file format's ends, in inches as the file stores them.
double inches_at_least(double mm) {
    // The division can round down, so that x * 25.4 lands just under mm and the configuration
    // check would refuse it. Stepping to the next larger double until the product reaches mm gives
    // the smallest edge value that still passes.
    double x = mm / 25.4;
    while (x * 25.4 < mm) x = std::nextafter(x, INFINITY);
    return x;
}
double inches_at_most(double mm) {
    // The mirror image of inches_at_least: the result steps towards zero until the product no
    // longer exceeds mm, so that 10000 mm stays inside the upper limit after the check multiplies
    // it out again.
    double x = mm / 25.4;
    while (x * 25.4 > mm) x = std::nextafter(x, 0.0);
    return x;
}

config::GroupConfig mirror_group(std::optional<std::string> target,
                                 std::optional<config::ReferenceSource> reference,
                                 std::optional<config::SizingRequest> sized) {
    // The leading 0 is the group id. two_cards selects id 0 and the tests read groups[0], so both
    // builders have to use it.
    return {0, config::GroupRouteConfig::mirror(std::move(target)), std::move(reference),
            std::move(sized)};
}

config::GroupConfig stream_group(config::StreamScreenConfig screen,
                                 std::optional<config::ReferenceSource> reference,
                                 std::optional<config::SizingRequest> sized) {
    return {0, config::GroupRouteConfig::stream_only(screen), std::move(reference),
            std::move(sized)};
}

// In order: pixel width and height, diagonal in inches, refresh in millihertz, aspect ratio and
// rotation. This is the plain screen, with a 16:9 ratio that the drop-down lists.
const config::StreamScreenConfig kScreen{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};

// The group under test as group 0, selected, and a plain second card.
config::AppConfig two_cards(config::GroupConfig group) {
    config::AppConfig app;
    // The second group has id 1 and no reference or sizing, so moving to it and back gives the
    // controller a commit to make without adding other differences to the file.
    app.groups = {std::move(group),
                  {1, config::GroupRouteConfig::mirror(kC), std::nullopt, std::nullopt}};
    app.selected_group_id = 0;
    return app;
}

std::string saved_text(const config::AppConfig& app) {
    // The expected file comes from the real serializer plus the newline that ends the stored file.
    // Comparing whole texts this way notices a changed field, a reordered key or a lost final
    // newline alike.
    return config::serialize_app_config(app).value() + "\n";
}

// Each case is stored, loaded by a fresh controller and then taken through the commits that happen
// without an edit: selecting the active card, selecting the other card, stepping back and exiting.
// The cases hold values the pages cannot show or that lie at a limit, because a commit that
// rebuilt the group from the page would change exactly those.
TEST(KeptChoices, PassiveCommitsLeaveTheStoredFileAsItWas) {
    const auto ref = [](const std::string& id) { return config::ReferenceSource::display(id); };
    // 5:4 is not in kAspectRatios. The nearest row is 4:3, so writing back the row shown would
    // replace the stored ratio.
    const config::StreamScreenConfig five_four{2560,  2048,   27.0,
                                               60000, {5, 4}, config::Rotation::Deg0};
    // The pixels are already upright, 1440 by 2560, and the rotation is 90 degrees as well. A
    // commit must neither swap the sides nor drop the rotation.
    const config::StreamScreenConfig portrait{1440,   2560,    27.0,
                                              120000, {16, 9}, config::Rotation::Deg90};
    const config::StreamScreenConfig square{2048,  2048,   20.0,
                                            75000, {1, 1}, config::Rotation::Deg0};
    // The lower limit of 10 mm is about 0.3937 inches, less than the 0.4 that the page's message
    // names. Rounding this diagonal to one decimal would change the file.
    const config::StreamScreenConfig smallest{640,    360,     inches_at_least(10.0),
                                              144000, {16, 9}, config::Rotation::Deg0};
    // Pairs the upper limit with 59940 millihertz, a rate that is not a whole number of hertz, so
    // both values would suffer from rounding.
    const config::StreamScreenConfig largest{3840,  2160,    inches_at_most(10000.0),
                                             59940, {16, 9}, config::Rotation::Deg180};
    struct Case {
        const char* name;
        config::GroupConfig group;
    };
    // The list also covers groups with parts left out and groups naming displays that are not
    // connected. For those the page has to show something else, and that substitute must not reach
    // the file.
    const std::vector<Case> cases = {
        {"preferred refresh 144 Hz",
         mirror_group(kA, ref(kB), sizing(listed_geometry(kB), listed_geometry(kA), 144000))},
        {"manual reference 800 mm at 5:4",
         mirror_group(kA, config::ReferenceSource::manual(),
                      sizing(manual_geometry(2560, 2048, 800.0, {5, 4}, config::Rotation::Deg0),
                             listed_geometry(kA), 240000))},
        {"manual reference 1:1, rotated",
         mirror_group(kB, config::ReferenceSource::manual(),
                      sizing(manual_geometry(1920, 1920, 700.0, {1, 1}, config::Rotation::Deg90),
                             listed_geometry(kB), 240000, config::SizingStrategy::RoundedScale))},
        {"stream 5:4 with sizing",
         stream_group(five_four, ref(kA),
                      sizing(listed_geometry(kA), stream_geometry(five_four), 60000))},
        {"stream rotated", stream_group(portrait, ref(kA),
                                        sizing(listed_geometry(kA), stream_geometry(portrait),
                                               120000, config::SizingStrategy::IntegerScale))},
        {"stream 1:1", stream_group(square, config::ReferenceSource::manual(), std::nullopt)},
        {"stream diagonal 10 mm", stream_group(smallest, std::nullopt, std::nullopt)},
        {"stream diagonal 10000 mm", stream_group(largest, std::nullopt, std::nullopt)},
        {"stream without reference or sizing", stream_group(kScreen, std::nullopt, std::nullopt)},
        {"stream sizing without reference",
         stream_group(kScreen, std::nullopt,
                      sizing(listed_geometry(kA), stream_geometry(kScreen), 60000))},
        {"no reference", mirror_group(kB, std::nullopt, std::nullopt)},
        {"no sizing", mirror_group(kA, ref(kB), std::nullopt)},
        {"no target", mirror_group(std::nullopt, std::nullopt, std::nullopt)},
        {"saved displays absent",
         mirror_group(kGoneTarget, ref(kGoneReference),
                      sizing(listed_geometry(kB), listed_geometry(kA), 144000))},
        {"saved reference absent",
         mirror_group(kA, ref(kGoneReference),
                      sizing(listed_geometry(kB), listed_geometry(kA), 240000))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const config::AppConfig app = two_cards(k.group);
        // An invalid case would be refused on load and could keep its file unchanged for that
        // reason alone. Checking first makes sure the comparisons below are about a configuration
        // that was really loaded.
        ASSERT_TRUE(config::validate_app_config(app).ok())
            << config::validate_app_config(app).error().message();
        const std::string stored = saved_text(app);
        Controller c;
        c.write_config(stored);
        c.start();
        c.discover(testing::three_displays());
        c.window->invoke_select_mapping_group(0);
        EXPECT_EQ(c.config_text(), stored) << "the active card selected";
        // The expected text for the second card is the whole original with one field replaced, so
        // any other difference caused by the switch fails the comparison.
        config::AppConfig other = app;
        other.selected_group_id = 1;  // the one thing a selection changes
        c.window->invoke_select_mapping_group(1);
        EXPECT_EQ(c.config_text(), saved_text(other)) << "another card";
        // Stepping by -1 goes from the second card to the first. The selected id is 0 again, and
        // the file has to equal the original text without exceptions.
        c.window->invoke_step_mapping_group(-1);
        EXPECT_EQ(c.config_text(), stored) << "back";
        // The exit is a commit of its own, so the file is compared once more after it. The
        // assertion ends the test here if the exit itself does not succeed.
        ASSERT_TRUE(exit_ui(c));
        EXPECT_EQ(c.config_text(), stored) << "exit";
    }
}

// Arrow keys on a drop-down: every row is a selection, and coming back
// to the first gives the stored group again.
void step_through(Controller& c, Property index, const std::function<void()>& selected,
                  std::int32_t rows) {
    // Reads the row the stored group produced. The path has to end on this row, since the callers
    // compare the file with the stored text right afterwards.
    const std::int32_t first = std::get<prop::Int>(c.window->get(index));
    std::vector<std::int32_t> path;
    // The path goes down to the last row, up to row 0 and down again to the start. With 3 rows and
    // first = 1 it is 2, 1, 0, 1; with first = 0 it is 1, 2, 1, 0. A list with a single row gives
    // an empty path.
    for (std::int32_t i = first + 1; i < rows; ++i) path.push_back(i);
    for (std::int32_t i = rows - 2; i >= 0; --i) path.push_back(i);
    for (std::int32_t i = 1; i <= first; ++i) path.push_back(i);
    for (const std::int32_t row : path) {
        // The index is set before the callback runs, because the handler takes no argument and has
        // to find the new row in the window.
        c.type(index, row);
        selected();
    }
}

// Every row passed on the way is a real selection that may be stored, so the original group is
// gone from the page in between. Returning to the first row must still bring back values no row
// can express, such as 800 mm, 5:4 and a mirror group's 144 Hz.
TEST(KeptChoices, SteppingThroughADropDownAndBackKeepsTheStoredGroup) {
    const config::StreamScreenConfig five_four{2560,  2048,   27.0,
                                               60000, {5, 4}, config::Rotation::Deg90};
    for (const config::GroupConfig& group :
         {mirror_group(kA, config::ReferenceSource::manual(),
                       sizing(manual_geometry(2560, 2048, 800.0, {5, 4}, config::Rotation::Deg0),
                              listed_geometry(kA), 144000)),
          stream_group(five_four, config::ReferenceSource::display(kB),
                       sizing(listed_geometry(kB), stream_geometry(five_four), 60000))}) {
        SCOPED_TRACE(group.route.as_mirror() ? "mirror" : "stream only");
        const std::string stored = saved_text(two_cards(group));
        Controller c;
        c.write_config(stored);
        c.start();
        c.discover(testing::three_displays());
        // Converts a list's size to the signed type of the row index. It is evaluated before
        // step_through starts, so the number of rows is fixed for the whole walk.
        const auto rows = [&](const prop::StringList& list) {
            return static_cast<std::int32_t>(list.size());
        };
        step_through(
            c, Property::target_choice_index, [&] { c.window->invoke_target_selected(); },
            rows(c.window->target_choice_ids()));
        // Checked after each drop-down and not just at the end, so that a failure names the list
        // that caused it and the next walk starts from the stored group.
        EXPECT_EQ(c.config_text(), stored) << "target";
        step_through(
            c, Property::reference_choice_index, [&] { c.window->invoke_reference_selected(); },
            rows(c.window->reference_choice_labels()));
        EXPECT_EQ(c.config_text(), stored) << "reference";
        // The three rows are those strategy_from_index accepts, 0 to 2. A new strategy has to
        // raise this number, or its row is left out of the walk.
        step_through(
            c, Property::sizing_strategy_index,
            [&] { c.window->invoke_sizing_strategy_selected(); }, 3);
        EXPECT_EQ(c.config_text(), stored) << "strategy";
        ASSERT_TRUE(exit_ui(c));
        EXPECT_EQ(c.config_text(), stored);
    }
}

// No file is written first, so the page fills its lists with suggestions once the displays are
// known. Opening and closing must store the default configuration and not those suggestions as if
// the user had picked them.
TEST(KeptChoices, AFreshProfileOpenedAndClosedChoosesNothing) {
    Controller c;
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_select_mapping_group(0);
    ASSERT_TRUE(exit_ui(c));
    EXPECT_EQ(c.config_text(), saved_text(config::default_app_config()));
}

// What the card shows, read from the window.
struct Card {
    // Texts as the window presents them, so the comparison covers the formatting too and not just
    // the numbers behind it.
    std::string resolution, refresh;
    bool saved = false;
    // Held as an id and not as a row number, so it can be compared with a saved target id and with
    // the card of a restarted controller.
    std::optional<std::string> target;
    std::optional<config::ReferenceSource> reference;
    friend bool operator==(const Card&, const Card&) = default;
};
// Lets the test framework print a readable card on a failure. Target and reference take part in
// the comparison but are not printed, so two cards can differ and still print the same text.
std::ostream& operator<<(std::ostream& out, const Card& card) {
    return out << card.resolution << " / " << card.refresh
               << (card.saved ? " / saved" : " / not saved");
}

Card card_of(const QuickAccessWindow& w) {
    // The chosen rows are resolved to an id and a reference source at the time of the call. Later
    // clicks do not change a card that was already taken.
    return {w.virtual_resolution_text(), w.virtual_refresh_text(), w.has_saved_geometry(),
            target_choice_id(w, w.target_choice_index()), chosen_reference_source(w)};
}

// Runs six kinds of group with and without sizing through four actions. Saving the screen is
// skipped for the four mirror kinds, which leaves 40 of the 48 combinations. After each one the
// saved group, the card, a started job and a restarted controller have to agree with one another.
TEST(KeptChoices, ExplicitActionsStoreWhatTheCardShowsAndNeverAStandIn) {
    const auto ref = [](const std::string& id) { return config::ReferenceSource::display(id); };
    // 144 Hz is a value the page cannot show for a mirror group, so it reveals whether an action
    // kept the stored request or built a new one. The streamed request uses the 60 Hz of kScreen
    // itself.
    const auto mirrored = sizing(listed_geometry(kB), listed_geometry(kA), 144000);
    const auto streamed = sizing(listed_geometry(kA), stream_geometry(kScreen), 60000);
    // What of the group the machine does not list: a row stands in for it.
    enum class Absent { none, reference, target };
    struct Kind {
        const char* name;
        config::GroupConfig with_sizing;
        Absent absent = Absent::none;
    };
    const std::vector<Kind> kinds = {
        {"mirror, target and reference saved", mirror_group(kA, ref(kB), mirrored)},
        {"mirror, no saved reference", mirror_group(kA, std::nullopt, mirrored)},
        {"mirror, saved reference absent", mirror_group(kA, ref(kGoneReference), mirrored), Absent::reference},
        {"mirror, saved target absent", mirror_group(kGoneTarget, ref(kB), mirrored), Absent::target},
        {"stream, no saved reference", stream_group(kScreen, std::nullopt, streamed)},
        {"stream, saved reference absent", stream_group(kScreen, ref(kGoneReference), streamed), Absent::reference},
    };
    enum class Action { calculator, save_plan, save_screen, start };
    const std::vector<std::pair<Action, const char*>> actions = {
        {Action::calculator, "calculator"},
        {Action::save_plan, "Save plan"},
        {Action::save_screen, "Save screen"},
        {Action::start, "Start"}};
    for (const Kind& kind : kinds) {
        for (const bool with_sizing : {true, false}) {
            for (const auto& [action, action_name] : actions) {
                // A copy, because the sizing may be removed below and the next combination needs
                // the kind unchanged. It also serves as the expected value later on.
                config::GroupConfig group = kind.with_sizing;
                const bool stream_only = group.route.as_stream_only() != nullptr;
                if (action == Action::save_screen && !stream_only)
                    continue;  // a streaming page's action
                if (!with_sizing) group.sizing.reset();
                SCOPED_TRACE(fmt::format("{}, {} sizing, {}", kind.name,
                                         with_sizing ? "with" : "without", action_name));
                Controller c;
                const std::string stored = saved_text(two_cards(group));
                c.write_config(stored);
                c.start();
                c.discover(testing::three_displays());
                if (kind.absent == Absent::target) {
                    // Said before the click, where the user looks.
                    EXPECT_EQ(c.window->status_detail(), "Target display not connected");
                }
                switch (action) {
                    case Action::calculator:
                        c.window->invoke_calculate_virtual_geometry();
                        break;
                    case Action::save_plan:
                        // Opens the page and saves without an edit, so whatever is stored comes
                        // from the group and the choices on the page.
                        c.window->invoke_open_manual_reference_page();
                        c.window->invoke_save_manual_reference();
                        // Nothing to size by: the page stays open.
                        EXPECT_EQ(c.window->show_manual_reference_page(),
                                  kind.absent == Absent::target ||
                                      (kind.absent == Absent::reference && !with_sizing));
                        // Closed in both outcomes, so the card read below belongs to the main page
                        // even when the save was refused and the page stayed open.
                        c.window->invoke_close_manual_reference_page();
                        break;
                    case Action::save_screen:
                        c.window->invoke_open_streaming_screen_page();
                        c.window->invoke_save_streaming_screen();
                        EXPECT_FALSE(c.window->show_streaming_screen_page());
                        break;
                    case Action::start:
                        c.window->invoke_start_mapping();
                        break;
                }
                // Card and file are both taken right after the action. The checks below compare
                // these two snapshots with each other.
                const Card shown = card_of(*c.window);
                const config::GroupConfig saved = c.saved_config().groups[0];
                if (kind.absent == Absent::target) {
                    // Nothing is sized or started on the row that stands in.
                    EXPECT_EQ(c.config_text(), stored);
                    // A job list that is not empty is accepted as long as its last entry is no
                    // start, since other work may have been queued before the click.
                    EXPECT_TRUE(c.jobs->jobs.empty() ||
                                !std::holds_alternative<UiJob::Start>(c.jobs->jobs.back().value));
                    // A refused start is looked for in the last error and a refused calculation in
                    // the notice. The two save actions have no text checked here; for them the
                    // unchanged file and the state of the page count.
                    if (action == Action::start) {
                        EXPECT_EQ(c.window->last_error_text(), "The target display of Output 1 is not connected");
                    } else if (action == Action::calculator) {
                        EXPECT_EQ(c.window->notice_text(), "The target display of Output 1 is not connected");
                    }
                    continue;
                }
                if (kind.absent == Absent::reference) {
                    // The group keeps its reference, and its sizing when it has one.
                    EXPECT_EQ(saved.reference_source, group.reference_source);
                    EXPECT_EQ(saved.sizing, group.sizing);
                    // A mirror group gets its start job even without a stored sizing. For a
                    // streaming group without one nothing is asserted about jobs, as an absent
                    // reference leaves it nothing to be sized from.
                    if (action == Action::start && (with_sizing || !stream_only)) {
                        ASSERT_EQ(c.jobs->jobs.size(), 1u);
                    }
                    // With neither a connected reference nor a stored sizing there is no mode to
                    // compare. The card must say so, and the remaining checks, which need a
                    // sizing, are skipped.
                    if (!with_sizing) {
                        EXPECT_FALSE(shown.saved);
                        continue;
                    }
                }
                // The page's choices, the ones the mode was computed from.
                if (stream_only) {
                    EXPECT_EQ(shown.target, std::string(kStreamOnlyChoiceId));
                    EXPECT_TRUE(saved.route.as_stream_only());
                } else {
                    ASSERT_TRUE(saved.route.as_mirror());
                    EXPECT_EQ(saved.route.as_mirror()->target_id, shown.target);
                }
                // With an absent reference the file keeps the saved id while the card shows a
                // listed row, so the two differ on purpose and are not compared.
                if (kind.absent == Absent::none) {
                    EXPECT_EQ(saved.reference_source, shown.reference);
                }
                ASSERT_TRUE(saved.sizing);
                // The mode is computed again from the request that was saved. If the card came
                // from other inputs than the file, its resolution would differ from this result.
                auto result = config::calculate_virtual_mode(*saved.sizing);
                ASSERT_TRUE(result);
                EXPECT_EQ(shown.resolution,
                          fmt::format("{} × {}", result->virtual_width, result->virtual_height));
                EXPECT_TRUE(shown.saved);
                // What the page cannot show stays: a mirror group's 144 Hz.
                if (with_sizing) {
                    EXPECT_EQ(saved.sizing->preferred_refresh_millihz,
                              group.sizing->preferred_refresh_millihz);
                }
                if (action == Action::start) {
                    // The start has to queue exactly one job, and its mode has to match the saved
                    // request. Otherwise the user would read one resolution and get another.
                    ASSERT_EQ(c.jobs->jobs.size(), 1u);
                    const auto& run = std::get<UiJob::Start>(c.jobs->jobs[0].value).groups[0].mode;
                    EXPECT_EQ(run.width, result->virtual_width);
                    EXPECT_EQ(run.height, result->virtual_height);
                }

                // After a restart the page shows the same, and the file stays.
                Controller restarted;
                // The second controller gets the bytes the first one left, so it can only know
                // what was really stored.
                restarted.write_config(c.config_text());
                restarted.start();
                restarted.discover(testing::three_displays());
                EXPECT_EQ(card_of(*restarted.window), shown);
                // Adds a passive commit after the restart. A file that changed now would mean the
                // explicit action had stored something the next selection rewrites.
                restarted.window->invoke_select_mapping_group(0);
                EXPECT_EQ(restarted.config_text(), c.config_text());
            }
        }
    }
}

// The expected request starts as a copy of the stored one and takes over one field per edit. Whole
// requests are compared each time, so a diagonal rounded to inches, a ratio moved to a listed row
// or a lost 144 Hz would fail.
TEST(KeptChoices, AnEditChangesOnlyWhatItTouches) {
    // 800 mm at 5:4 and 144 Hz, none of which the page shows exactly.
    const config::GroupConfig group =
        mirror_group(kA, config::ReferenceSource::manual(),
                     sizing(manual_geometry(2560, 2048, 800.0, {5, 4}, config::Rotation::Deg0),
                            listed_geometry(kA), 144000));
    Controller c;
    c.write_config(saved_text(two_cards(group)));
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_open_manual_reference_page();
    // Changing the property alone stands for the typing; the edited callback makes the page read
    // the text, and the save then stores the draft.
    c.type(Property::reference_width_text, std::string("2000"));
    c.window->invoke_manual_reference_edited();
    c.window->invoke_save_manual_reference();
    ASSERT_FALSE(c.window->show_manual_reference_page());
    config::SizingRequest expected = *group.sizing;
    // Only the width moves, from 2560 to 2000. The height stays 2048 and the ratio stays 5:4,
    // although the new pixels no longer have that shape.
    expected.reference.native_pixels.width = 2000;
    EXPECT_EQ(c.saved_config().groups[0].sizing, expected);

    // A strategy picked on the main page: only the strategy.
    c.type(Property::sizing_strategy_index, 2);
    c.window->invoke_sizing_strategy_selected();
    expected.strategy = config::SizingStrategy::IntegerScale;
    EXPECT_EQ(c.saved_config().groups[0].sizing, expected);
    // The card follows the strategy at once: it shows what a start runs.
    const auto result = config::calculate_virtual_mode(expected);
    ASSERT_TRUE(result);
    EXPECT_EQ(c.window->virtual_resolution_text(),
              fmt::format("{} × {}", result->virtual_width, result->virtual_height));
    EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    const auto& run = std::get<UiJob::Start>(c.jobs->jobs[0].value).groups[0].mode;
    EXPECT_EQ(run.width, result->virtual_width);
    // The 144000 millihertz of the stored request arrive in the job as a numerator of 144, so the
    // stored rate and not a rate of the display is what runs.
    EXPECT_EQ(run.refresh_numerator, 144u);
}

TEST(KeptChoices, APlanShownAsSavedIsSaved) {
    // A fresh page shows A as target and B as reference; B becomes the
    // target, so A is shown as reference.
    testing::StartedController c;
    // Picking B as target takes away the row that was the reference, so the plan saved below rests
    // on a reference the page moved to by itself.
    c.pick_target(kB);
    c.type(Property::sizing_strategy_index, 2);
    c.window->invoke_sizing_strategy_selected();
    c.window->invoke_calculate_virtual_geometry();
    const Card shown = card_of(*c.window);
    EXPECT_TRUE(shown.saved);
    const config::GroupConfig saved = c.saved_config().groups[0];
    EXPECT_EQ(saved.route.as_mirror()->target_id, kB);
    // Compares with the display shown after the move. Storing the former reference would make B
    // both target and reference of the same group.
    EXPECT_EQ(saved.reference_source, config::ReferenceSource::display(kA));
    ASSERT_TRUE(saved.sizing);
    EXPECT_EQ(saved.sizing->strategy, config::SizingStrategy::IntegerScale);

    Controller restarted;
    restarted.write_config(c.config_text());
    restarted.start();
    restarted.discover(testing::three_displays());
    EXPECT_EQ(card_of(*restarted.window), shown);
    // Card holds no strategy, so the row is checked on its own. Row 2 is IntegerScale in
    // strategy_from_index.
    EXPECT_EQ(restarted.window->sizing_strategy_index(), 2);
}

// Start is clicked with no calculation or save before it, so the click itself has to size the
// suggested pair, store it and put the same resolution on the card.
TEST(KeptChoices, AFirstStartFromAFreshPageShowsWhatRuns) {
    testing::StartedController c;
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    const auto& run = std::get<UiJob::Start>(c.jobs->jobs[0].value).groups[0].mode;
    EXPECT_EQ(c.window->virtual_resolution_text(), fmt::format("{} × {}", run.width, run.height));
    EXPECT_TRUE(c.window->has_saved_geometry());
    const config::GroupConfig saved = c.saved_config().groups[0];
    EXPECT_EQ(saved.route.as_mirror()->target_id, kA);
    EXPECT_EQ(saved.reference_source, config::ReferenceSource::display(kB));
    EXPECT_TRUE(saved.sizing);
}

TEST(KeptChoices, ARefusedStreamingScreenSaveKeepsTheDraftAndSaysWhy) {
    const config::GroupConfig group =
        stream_group(kScreen, config::ReferenceSource::display(kA),
                     sizing(listed_geometry(kA), stream_geometry(kScreen), 60000));
    const std::string stored = saved_text(two_cards(group));
    // Declared before the controller, which keeps a pointer to it. Locals are destroyed in reverse
    // order, so the file system outlives every write the controller may still make.
    testing::RefusingFileSystem files;
    Controller c;
    c.storage.files = &files;
    c.write_config(stored);
    c.start();
    c.discover(testing::three_displays());
    // A snapshot of all drafts. After each refusal the whole list is compared with it, so a
    // half-applied edit in any group is noticed.
    const std::vector<GroupDraft> before = c.drafts();
    c.window->invoke_open_streaming_screen_page();

    // Beyond the file format's 16384: the live check says so, Save refuses.
    c.type(Property::stream_width_text, std::string("16385"));
    c.window->invoke_streaming_screen_edited();
    EXPECT_EQ(c.window->stream_screen_error(),
              "Streaming screen dimensions must be between 1 and 16384");
    // Save is invoked despite the error already shown, because the handler has to refuse by itself
    // and not rely on the page to disable the button.
    c.window->invoke_save_streaming_screen();
    EXPECT_TRUE(c.window->show_streaming_screen_page());
    EXPECT_EQ(c.drafts(), before);

    // A value the check takes, refused by the disk: the page stays open
    // with the reason, and the draft stays as stored.
    c.type(Property::stream_width_text, std::string("2560"));
    c.type(Property::stream_height_text, std::string("1440"));
    c.window->invoke_streaming_screen_edited();
    EXPECT_EQ(c.window->stream_screen_error(), "");
    // The fault is switched on after the entry was accepted, so the full disk is the one reason
    // left for the save to fail.
    files.fault = testing::RefusingFileSystem::Fault::full;
    c.window->invoke_save_streaming_screen();
    EXPECT_TRUE(c.window->show_streaming_screen_page());
    EXPECT_EQ(c.window->stream_screen_error(), "") << "not an invalid entry: Save stays offered";
    EXPECT_NE(c.window->stream_screen_status_detail(), "");
    // rfind with position 0 tests for a prefix: it returns 0 when the text starts with these
    // words. The rest comes from the file error and is not fixed here.
    EXPECT_EQ(c.window->notice_text().rfind("Couldn’t save mapping groups: ", 0), 0u)
        << c.window->notice_text();
    EXPECT_EQ(c.drafts(), before);
    EXPECT_EQ(c.config_text(), stored);

    // The session is not poisoned: with room again, the next save works
    // and the exit keeps what was stored, not what the closed page held.
    files.fault = testing::RefusingFileSystem::Fault::none;
    // Closing discards the typed 2560 by 1440. The following selection and exit write
    // successfully, and neither may carry those numbers into the file.
    c.window->invoke_close_streaming_screen_page();
    c.window->invoke_select_mapping_group(0);
    EXPECT_EQ(c.drafts(), before);
    ASSERT_TRUE(exit_ui(c));
    EXPECT_EQ(c.config_text(), stored);
}

TEST(KeptChoices, ATargetSizeTheSizingCannotUseIsRefused) {
    const config::GroupConfig group =
        mirror_group(kA, config::ReferenceSource::display(kB),
                     sizing(listed_geometry(kB), listed_geometry(kA), 240000));
    const std::string stored = saved_text(two_cards(group));
    Controller c;
    c.write_config(stored);
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_open_target_screen_page();
    // 0.4 inches are 10.16 mm, so the diagonal alone passes the limit of 10 mm. Spread over 16:9
    // the sides are about 8.9 and 5.0 mm, shown as 9 × 5 mm, and both are too small for the
    // sizing.
    c.type(Property::target_diagonal_text, std::string("0.4"));
    c.window->invoke_target_size_edited();
    EXPECT_EQ(c.window->target_effective_size_text(), "9 × 5 mm");
    EXPECT_FALSE(c.window->target_size_valid());
    EXPECT_EQ(c.window->target_size_error(),
              "Screen width and height must each be between 10 and 10000 mm");
    c.window->invoke_save_target_screen_size();
    EXPECT_TRUE(c.window->show_target_screen_page());
    // The refused save must not even create the overrides file. An empty or partial one would be
    // read at the next start.
    EXPECT_FALSE(std::filesystem::exists(c.overrides_path()));
    c.window->invoke_close_target_screen_page();
    c.window->invoke_select_mapping_group(0);
    EXPECT_EQ(c.config_text(), stored);

    // An overrides file that holds such a size anyway: no commit drops the
    // sizing of a group on that display.
    Controller tiny;
    tiny.write_config(stored);
    tiny.write_overrides(
        R"({"version": 1, "displays": [{"display_id": "\\\\?\\DISPLAY#A", "diagonal_inches": 0.4}]})");
    tiny.start();
    tiny.discover(testing::three_displays());
    // Going to the other card and back makes two commits while the target has a size that cannot
    // be used. The stored sizing has to survive both, even though it could not be computed again
    // now.
    tiny.window->invoke_select_mapping_group(1);
    tiny.window->invoke_select_mapping_group(0);
    EXPECT_EQ(tiny.saved_config().groups[0].sizing, group.sizing);
}

TEST(KeptChoices, AnUnusableConfigurationIsExplainedUntilFixed) {
    // Diagnostics have to run before the controller starts, since the load failure looked for
    // below is recorded during start.
    ASSERT_TRUE(testing::start_diagnostics());
    Controller c;
    // The text ends inside the groups list, so it cannot be parsed. The same bytes are compared at
    // the end of the test.
    c.write_config("{\"version\": 2, \"groups\": [");
    c.start();
    // The parser's own message is read once and used as the expected text everywhere, so the test
    // does not depend on its wording.
    const std::string problem = c.window->reference_error();
    ASSERT_FALSE(problem.empty());
    EXPECT_EQ(c.window->notice_text(), problem);
    EXPECT_EQ(c.window->last_error_text(), problem);
    bool logged = false;
    // Other records may be present, so all of them are searched. The level, the module, the stage
    // and the full message must match in one record.
    for (const auto& r : diagnostics::recent_records()) {
        logged |= r.level == diagnostics::LogLevel::warn && r.module == "ui" &&
                  r.stage == "load-config" && r.message == problem;
    }
    EXPECT_TRUE(logged);

    c.discover(testing::three_displays());
    // Discovery refreshes the page, and opening or closing the reference page does so too. None of
    // these may clear the explanation while the file is still unusable.
    EXPECT_EQ(c.window->notice_text(), problem);
    c.window->invoke_open_manual_reference_page();
    EXPECT_EQ(c.window->reference_error(), problem);
    c.window->invoke_close_manual_reference_page();
    c.window->invoke_select_mapping_group(0);
    // Selecting a card tries to commit and is refused. The new notice contains the original
    // problem, so the user learns both why the save failed and what is wrong with the file.
    const std::string refused =
        "Couldn’t save mapping groups: The saved configuration is invalid; reset or repair "
        "it before saving: " + problem;
    EXPECT_EQ(c.window->notice_text(), refused);
    EXPECT_EQ(c.window->reference_error(), problem);
    EXPECT_EQ(c.window->last_error_text(), refused);
    // The broken text is still there byte for byte. Overwriting it with defaults would destroy
    // what the user could otherwise repair.
    EXPECT_EQ(c.config_text(), "{\"version\": 2, \"groups\": [");
}

TEST(KeptChoices, ARefusedStartNamesItsReason) {
    ASSERT_TRUE(testing::start_diagnostics());
    testing::StartedController c;
    // Plants an older failure in the status, so the check of last_error_text below passes only if
    // the refused start replaces it.
    c.update(UiUpdate{UiUpdate::Status{"Stopped", "Choose a display to start", "an older failure",
                                       false, false}});
    c.pick_target("__stream_only__");  // no diagonal: nothing to size the screen from
    // Jobs queued by the setup are dropped, so an empty list after the click proves that this
    // start queued nothing.
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    const std::string reason =
        "Configure streaming screen geometry and a reference display for Output 1";
    EXPECT_EQ(c.window->notice_text(), reason);
    EXPECT_EQ(c.window->status_detail(), "Mapping plan needs attention");
    EXPECT_EQ(c.window->last_error_text(), reason);
    EXPECT_TRUE(c.jobs->jobs.empty());
    const auto records = diagnostics::recent_records();
    // Searches from the newest record backwards, so the refusal just caused is found before any
    // earlier start-mapping record.
    const auto found = std::find_if(records.rbegin(), records.rend(), [](const auto& r) {
        return r.module == "ui" && r.stage == "start-mapping";
    });
    // Ends the test when there is no such record, because the lines below dereference the
    // iterator.
    ASSERT_NE(found, records.rend());
    EXPECT_EQ(found->level, diagnostics::LogLevel::warn);
    EXPECT_EQ(found->message, reason);
}

}  // namespace kept_choices_test
}  // namespace orvo::quick_access
