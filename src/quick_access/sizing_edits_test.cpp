// An edit that changes what a sizing is made from changes the sizing: a new
// route, target or reference brings its own, a choice that gives no
// geometry leaves none (and the page and Start say why), and an edit that
// needs a sizing is stored or refused with a reason.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace sizing_edits_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::ref;
using testing::manual_800mm_5_4;
using testing::mirror;
using testing::stream;
using testing::stream_geometry;
using testing::listed_geometry;
using testing::sizing_request;

// The cases use A and B as displays with a physical size and C as the one that is listed without.
const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C";
const std::string kStreamOnly(kStreamOnlyChoiceId);
// Compared whole with what the pages and a refused strategy pick show, so a change of the wording
// has to be made here too.
const std::string kTargetWithoutSize =
    "Target display physical size is unavailable; choose Manual or reconnect it directly";


// Two screens that differ in the diagonal alone. Without it the screen has no physical size, and
// no sizing can be made for it.
const config::StreamScreenConfig kScreen27{3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0};
const config::StreamScreenConfig kScreenWithoutDiagonal{3840, 2160, std::nullopt, 60000, {16, 9},
                                                        config::Rotation::Deg0};

// The group under test as group 0, selected, beside a sized stream-only card
// that leaves every display free.
std::string stored_text(config::GroupConfig group) {
    config::AppConfig app;
    config::GroupConfig other =
        stream(kScreen27, ref(kA), sizing_request(listed_geometry(kA), stream_geometry(kScreen27), 60000));
    // An id of its own, as the group under test is the one selected by id 0. The tests also switch
    // to this card and back to have the page filled again.
    other.id = 1;
    app.groups = {std::move(group), std::move(other)};
    app.selected_group_id = 0;
    // With the line feed this is the text that the tests compare byte for byte with the file after
    // an edit that must not write anything.
    return config::serialize_app_config(app).value() + "\n";
}

// The texts by which the main page tells a planned mode from the driver's default, put together so
// that one comparison covers them.
struct Card {
    std::string resolution, refresh;
    bool saved = false;
    friend bool operator==(const Card&, const Card&) = default;
};
// Lets a failed comparison print the texts and not the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Card& card) {
    return out << card.resolution << " / " << card.refresh << (card.saved ? " / saved" : " / not saved");
}
Card card_of(const QuickAccessWindow& w) {
    return {w.virtual_resolution_text(), w.virtual_refresh_text(), w.has_saved_geometry()};
}
// The card expected wherever no sizing can be used. `kDriverMode` below is the same 3840 × 2160 at
// 240 Hz as a Start sends it.
const Card kDriverDefault{"3840 × 2160", "Driver · 240 Hz", false};

// The expected size comes from the same calculation that the program uses, so the tests check
// which sizing is in effect and not the arithmetic. The request must hold a refresh: 144000 gives
// "Planned · 144 Hz".
Card planned_card(const config::SizingRequest& s) {
    auto result = config::calculate_virtual_mode(s);
    EXPECT_TRUE(result);
    // EXPECT lets the test run on after a failure, so without this return the next line would read
    // an empty result.
    if (!result) return {};
    return {fmt::format("{} × {}", result->virtual_width, result->virtual_height),
            fmt::format("Planned · {} Hz", *s.preferred_refresh_millihz / 1000), true};
}

// What the page says is missing: the streaming page of a stream-only group,
// the manual reference page of a manual reference, else the calculator.
std::string page_error(Controller& c) {
    // Opens the page that answers for the group, copies its error and closes it, so the caller
    // goes on from the main page. Stream only is asked first: such a group is answered by the
    // streaming page even when its reference is manual.
    QuickAccessWindow& w = *c.window;
    if (w.active_group_stream_only()) {
        w.invoke_open_streaming_screen_page();
        std::string error = w.stream_screen_error();
        w.invoke_close_streaming_screen_page();
        return error;
    }
    if (w.reference_is_manual()) {
        w.invoke_open_manual_reference_page();
        std::string error = w.reference_error();
        // On this page a plan is ready exactly when no error is shown, and each call checks that
        // the two agree.
        EXPECT_EQ(w.planned_geometry_ready(), error.empty());
        w.invoke_close_manual_reference_page();
        return error;
    }
    // With a display as the reference there is no sub-page to ask, so the calculator is run to
    // bring up the error.
    w.invoke_calculate_virtual_geometry();
    return w.reference_error();
}

// The job a Start sends for group 0, or the text that refuses it.
struct StartOutcome {
    // Taken from the job that was sent, and `refusal` is then empty. With no job sent, `refusal`
    // holds the notice shown.
    std::optional<config::VirtualMode> mode;
    std::string refusal;
};
StartOutcome start(Controller& c) {
    // Drops the jobs of earlier steps; otherwise a refused Start could pass for one that sent an
    // old job.
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    if (c.jobs->jobs.empty()) return {std::nullopt, c.window->notice_text()};
    // `std::get` throws when the first job is not a Start, and that fails the test.
    return {std::get<UiJob::Start>(c.jobs->jobs.at(0).value).groups.at(0).mode, ""};
}

// The mode that a Start has to send for this sizing. The refresh is divided as whole numbers, so
// 144000 gives 144 and a remainder would be dropped.
config::VirtualMode mode_of(const config::SizingRequest& s) {
    auto result = config::calculate_virtual_mode(s);
    EXPECT_TRUE(result);
    if (!result) return {};
    return {result->virtual_width, result->virtual_height, *s.preferred_refresh_millihz / 1000, 1};
}
// What a Start sends for a mirror group without a usable sizing. A stream-only group without one
// is refused instead.
const config::VirtualMode kDriverMode{3840, 2160, 240, 1};

TEST(SizingEdits, ARouteOrReferenceEditRebuildsTheSizingFromTheNewChoice) {
    // In each request the first geometry is the reference and the second is what it is sized for:
    // a mirror of A with reference B is (B, A).
    const auto sized_on_a = sizing_request(listed_geometry(kB), listed_geometry(kA), 144000);
    const auto manual_on_a = sizing_request(manual_800mm_5_4(), listed_geometry(kA), 144000);
    const auto stream_sized = sizing_request(listed_geometry(kA), stream_geometry(kScreen27), 60000);
    const auto a_onto_b = sizing_request(listed_geometry(kA), listed_geometry(kB), 144000);
    const auto manual_onto_b = sizing_request(manual_800mm_5_4(), listed_geometry(kB), 144000);
    const std::string no_stream_geometry = "Configure streaming screen geometry and a reference display for Output 1";
    struct Case {
        const char* name;
        config::GroupConfig stored;
        std::string pick;  // a target row, or a reference row with `reference_pick`
        // What is saved: the route's target (the stream-only id for none),
        // the reference and the sizing.
        std::string target;
        std::optional<config::ReferenceSource> reference;
        // The expected card follows from this too: none means the driver's default, and a value
        // means the card planned from it.
        std::optional<config::SizingRequest> sizing;
        std::string page_error;
        StartOutcome start;
        bool reference_pick = false;
    };
    // The rows end in one of three ways: a new sizing whose mode is started, no sizing with the
    // driver's mode started, or, for the stream-only route, no sizing and a refused Start. The
    // page's error is empty just in the rows that have a sizing.
    const std::vector<Case> cases = {
        {"mirror to stream only", mirror(kA, ref(kB), sized_on_a), kStreamOnly, kStreamOnly, ref(kB), std::nullopt,
         "Enter a valid diagonal in inches", {std::nullopt, no_stream_geometry}},
        {"mirror to a display without a size", mirror(kA, ref(kB), sized_on_a), kC, kC, ref(kB), std::nullopt,
         kTargetWithoutSize, {kDriverMode, ""}},
        // The reference drop-down cannot offer the target: the row it shows
        // instead is the group's reference, and the sizing is made from it.
        {"mirror to the reference display", mirror(kA, ref(kB), sized_on_a), kB, kB, ref(kA), a_onto_b, "",
         {mode_of(a_onto_b), ""}},
        {"stream only to a display without a size", stream(kScreen27, ref(kA), stream_sized), kC, kC, ref(kA),
         std::nullopt, kTargetWithoutSize, {kDriverMode, ""}},
        // What the page cannot show stays: the 800 mm at 5:4 and the 144 Hz.
        {"mirror with a manual reference to another display",
         mirror(kA, config::ReferenceSource::manual(), manual_on_a),
         kB, kB, config::ReferenceSource::manual(), manual_onto_b, "", {mode_of(manual_onto_b), ""}},
        {"mirror, reference to a display without a size", mirror(kA, ref(kB), sized_on_a), kC, kA, ref(kC),
         std::nullopt, "Reference display physical size is unavailable; choose Manual or reconnect it directly",
         {kDriverMode, ""}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controller c;
        // The start reads the file, so the file has to be written before it; the displays arrive
        // afterwards, and the picks are made with them listed.
        c.write_config(stored_text(k.stored));
        c.start();
        c.discover(testing::three_displays());
        if (k.reference_pick) {
            c.pick_reference(k.pick);
        } else {
            c.pick_target(k.pick);
        }

        const config::GroupConfig saved = c.saved_config().groups.at(0);
        if (k.target == kStreamOnly) {
            EXPECT_TRUE(saved.route.as_stream_only());
        } else {
            // ASSERT and not EXPECT, because the next line reads through the route.
            ASSERT_TRUE(saved.route.as_mirror());
            EXPECT_EQ(saved.route.as_mirror()->target_id, k.target);
        }
        EXPECT_EQ(saved.reference_source, k.reference);
        EXPECT_EQ(chosen_reference_source(*c.window), k.reference) << "the reference drop-down";
        EXPECT_EQ(saved.sizing, k.sizing);
        const Card card = k.sizing ? planned_card(*k.sizing) : kDriverDefault;
        EXPECT_EQ(card_of(*c.window), card);

        EXPECT_EQ(page_error(c), k.page_error);
        const StartOutcome started = start(c);
        EXPECT_EQ(started.mode, k.start.mode);
        EXPECT_EQ(started.refusal, k.start.refusal);
        // Neither the look at the page nor the Start may change what the edit stored. In
        // particular, running on the driver's mode must not bring a sizing into the file.
        EXPECT_EQ(c.saved_config().groups.at(0).sizing, k.sizing) << "after Start";

        // A second controller gets nothing but the text that the first one left, so an equal card
        // shows that it follows from what was stored and not from drafts in memory.
        Controller restarted;
        restarted.write_config(c.config_text());
        restarted.start();
        restarted.discover(testing::three_displays());
        EXPECT_EQ(card_of(*restarted.window), card) << "after a restart";
    }
}

TEST(SizingEdits, AnEditThatNeedsASizingIsStoredOrRefusedWithAReason) {
    // A refused strategy pick shows this and then the same reason that the page would give.
    const std::string refused_prefix = "Couldn’t change the sizing strategy: ";
    // The manual edits differ in how far they go: the pick alone, the pick with the page filled in
    // and saved, and the same with the diagonal left out.
    enum class Edit { integer_strategy, manual_reference, manual_plan, manual_plan_without_diagonal };
    struct Case {
        const char* name;
        config::GroupConfig stored;
        Edit edit;
        // Stored: the saved group's strategy (none: no sizing) and
        // reference; refused: the text shown, and nothing saved.
        std::optional<config::SizingStrategy> strategy;
        std::optional<config::ReferenceSource> reference;
        std::string refusal;
    };
    // Neither a target nor a reference is stored, so what the page shows by itself counts. The
    // first row then expects B as the reference, while a stored target B makes it A, since a
    // display is not offered as its own reference.
    const config::GroupConfig fresh = mirror(std::nullopt, std::nullopt);
    const auto integer = config::SizingStrategy::IntegerScale;
    const auto physical = config::SizingStrategy::MatchPhysicalSize;
    const std::vector<Case> cases = {
        // The strategy lives in the sizing: the pick makes one from what the
        // page shows, as the calculator does.
        {"fresh profile, strategy", fresh, Edit::integer_strategy, integer, ref(kB), ""},
        {"target without reference, strategy", mirror(kB, std::nullopt), Edit::integer_strategy, integer, ref(kA),
         ""},
        {"stream screen without reference, strategy", stream(kScreen27, std::nullopt), Edit::integer_strategy,
         integer, ref(kA), ""},
        {"stream screen without diagonal, strategy", stream(kScreenWithoutDiagonal, ref(kA)),
         Edit::integer_strategy, std::nullopt, ref(kA), refused_prefix + "Enter a valid diagonal in inches"},
        {"target without size, strategy", mirror(kC, ref(kB)), Edit::integer_strategy, std::nullopt, ref(kB),
         refused_prefix + kTargetWithoutSize},
        {"fresh profile, manual reference", fresh, Edit::manual_reference, std::nullopt,
         config::ReferenceSource::manual(), ""},
        {"fresh profile, manual plan", fresh, Edit::manual_plan, physical, config::ReferenceSource::manual(), ""},
        {"fresh profile, manual plan without diagonal", fresh, Edit::manual_plan_without_diagonal, std::nullopt,
         config::ReferenceSource::manual(), "Enter display measurements"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controller c;
        const std::string stored = stored_text(k.stored);
        c.write_config(stored);
        c.start();
        c.discover(testing::three_displays());
        std::string shown_refusal;
        switch (k.edit) {
            case Edit::integer_strategy:
                // 2 is the integer strategy's place in the drop-down. `type` sets the property,
                // and the call after it tells the controller of the pick.
                c.type(Property::sizing_strategy_index, 2);
                c.window->invoke_sizing_strategy_selected();
                // Read in both outcomes, so a pick that is stored must also leave the notice
                // empty.
                shown_refusal = c.window->notice_text();
                break;
            case Edit::manual_reference:
                c.pick_reference("manual");
                break;
            case Edit::manual_plan:
            case Edit::manual_plan_without_diagonal:
                c.pick_reference("manual");
                c.window->invoke_open_manual_reference_page();
                c.type(Property::reference_width_text, std::string("2560"));
                c.type(Property::reference_height_text, std::string("1440"));
                // Pixels alone give no physical size, so without the diagonal the save has to be
                // refused.
                if (k.edit == Edit::manual_plan) c.type(Property::reference_diagonal_text, std::string("27"));
                c.window->invoke_manual_reference_edited();
                c.window->invoke_save_manual_reference();
                // A page that is still open tells that the save was refused. The pick before it
                // was stored all the same, which is why that row expects the manual reference but
                // no strategy.
                if (c.window->show_manual_reference_page()) shown_refusal = c.window->reference_status_title();
                break;
        }
        EXPECT_EQ(shown_refusal, k.refusal);
        const config::GroupConfig saved = c.saved_config().groups.at(0);
        EXPECT_EQ(saved.reference_source, k.reference);
        // A group without a sizing is turned into no strategy, so a missing sizing and a wrong
        // strategy both fail here.
        EXPECT_EQ(saved.sizing ? std::optional(saved.sizing->strategy) : std::nullopt, k.strategy);
        // A refused pick has to be taken back in the drop-down as well, from 2 to 0, or the page
        // would show a strategy that the file does not hold.
        if (k.edit == Edit::integer_strategy && !k.refusal.empty()) {
            EXPECT_EQ(c.window->sizing_strategy_index(), 0) << "the drop-down shows what is stored";
            EXPECT_EQ(c.config_text(), stored);
        }
        // What the page shows after another card and back, and after a
        // restart, is what was stored.
        const std::int32_t strategy_index = k.strategy == integer ? 2 : 0;
        // Needed after the refused manual plan, which still has this page open when the cards are
        // about to be switched.
        c.window->invoke_close_manual_reference_page();
        c.window->invoke_select_mapping_group(1);
        c.window->invoke_select_mapping_group(0);
        EXPECT_EQ(c.window->sizing_strategy_index(), strategy_index) << "after another card";
        EXPECT_EQ(chosen_reference_source(*c.window), k.reference) << "after another card";
        Controller restarted;
        restarted.write_config(c.config_text());
        restarted.start();
        restarted.discover(testing::three_displays());
        EXPECT_EQ(restarted.window->sizing_strategy_index(), strategy_index) << "after a restart";
        EXPECT_EQ(chosen_reference_source(*restarted.window), k.reference) << "after a restart";
        EXPECT_EQ(restarted.window->has_saved_geometry(), k.strategy.has_value()) << "after a restart";
    }
}

TEST(SizingEdits, ManualPickedAfterAFirstSizingStartsFromItsReference) {
    // A fresh group sized by its streaming screen (on the reference shown,
    // B), then given a manual reference: the inputs show B's measurements
    // and the sizing is made from them.
    testing::StartedController c;
    c.pick_target(kStreamOnly);
    c.window->invoke_open_streaming_screen_page();
    c.type(Property::stream_diagonal_text, std::string("27"));
    c.window->invoke_streaming_screen_edited();
    c.window->invoke_save_streaming_screen();
    // Stops here if the save was refused: without a first sizing, the manual pick below would have
    // nothing to start from.
    ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
    c.pick_reference("manual");
    // These are B's numbers, 1920 × 1080 at 24 in, and not the 27 in typed for the streaming
    // screen a moment ago.
    EXPECT_EQ(c.window->reference_width_text(), "1920");
    EXPECT_EQ(c.window->reference_height_text(), "1080");
    EXPECT_EQ(c.window->reference_diagonal_text(), "24.0");
    const config::GroupConfig saved = c.saved_config().groups.at(0);
    EXPECT_EQ(saved.reference_source, config::ReferenceSource::manual());
    ASSERT_TRUE(saved.sizing);
    // The source is manual now, while the geometry in the sizing is still B's: the pick changes
    // where the measurements come from and not what they are.
    EXPECT_EQ(saved.sizing->reference, listed_geometry(kB));
    c.window->invoke_open_manual_reference_page();
    // The inputs have to be enough for a plan just as they were filled in, with nothing typed.
    EXPECT_TRUE(c.window->planned_geometry_ready()) << c.window->reference_error();
}

TEST(SizingEdits, ATargetThatLostItsSizeIsNotPlannedWithTheOldOne) {
    // C reports no size; a 27 in override gave it one, and the group was
    // sized on it with a manual reference.
    const config::DisplayOverrides override_27{1, {{kC, 27.0, std::nullopt}}};
    config::DisplayGeometry reference;
    reference.native_pixels = {2560, 1440};
    // The geometry holds millimetres: 27 in × 25.4 = 685.8 mm.
    reference.physical = config::DiagonalMm{27.0 * 25.4};
    reference.aspect_ratio = config::AspectRatio{16, 9};
    const config::GroupConfig sized_on_c =
        mirror(kC, config::ReferenceSource::manual(),
               sizing_request(reference, listed_geometry(kC, override_27), 144000));
    // The same override as `override_27`, as the file spells it. In the raw string the doubled
    // backslashes are JSON's own, so the id read from it equals `kC`.
    const std::string overrides_text =
        R"({"version": 1, "displays": [{"display_id": "\\\\?\\DISPLAY#C", "diagonal_inches": 27.0}]})";
    // The size is lost in two ways: the user clears it on the target page, or the session starts
    // without an override while the saved group still has the sizing made with it.
    for (const bool override_removed_here : {true, false}) {
        SCOPED_TRACE(override_removed_here ? "override removed on the target page" : "no override at start");
        Controller c;
        c.write_config(stored_text(sized_on_c));
        if (override_removed_here) c.write_overrides(overrides_text);
        c.start();
        c.discover(testing::three_displays());
        if (override_removed_here) {
            // Shows that the override was in use before it is taken away; otherwise the checks
            // below could pass without the loss they are about.
            ASSERT_TRUE(c.window->has_saved_geometry());
            c.window->invoke_open_target_screen_page();
            // A blank diagonal takes the override away, and C falls back to what it reports, which
            // is no size.
            c.type(Property::target_diagonal_text, std::string(""));
            c.window->invoke_target_size_edited();
            c.window->invoke_save_target_screen_size();
            ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
        }
        // Without an override at the start the file still holds a sizing, yet the card has to show
        // the driver's default, because the target that it was made for has no size now.
        EXPECT_EQ(card_of(*c.window), kDriverDefault);

        c.window->invoke_open_manual_reference_page();
        EXPECT_FALSE(c.window->planned_geometry_ready());
        EXPECT_EQ(c.window->reference_error(), kTargetWithoutSize);
        // A blank field gives the reference a fault as well. The target's message has to stay,
        // since no reference can make a plan while the target has no size.
        c.type(Property::reference_diagonal_text, std::string(""));
        c.window->invoke_manual_reference_edited();
        EXPECT_EQ(c.window->reference_error(), kTargetWithoutSize) << "with a field blanked";
        EXPECT_EQ(c.window->reference_status_title(), "Check the values");
        c.window->invoke_close_manual_reference_page();

        const StartOutcome started = start(c);
        EXPECT_EQ(started.mode, kDriverMode);
        // The file keeps what the user chose, or, once the size is taken
        // away here, what runs: with the size back, the sizing is planned
        // again.
        config::GroupConfig without_sizing = sized_on_c;
        without_sizing.sizing.reset();
        EXPECT_EQ(c.saved_config().groups.at(0), override_removed_here ? without_sizing : sized_on_c);
        c.window->invoke_stop_mapping();
        // The test plays the worker's part and sends the "Stopped" status itself before the target
        // page is used again.
        c.update(UiUpdate{UiUpdate::Status{"Stopped", "", "", false, false}});
        c.window->invoke_open_target_screen_page();
        c.type(Property::target_diagonal_text, std::string("27"));
        c.window->invoke_target_size_edited();
        c.window->invoke_save_target_screen_size();
        ASSERT_FALSE(c.window->show_target_screen_page()) << c.window->target_size_error();
        // Both ways meet here. Where the size was cleared on the page, the file had lost its
        // sizing, so the 144 Hz and the 685.8 mm of the manual reference must have been kept by
        // the session for the saved group to equal the first one again.
        EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
        EXPECT_EQ(c.saved_config().groups.at(0), sized_on_c);
    }
}

// A stream-only group whose reference lost its size saves a new screen as
// one without a sizing does: the file holds no sizing (none made for the
// old screen may run later), and with the size back a Start runs the
// screen saved.
TEST(SizingEdits, AScreenSavedWhileItsReferenceHasNoSizeRunsOnceTheSizeIsBack) {
    auto b_without_size = testing::three_displays();
    // Entry 1 is B. Without both lengths it is still listed and can stay the reference, but
    // nothing can be sized from it.
    b_without_size[1].width_mm.reset();
    b_without_size[1].height_mm.reset();
    Controller c;
    c.write_config(stored_text(
        stream(kScreen27, ref(kB), sizing_request(listed_geometry(kB), stream_geometry(kScreen27), 60000))));
    c.start();
    c.discover(b_without_size);
    c.window->invoke_open_streaming_screen_page();
    c.type(Property::stream_diagonal_text, std::string("32"));
    c.window->invoke_streaming_screen_edited();
    EXPECT_EQ(c.window->stream_screen_status_title(), "Waiting for the reference display");
    // Saving has to stay possible although nothing can be planned: the screen is the user's choice
    // and is kept without a sizing.
    EXPECT_TRUE(c.window->stream_screen_save_enabled());
    c.window->invoke_save_streaming_screen();
    ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
    config::StreamScreenConfig screen = kScreen27;
    screen.diagonal_inches = 32.0;
    // `stream` without a third argument makes a group with no sizing, so equality also shows that
    // the one made for the 27 in screen has left the file.
    EXPECT_EQ(c.saved_config().groups.at(0), stream(screen, ref(kB))) << c.config_text();

    // The size comes back with a new display list and no edit. The Start then makes the sizing
    // from the 32 in screen and stores it, as the last check shows.
    c.discover(testing::three_displays());
    const auto sized = sizing_request(listed_geometry(kB), stream_geometry(screen), 60000);
    const StartOutcome started = start(c);
    EXPECT_EQ(started.mode, mode_of(sized)) << started.refusal;
    EXPECT_EQ(c.saved_config().groups.at(0).sizing, sized);
}

// A save of the screen or the reference the group has stores nothing new,
// also while the screen waits for its reference: the file stays byte for
// byte, its sizing with it, and once the reference's size is back a Start
// runs that sizing and the file is still the one the session began with.
TEST(SizingEdits, ASaveOfWhatTheGroupHasStoresNothingNew) {
    auto b_without_size = testing::three_displays();
    b_without_size[1].width_mm.reset();
    b_without_size[1].height_mm.reset();
    // The same 27 in screen at 60 Hz with two references; the manual case needs no size from B.
    const auto on_b = sizing_request(listed_geometry(kB), stream_geometry(kScreen27), 60000);
    const auto on_manual = sizing_request(manual_800mm_5_4(), stream_geometry(kScreen27), 60000);
    enum class Typing { nothing, away_and_back, refresh_spelt_otherwise, manual_page };
    struct Case {
        std::string name;
        bool b_sized;
        Typing typing;
    };
    // B has no size in the rows but one. In that one the save could make a sizing and must still
    // leave the file as it is.
    for (const Case& k : std::vector<Case>{
             {"nothing typed, B without size", false, Typing::nothing},
             {"a diagonal typed and typed back, B without size", false, Typing::away_and_back},
             {"the refresh spelt otherwise, B without size", false, Typing::refresh_spelt_otherwise},
             {"nothing typed, B sized", true, Typing::nothing},
             {"the manual page saved as filled", false, Typing::manual_page},
         }) {
        SCOPED_TRACE(k.name);
        const bool manual = k.typing == Typing::manual_page;
        const config::SizingRequest& sizing = manual ? on_manual : on_b;
        const std::string stored =
            stored_text(stream(kScreen27, manual ? config::ReferenceSource::manual() : ref(kB), sizing));
        Controller c;
        c.write_config(stored);
        c.start();
        c.discover(k.b_sized ? testing::three_displays() : b_without_size);
        QuickAccessWindow& w = *c.window;
        if (manual) {
            w.invoke_open_manual_reference_page();
            w.invoke_save_manual_reference();
            ASSERT_FALSE(w.show_manual_reference_page()) << w.reference_error();
        } else {
            w.invoke_open_streaming_screen_page();
            if (k.typing == Typing::away_and_back) {
                // The controller is told of the 32 here, so it has seen a real change before 27
                // returns; the shared call below tells it of the second edit.
                c.type(Property::stream_diagonal_text, std::string("32"));
                w.invoke_streaming_screen_edited();
                c.type(Property::stream_diagonal_text, std::string("27"));
            } else if (k.typing == Typing::refresh_spelt_otherwise) {
                // Reads as the 60000 that is stored, so the save has to compare values and not the
                // text typed.
                c.type(Property::stream_refresh_text, std::string("60.000"));
            }
            w.invoke_streaming_screen_edited();
            // With B sized the title is the planned resolution; without its size the page can do
            // no more than wait, and the save below has to succeed in both states.
            EXPECT_EQ(w.stream_screen_status_title(),
                      k.b_sized ? planned_card(sizing).resolution : "Waiting for the reference display");
            w.invoke_save_streaming_screen();
            ASSERT_FALSE(w.show_streaming_screen_page()) << w.stream_screen_error();
        }
        // The whole text is compared, so a write of equal values in another form would show up as
        // well.
        EXPECT_EQ(c.config_text(), stored);

        // Gives B its size back where it was missing. The Start has to run the stored sizing as it
        // is, and the last check shows that it wrote no other in its place.
        c.discover(testing::three_displays());
        const StartOutcome started = start(c);
        EXPECT_EQ(started.mode, mode_of(sizing)) << started.refusal;
        EXPECT_EQ(c.config_text(), stored);
    }
}

}  // namespace sizing_edits_test
}  // namespace orvo::quick_access
