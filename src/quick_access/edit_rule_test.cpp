// The edit rule as a table (stored group, edit, displays → stored group or
// refusal), and the roads on which the stored group used to change without
// the user: display events, rows that stand in, undos, ratios picked back,
// ids spelt in another case.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace edit_rule_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::ref;
using testing::manual_800mm_5_4;
using testing::mirror;
using testing::stream;
using testing::one_group_text;
using testing::listed_geometry;
using testing::sizing_request;
using testing::stream_geometry;

// In memory each id starts with two backslashes, a question mark and one more backslash, since
// every backslash is doubled in the literal. The tests take three_displays() to list A, B and C in
// this order: they drop or blank A by index 0 and B by index 1.
const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C";
// An id three_displays() does not list, so a group stored on it has a target or reference that is
// not connected.
const std::string kGone = "\\\\?\\DISPLAY#GONE";
const std::string kStreamOnly(kStreamOnlyChoiceId);

// A 27-inch 16:9 screen at 60 Hz, the rate held in millihertz. Tests that need another size, rate
// or ratio build their own screen rather than change this one.
const config::StreamScreenConfig kScreen{2560, 1440, 27.0, 60000, {16, 9}, config::Rotation::Deg0};

// --- the rule itself, with no window

DisplayChoices listed() { return display_choices_from(testing::three_displays()); }

// The edit a callback reads when the page shows the stored group as it is.
UserEdit shown_as_stored(const GroupDraft& d, PageEdit kind, bool explicit_action = false) {
    UserEdit e;
    e.kind = kind;
    e.explicit_action = explicit_action;
    // A stream-only group has no display id to show, so its row is the fixed stream-only id. For a
    // mirror group the stored target is passed on as it is, and stays empty when none was chosen.
    e.target_row = d.stream_only ? std::optional<std::string>(kStreamOnly) : d.target_id;
    e.reference_row = d.reference_source;
    // A draft without a sizing shows strategy index 0, so that index alone does not prove that a
    // strategy was stored.
    e.strategy_index = d.sizing ? strategy_index_of(d.sizing->strategy) : 0;
    // This takes the stored reference whether it is a display or manual. The texts below do not
    // follow it: they are fixed at 2560 x 2048 and 31.5 in, the rounded form of 800 mm (800 / 25.4
    // = 31.496).
    e.manual.filled = d.sizing ? std::optional(d.sizing->reference) : std::nullopt;
    e.manual.width = "2560";
    e.manual.height = "2048";
    e.manual.diagonal = "31.5";
    e.manual.ratio_index = 3;
    e.stream.width = d.stream_width_text;
    e.stream.height = d.stream_height_text;
    e.stream.diagonal = d.stream_diagonal_text;
    e.stream.refresh = d.stream_refresh_text;
    e.stream.ratio_index = static_cast<std::int32_t>(d.stream_ratio_index);
    e.stream.orientation_index = static_cast<std::int32_t>(d.stream_orientation_index);
    return e;
}

// Every source an edit may rebuild a part from differs here from the stored
// sizing's part: the manual inputs, the strategy shown, the typed and the
// kept mirror refresh from the stored one. The stored sizing was made on
// sizes the displays no longer report: every edit builds on the sizing as
// it runs now, so a display's part, kept or rebuilt, is its listed size. So each cell of the table
// shows: a part kept that should be rebuilt, or rebuilt that should be kept, changes the result.
TEST(EditRule, EachEditRebuildsOnlyItsPartsOfTheStoredSizing) {
    // A fourth display is added so that the route row can move to a target that is neither the
    // stored target A nor the reference B. A wrong mix of the three would then show in the result.
    std::vector<display::DisplayInfo> displays = testing::three_displays();
    displays.push_back(testing::display_info("\\\\?\\DISPLAY#D", "Wide", 3840, 2160, 700.0, 394.0));
    const DisplayChoices now = display_choices_from(displays);
    // The lookup result is dereferenced unchecked, so this may be called only with ids that are in
    // the list built above.
    const auto geometry_of = [&](const std::string& id) { return choice_geometry(*find_choice(now, id)); };
    const std::string kD = "\\\\?\\DISPLAY#D";
    // The sizes the stored sizings were made on.
    config::DisplayGeometry old_a = geometry_of(kA), old_b = geometry_of(kB);
    // Only the physical size is made old; pixels and ratio stay as listed. A result that still
    // carries 590 x 332 mm for A or 520 x 293 mm for B was not brought up to the listed size.
    old_a.physical = config::DimensionsMm{590.0, 332.0};
    old_b.physical = config::DimensionsMm{520.0, 293.0};
    const config::DisplayGeometry old_screen = stream_geometry(kScreen);
    const config::DisplayGeometry manual = manual_800mm_5_4();

    // The sizing is stored at 144 Hz while the draft keeps 120 Hz as its mirror refresh. Results
    // of 144000 therefore prove that the stored rate was kept, and 120000 would mean it was
    // rebuilt from the draft.
    const auto mirror_draft = [&](config::ReferenceSource reference, const config::DisplayGeometry& ref_geometry) {
        GroupDraft d = draft_from_group_config(
            mirror(kA, std::move(reference), sizing_request(ref_geometry, old_a, 144000)));
        d.mirror_refresh_millihz = 120000;
        // These texts are set after the draft is made from the config, so they replace whatever it
        // filled in. They matter only to the route to stream only, which has to build its target
        // and its 50 Hz from them.
        d.stream_width_text = "1920";
        d.stream_height_text = "1080";
        d.stream_diagonal_text = "24";
        d.stream_refresh_text = "50";
        return d;
    };
    // Four rates are kept apart for the stream-only group: 60 Hz in the stored sizing, 50 Hz in
    // the draft text, 100 Hz kept for mirroring and 120 Hz typed in the edit. The rate in a result
    // tells which source was used.
    const auto stream_draft = [&](const std::string& diagonal_text) {
        GroupDraft d = draft_from_group_config(stream(kScreen, ref(kB), sizing_request(old_b, old_screen, 60000)));
        d.mirror_refresh_millihz = 100000;
        d.stream_diagonal_text = diagonal_text;  // the screen as it is now typed
        d.stream_refresh_text = "50";
        return d;
    };
    const GroupDraft mirror_on_b = mirror_draft(ref(kB), old_b);
    const GroupDraft mirror_on_manual = mirror_draft(config::ReferenceSource::manual(), manual);
    const GroupDraft streaming = stream_draft("30");

    // What an edit rebuilds each part from.
    config::DisplayGeometry typed_manual;
    // The geometry that the typed texts 2400, 1350 and 30 must produce. The diagonal is stored in
    // millimetres, 30 x 25.4 = 762, and ratio index 0 stands for 16:9.
    typed_manual.native_pixels = {2400, 1350};
    typed_manual.physical = config::DiagonalMm{30.0 * 25.4};
    typed_manual.aspect_ratio = config::AspectRatio{16, 9};
    config::DisplayGeometry screen_now = old_screen;
    // The draft's text says 30 in while the stored sizing was made on 27 in. Saving the screen
    // must use 762 mm, with the pixels and ratio unchanged.
    screen_now.physical = config::DiagonalMm{30.0 * 25.4};
    // Every row shows this strategy unless its own edit picks another. It differs from the stored
    // one, so it may appear in the result only where the edit is one that takes the strategy.
    const auto rounded = config::SizingStrategy::RoundedScale;

    // Each row names the stored draft, the kind of edit and what the edit changes, followed by the
    // four parts the resulting sizing must have. The alignment has no column because no edit may
    // change it.
    struct Row {
        const char* name;
        GroupDraft stored;
        PageEdit kind;
        std::function<void(UserEdit&)> edit;
        config::DisplayGeometry target, reference;
        config::SizingStrategy strategy;
        std::uint32_t refresh;
    };
    // The strategy the stored sizings hold. Rows that expect it prove that the different strategy
    // on the page was ignored.
    const auto physical = config::SizingStrategy::MatchPhysicalSize;
    // In the route from display to stream only, the target comes from the draft's 1920 x 1080, 24
    // in texts and the rate from its 50 Hz, giving 50000. The stored 144000 and the kept 120000
    // would both be wrong, while reference B and the strategy survive.
    const std::vector<Row> rows = {
        {"route, display to display", mirror_on_b, PageEdit::route,
         [&](UserEdit& e) { e.target_row = kD; }, geometry_of(kD), geometry_of(kB), physical,
         144000},
        {"route, display to stream only", mirror_on_b, PageEdit::route,
         [&](UserEdit& e) { e.target_row = kStreamOnly; },
         stream_geometry({1920, 1080, 24.0, 50000, {16, 9}, config::Rotation::Deg0}),
         geometry_of(kB), physical, 50000},
        {"route, stream only to a display", streaming, PageEdit::route,
         [&](UserEdit& e) { e.target_row = kA; }, geometry_of(kA), geometry_of(kB), physical,
         100000},
        {"reference", mirror_on_manual, PageEdit::reference,
         [&](UserEdit& e) { e.reference_row = ref(kB); }, geometry_of(kA), geometry_of(kB),
         physical, 144000},
        {"strategy", mirror_on_b, PageEdit::strategy, [&](UserEdit& e) { e.strategy_index = 2; },
         geometry_of(kA), geometry_of(kB), config::SizingStrategy::IntegerScale, 144000},
        {"manual inputs, with the strategy on their page", mirror_on_manual,
         PageEdit::manual_inputs, [&](UserEdit&) {}, geometry_of(kA), typed_manual, rounded,
         144000},
        {"streaming screen", streaming, PageEdit::stream_screen,
         [&](UserEdit& e) {
             // The new rate is given both as text and as a typed mark. The expected 120000 matches
             // neither the stored 60000 nor the 50000 that the draft's own text would give.
             e.stream.refresh = "120";
             e.stream.refresh_typed = true;
         },
         screen_now, geometry_of(kB), physical, 120000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserEdit e = shown_as_stored(row.stored, row.kind);
        // A strategy shown that differs from the stored one is taken only by
        // the edits that take it.
        e.strategy_index = strategy_index_of(rounded);
        // The inputs are marked as typed and carry the 800 mm geometry as what they were filled
        // from. They are set for every row, so a row other than the manual one fails if it picks
        // them up. The row's own edit runs afterwards and can still override any of this.
        e.manual = ManualInputs{"2400", "1350", "30", 0, 0, true, true, true, true, true, manual};
        row.edit(e);
        const EditOutcome out = apply_user_edit(row.stored, e, now, true);
        // The refusal text is read only when the assertion fails, which is when it exists. The
        // next assertion guards the reads of the sizing in the same way.
        ASSERT_FALSE(out.refusal) << *out.refusal;
        ASSERT_TRUE(out.draft.sizing);
        EXPECT_EQ(out.draft.sizing->target, row.target);
        EXPECT_EQ(out.draft.sizing->reference, row.reference);
        EXPECT_EQ(out.draft.sizing->strategy, row.strategy);
        EXPECT_EQ(out.draft.sizing->preferred_refresh_millihz, row.refresh);
        // The alignment is compared with the stored draft, not with a table value, since it has to
        // pass through every kind of edit unchanged.
        EXPECT_EQ(out.draft.sizing->alignment, row.stored.sizing->alignment);
        // The same rule previews what it stores.
        EXPECT_EQ(out.request, PageRequest(*out.draft.sizing));
    }
    // A mirror group's sizing has no screen: a screen saved there waits in
    // the draft.
    UserEdit e = shown_as_stored(mirror_on_b, PageEdit::stream_screen);
    // The draft's own diagonal is 24 in, so finding 32 afterwards proves that the typed screen
    // reached it.
    e.stream.diagonal = "32";
    e.stream.screen_typed = true;
    const EditOutcome out = apply_user_edit(mirror_on_b, e, now, true);
    // This compares with the untouched stored sizing, which still holds the old display sizes.
    // Saving a screen on a mirror group thus does not even bring the sizing up to the listed
    // sizes, unlike the edits in the table.
    EXPECT_EQ(out.draft.sizing, mirror_on_b.sizing);
    EXPECT_EQ(out.draft.stream_diagonal_text, "32");
}

TEST(EditRule, ARowThatStandsInForTheGroupsDisplayIsNeverTaken) {
    const config::SizingRequest mirrored = sizing_request(listed_geometry(kB), listed_geometry(kA), 144000);
    const config::SizingRequest streamed = sizing_request(listed_geometry(kA), stream_geometry(kScreen), 60000);
    struct Row {
        const char* name;
        config::GroupConfig group;
        PageEdit kind;
        std::optional<std::string> target_row;  // shown, standing in
        std::optional<config::ReferenceSource> reference_row;
        std::optional<std::string> refusal;
    };
    const std::string gone_text = "The target display of Output 1 is not connected";
    const std::vector<Row> rows = {
        {"Start, a display stands in for the target", mirror(kGone, ref(kB), mirrored), PageEdit::none, kA, ref(kB),
         gone_text},
        {"Start, the stream-only row stands in for the target", mirror(kGone, std::nullopt), PageEdit::none,
         kStreamOnly, std::nullopt, gone_text},
        {"Save plan, a display stands in for the target", mirror(kGone, config::ReferenceSource::manual()),
         PageEdit::manual_inputs, kA, config::ReferenceSource::manual(), gone_text},
        {"Start, a display stands in for the reference", mirror(kA, ref(kGone), mirrored), PageEdit::none, kA,
         ref(kB), std::nullopt},
        {"Start without a sizing, a display stands in for the reference", mirror(kA, ref(kGone)), PageEdit::none, kA,
         ref(kB), std::nullopt},
        {"Save screen, a display stands in for the reference", stream(kScreen, ref(kGone), streamed),
         PageEdit::stream_screen, kStreamOnly, ref(kB), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GroupDraft stored = draft_from_group_config(row.group);
        UserEdit e = shown_as_stored(stored, row.kind, true);
        e.target_row = row.target_row;
        // A row stands in when it differs from what is stored. With the target stored as GONE and
        // A shown, this is true. With A stored and shown, it is false, and only the reference mark
        // can be set.
        e.target_stands_in = row.target_row != (stored.stream_only ? std::optional(kStreamOnly) : stored.target_id);
        e.reference_row = row.reference_row;
        e.reference_stands_in = row.reference_row != stored.reference_source;
        const EditOutcome out = apply_user_edit(stored, e, listed(), true);
        EXPECT_EQ(out.refusal, row.refusal);
        EXPECT_EQ(out.draft.target_id, stored.target_id);
        EXPECT_EQ(out.draft.stream_only, stored.stream_only);
        EXPECT_EQ(out.draft.reference_source, stored.reference_source);
        EXPECT_EQ(out.draft.sizing, stored.sizing);
    }

    // A first row shown for no choice is what an explicit action takes.
    const GroupDraft fresh = new_group_draft(0);
    // A new draft has no stored choice that a row could stand in for, so the marks stay unset. The
    // same explicit action that took nothing above now takes both shown rows and reports that it
    // made a change.
    UserEdit e = shown_as_stored(fresh, PageEdit::none, true);
    e.target_row = kA;
    e.reference_row = ref(kB);
    const EditOutcome out = apply_user_edit(fresh, e, listed(), true);
    EXPECT_EQ(out.draft.target_id, kA);
    EXPECT_EQ(out.draft.reference_source, ref(kB));
    EXPECT_TRUE(out.made);
}

// Covers four states of the reference: listed with its size, listed without one, not listed, and
// stored in another form. Only a display that is listed but reports no size stops the plan.
TEST(EditRule, WhatIsPlannedIsTheStoredSizingOnTheSizesTheDisplaysReportNow) {
    const config::SizingRequest mirrored = sizing_request(listed_geometry(kB), listed_geometry(kA), 144000);
    const GroupDraft d = draft_from_group_config(mirror(kA, ref(kB), mirrored));
    EXPECT_EQ(planned_sizing(d, listed(), true), mirrored);
    // The EDID read failing: no display reports a size.
    DisplayChoices unsized = listed();
    // Both dimensions are cleared on every display while the displays stay in the list. This is a
    // different case from an unplugged display and has the opposite result.
    for (auto& c : unsized) c.physical_width_mm = c.physical_height_mm = std::nullopt;
    EXPECT_EQ(planned_sizing(d, unsized, true), std::nullopt);
    // The reference unplugged: the stored plan runs.
    DisplayChoices without_b = listed();
    std::erase_if(without_b, [](const auto& c) { return c.id == kB; });
    // With B absent there is no current size to replace the stored one, so the sizing is planned
    // exactly as stored.
    EXPECT_EQ(planned_sizing(d, without_b, true), mirrored);
    // A reference stored as a diagonal is the display's own size.
    GroupDraft diagonal = d;
    // A diagonal of about 609.4 mm at 531:299 describes the same panel as 531 x 299 mm. The
    // expected value is the stored sizing itself, so the diagonal form must be kept and not turned
    // into width and height.
    diagonal.sizing->reference.physical = config::DiagonalMm{std::hypot(531.0, 299.0)};
    diagonal.sizing->reference.aspect_ratio = config::AspectRatio{531, 299};
    EXPECT_EQ(planned_sizing(diagonal, listed(), true), diagonal.sizing);
}

// --- through the handlers: the file changes only by an edit

// A read-only config-v2.json: any write would be refused and said.
struct ReadOnlyController : Controller {
    // The config is written before lock() sets the fault. The tests that use this type call lock()
    // before start(), so a write during startup would be refused as well.
    explicit ReadOnlyController(const std::string& text) {
        write_config(text);
        storage.files = &refusing;
    }
    void lock() { refusing.fault = testing::RefusingFileSystem::Fault::read_only; }
    testing::RefusingFileSystem refusing;
};

// The list is taken by value, so the caller's displays keep their sizes. Each display stays
// listed, just without a physical size.
std::vector<display::DisplayInfo> without_sizes(std::vector<display::DisplayInfo> displays) {
    for (auto& d : displays) d.width_mm = d.height_mm = std::nullopt;
    return displays;
}

// The first session meets missing sizes, card switches, a failed discovery and an exit, and must
// leave the file text unchanged. The second starts from that text with the sizes back and must
// plan both groups without another edit.
TEST(DisplayEvents, AFailedSizeReadChangesNoStoredGroupAndItsSizingComesBack) {
    // A sized mirror group and a sized stream-only group: the EDID read
    // fails for the whole session, with no click.
    config::AppConfig app;
    app.groups = {mirror(kA, ref(kB), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)),
                  stream(kScreen, ref(kA), sizing_request(listed_geometry(kA), stream_geometry(kScreen), 60000))};
    // The two groups share one config and need different ids; the second card added in
    // with_second_card() is numbered the same way.
    app.groups[1].id = 1;
    app.selected_group_id = 0;
    const std::string stored = config::serialize_app_config(app).value() + "\n";
    ReadOnlyController c(stored);
    c.lock();
    c.start();
    c.discover(without_sizes(testing::three_displays()));
    // Not planned while no size is reported, as for a group without one.
    EXPECT_EQ(c.window->virtual_refresh_text(), "Driver · 240 Hz");
    // Switching cards away and back reloads the page from the drafts. It must not store the
    // unsized state that the page shows at this moment.
    c.window->invoke_select_mapping_group(1);
    c.window->invoke_select_mapping_group(0);
    c.update(UiUpdate{UiUpdate::DiscoveryFailed{"Display discovery failed: 2"}});
    // Leaving must succeed even though the file is read-only, which it can do only if there is
    // nothing to write.
    EXPECT_TRUE(testing::exit_ui(c)) << c.window->last_error_text();
    EXPECT_EQ(c.config_text(), stored);

    // The next session reads the sizes again: both are planned.
    ReadOnlyController next(stored);
    next.lock();
    next.start();
    next.discover(testing::three_displays());
    // The stored 144000 millihertz shown in hertz. The same group showed the driver's 240 Hz while
    // no size was reported.
    EXPECT_EQ(next.window->virtual_refresh_text(), "Planned · 144 Hz");
    next.window->invoke_start_mapping();
    // One start job carries both groups. The size check must pass before the job is read by index
    // below.
    ASSERT_EQ(next.jobs->jobs.size(), 1u) << next.window->notice_text();
    const auto& groups = std::get<UiJob::Start>(next.jobs->jobs[0].value).groups;
    EXPECT_EQ(groups.at(0).mode.refresh_numerator, 144u);
    EXPECT_TRUE(std::holds_alternative<config::StreamOnlyRoute>(groups.at(1).route));
    EXPECT_EQ(next.config_text(), stored);
}

// A display event while a sub-page is open keeps what was typed there and
// re-runs the page's own preview: its Save follows the displays now.
TEST(DisplayEvents, AnOpenSubPageKeepsWhatWasTypedAndPreviewsItAgain) {
    // Without A the target is not connected, so the preview cannot be ready at first, whatever is
    // typed.
    auto without_a = testing::three_displays();
    without_a.erase(without_a.begin());
    const std::vector<std::pair<const char*, std::function<void(Controller&)>>> events = {
        {"display list", [](Controller& c) { c.discover(testing::three_displays()); }},
        {"failed read",
         [](Controller& c) {
             c.update(UiUpdate{UiUpdate::DiscoveryFailed{"QueryDisplayConfig failed"}});
         }},
    };
    // Every event is tried on both pages, each time with a new controller, so nothing typed or
    // saved in one case reaches the next.
    for (const auto& [name, event] : events) {
        SCOPED_TRACE(name);
        {
            SCOPED_TRACE("manual reference page");
            Controller c;
            c.write_config(one_group_text(
                mirror(kA, config::ReferenceSource::manual(),
                       sizing_request(manual_800mm_5_4(), listed_geometry(kA), 144000))));
            c.start();
            c.discover(without_a);
            c.window->invoke_open_manual_reference_page();
            // Setting the property only changes the text. The callback that follows has no
            // arguments, so the handler must read what was typed from the window.
            c.type(Property::reference_width_text, std::string("2400"));
            c.window->invoke_manual_reference_edited();
            EXPECT_FALSE(c.window->planned_geometry_ready());  // the target is not connected
            // A comes back with no further edit callback. The preview can become ready only if the
            // display event itself runs it again with the typed width.
            c.discover(testing::three_displays());
            EXPECT_TRUE(c.window->planned_geometry_ready());
            event(c);
            EXPECT_EQ(c.window->reference_width_text(), "2400");
            ASSERT_TRUE(c.window->planned_geometry_ready());
            c.window->invoke_save_manual_reference();
            ASSERT_FALSE(c.window->show_manual_reference_page()) << c.window->reference_error();
            // The typed 2400 replaces the stored width, so the save used the page as it was typed
            // and not values reloaded by the event.
            EXPECT_EQ(c.saved_config().groups[0].sizing->reference.native_pixels.width, 2400u);
        }
        {
            SCOPED_TRACE("streaming screen page");
            const config::StreamScreenConfig screen{3840,  2160,    27.0,
                                                    60000, {16, 9}, config::Rotation::Deg0};
            Controller c;
            c.write_config(one_group_text(
                stream(screen, ref(kB),
                       sizing_request(listed_geometry(kB), stream_geometry(screen), 60000))));
            c.start();
            c.discover(testing::three_displays());
            c.window->invoke_open_streaming_screen_page();
            // 1440 Hz is over the 1000 Hz limit. An invalid text must survive the event with its
            // error, and Save must stay off; falling back to the stored 60 Hz would lose what the
            // user typed.
            c.type(Property::stream_refresh_text, std::string("1440"));
            c.window->invoke_streaming_screen_edited();
            EXPECT_FALSE(c.window->stream_screen_save_enabled());
            event(c);
            EXPECT_EQ(c.window->stream_refresh_text(), "1440");
            EXPECT_EQ(c.window->stream_screen_error(), "Refresh rate must be at most 1000 Hz");
            EXPECT_FALSE(c.window->stream_screen_save_enabled());
            c.type(Property::stream_refresh_text, std::string("120"));
            c.window->invoke_streaming_screen_edited();
            // The event comes a second time, now over a valid text, to show that it neither
            // restores the old error nor turns Save off.
            event(c);
            EXPECT_EQ(c.window->stream_refresh_text(), "120");
            ASSERT_TRUE(c.window->stream_screen_save_enabled()) << c.window->stream_screen_error();
            c.window->invoke_save_streaming_screen();
            ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
            EXPECT_EQ(c.saved_config().groups[0].sizing->preferred_refresh_millihz, 120000u);
        }
    }
}

// Starting reads the stored sizing again against the listed sizes. A small difference between a
// hand-measured reference and the reported one must not count as an edit.
TEST(DisplayEvents, AStartOnAReferenceStoredAsADiagonalWritesNothing) {
    // B measured by hand as 24 in at 16:9: near its EDID size, not equal.
    config::DisplayGeometry b = listed_geometry(kB);
    // 24 in is 609.6 mm, while 531 x 299 mm has a diagonal of about 609.4 mm. The ratios are just
    // as close, 1.778 against 1.776, so an exact comparison would find a difference.
    b.physical = config::DiagonalMm{24.0 * 25.4};
    b.aspect_ratio = config::AspectRatio{16, 9};
    const std::string stored = one_group_text(mirror(kA, ref(kB), sizing_request(b, listed_geometry(kA), 144000)));
    ReadOnlyController c(stored);
    c.lock();
    c.start();
    c.discover(testing::three_displays());
    c.window->invoke_start_mapping();
    // The group still starts. The unchanged file is therefore not the result of a start that was
    // refused.
    EXPECT_EQ(c.jobs->jobs.size(), 1u) << c.window->notice_text();
    EXPECT_EQ(c.config_text(), stored);
}

// Picking another target puts the sizing aside, and picking the first one again finds it. What was
// put aside must still be checked against the sizes reported at that moment before it is planned.
TEST(HeldSizings, ASizingFoundAgainIsNotPlannedOnADisplayThatLostItsSize) {
    // Mirror A, reference B, 144 Hz; a detour through "Stream only" while A
    // loses its size.
    const std::string stored =
        one_group_text(mirror(kA, ref(kB), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)));
    Controller c;
    c.write_config(stored);
    c.start();
    c.discover(testing::three_displays());
    c.pick_target(kStreamOnly);
    auto displays = testing::three_displays();
    // Index 0 is A, the target of the stored group. B keeps its size, so only the target's missing
    // size can stop the plan.
    displays[0].width_mm = displays[0].height_mm = std::nullopt;
    c.discover(displays);
    c.pick_target(kA);
    EXPECT_EQ(c.window->virtual_refresh_text(), "Driver · 240 Hz");
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u);
    // The start must agree with the text on the page: the default mode is sent, not the 144 Hz of
    // the sizing that was found again.
    EXPECT_EQ(std::get<UiJob::Start>(c.jobs->jobs[0].value).groups.at(0).mode, config::kDefaultVirtualMode);
    // A size reported again is the one the sizing was made on: planned.
    c.window->invoke_stop_mapping();
    // The stop request is followed by the worker's status, which the test has to supply. Discovery
    // then runs on a controller that has been told mapping ended.
    c.update(UiUpdate{UiUpdate::Status{"Stopped", "", "", false, false}});
    c.discover(testing::three_displays());
    EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
    EXPECT_TRUE(testing::exit_ui(c));
    // The detour did save edits along the way. Equal text at the end means the sizing came back
    // whole, with no trace of the time without a size.
    EXPECT_EQ(c.config_text(), stored);
}

// Each case makes an edit and takes it back while something needed to rebuild the sizing is
// missing. The original text can return only if the sizing was held, not calculated anew.
TEST(HeldSizings, AnEditAndItsUndoGiveTheStoredGroupBack) {
    const std::string stored =
        one_group_text(mirror(kA, ref(kB), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)));
    {
        SCOPED_TRACE("the reference unplugged during the detour");
        Controller c;
        c.write_config(stored);
        c.start();
        auto without_b = testing::three_displays();
        // The second entry is B, the reference. It is absent while the target is switched, and
        // returns only after A has been picked again.
        without_b.erase(without_b.begin() + 1);
        c.discover(without_b);
        c.pick_target(kStreamOnly);
        c.pick_target(kA);
        c.discover(testing::three_displays());
        // Selecting the group that is already selected edits nothing and must not disturb what was
        // restored.
        c.window->invoke_select_mapping_group(0);
        EXPECT_TRUE(testing::exit_ui(c));
        EXPECT_EQ(c.config_text(), stored);
    }
    {
        SCOPED_TRACE("no display reporting a size during the detour");
        Controller c;
        c.write_config(stored);
        c.start();
        // With no sizes at all, neither pick can make a sizing from the displays, so the 144 Hz
        // expected below must come from the one that was stored.
        c.discover(without_sizes(testing::three_displays()));
        c.pick_target(kStreamOnly);
        c.pick_target(kA);
        c.discover(testing::three_displays());
        EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
        EXPECT_TRUE(testing::exit_ui(c));
        EXPECT_EQ(c.config_text(), stored);
    }
    {
        SCOPED_TRACE("the overrides file unreadable, two sized steps between");
        Controller c;
        c.write_config(stored);
        // The JSON stops inside an open array, so it cannot be parsed.
        c.write_overrides(R"({"version": 1, "displays": [)");
        c.start();
        c.discover(testing::three_displays());
        c.pick_reference("manual");
        // Confirms that the first pick really changed the file. Otherwise the final comparison
        // would pass even if none of the picks had been taken.
        ASSERT_EQ(c.saved_config().groups[0].reference_source, config::ReferenceSource::manual());
        c.pick_reference(kC);
        c.pick_reference(kB);
        EXPECT_TRUE(testing::exit_ui(c));
        EXPECT_EQ(c.config_text(), stored);
    }
}

// The stored group and a second card to switch to.
std::string with_second_card(config::GroupConfig first) {
    // The second card mirrors C with neither reference nor sizing, so switching to it shows a page
    // with nothing in common with the first group's choices.
    config::GroupConfig second = mirror(kC, std::nullopt);
    second.id = 1;
    config::AppConfig app;
    app.groups = {std::move(first), std::move(second)};
    app.selected_group_id = 0;
    return config::serialize_app_config(app).value() + "\n";
}

// The strategy and the manual measurements are the user's choices: steps
// that edit nothing never change them, and going back to a choice gives
// back what it held.
TEST(Choices, GoingBackToAChoiceGivesBackWhatTheUserChose) {
    // Each detour runs while the first group is on stream only and has no sizing. The user's
    // strategy then exists only outside the sizing, where a careless reload of the page could
    // replace it with index 0.
    config::SizingRequest integer =
        sizing_request(listed_geometry(kB), listed_geometry(kA), 144000);
    integer.strategy = config::SizingStrategy::IntegerScale;
    const std::string on_side = with_second_card(mirror(kA, ref(kB), integer));
    const std::vector<std::pair<const char*, std::function<void(Controller&)>>> detours = {
        {"card round trip",
         [](Controller& c) {
             c.window->invoke_select_mapping_group(1);
             c.window->invoke_select_mapping_group(0);
         }},
        {"add and remove",
         [](Controller& c) {
             // With ids 0 and 1 in use, the added group is number 2 and is removed at once.
             // Selecting the first card again makes the page show the group under test.
             c.window->invoke_add_mapping_group();
             c.window->invoke_confirm_remove_group(2);
             c.window->invoke_select_mapping_group(0);
         }},
        {"wheel",
         [](Controller& c) {
             c.window->invoke_step_mapping_group(1);
             c.window->invoke_step_mapping_group(-1);
         }},
        {"refused strategy pick",
         [](Controller& c) {
             // Without a sizing a strategy pick is refused. The index the test typed must be set
             // back to 2, or the page would show a choice that was never stored.
             c.type(Property::sizing_strategy_index, 1);
             c.window->invoke_sizing_strategy_selected();
             EXPECT_EQ(c.window->sizing_strategy_index(), 2);
         }},
    };
    for (const auto& [name, detour] : detours) {
        SCOPED_TRACE(name);
        Controller c;
        c.write_config(on_side);
        c.start();
        c.discover(testing::three_displays());
        c.pick_target(kStreamOnly);  // the screen has no diagonal: no sizing
        // Checks that the detour really starts without a sizing; with one present, the strategy
        // would survive for a simpler reason.
        ASSERT_FALSE(c.drafts()[0].sizing);
        detour(c);
        EXPECT_EQ(c.window->sizing_strategy_index(), 2);
        c.pick_target(kA);
        // The whole file is compared, so the route, the reference, the geometry and the integer
        // strategy must all return together.
        EXPECT_EQ(c.config_text(), on_side);
    }
    {
        SCOPED_TRACE("manual measurements, back from a display reference");
        const std::string manual = with_second_card(
            mirror(kA, config::ReferenceSource::manual(),
                   sizing_request(manual_800mm_5_4(), listed_geometry(kA), 144000)));
        Controller c;
        c.write_config(manual);
        c.start();
        c.discover(testing::three_displays());
        // Picking B puts the manual geometry aside. The card round trip then reloads the page
        // before Manual is picked again, so the measurements cannot come from inputs left on the
        // page.
        c.pick_reference(kB);
        c.window->invoke_select_mapping_group(1);
        c.window->invoke_select_mapping_group(0);
        c.pick_reference("manual");
        EXPECT_EQ(c.config_text(), manual);
        c.window->invoke_open_manual_reference_page();
        // The stored 800 mm is shown in inches with one decimal: 800 / 25.4 = 31.496.
        EXPECT_EQ(c.window->reference_diagonal_text(), "31.5");
    }
    {
        SCOPED_TRACE("Manual without a sizing, back from a display reference");
        const std::string blank = with_second_card(mirror(kA, config::ReferenceSource::manual()));
        Controller c;
        c.write_config(blank);
        c.start();
        c.discover(testing::three_displays());
        c.pick_reference(kB);
        // B does give the group a sizing. Going back to Manual must drop it again, because Manual
        // held none before, and must not pass B's size off as a manual measurement.
        ASSERT_TRUE(c.saved_config().groups[0].sizing);
        c.pick_reference("manual");
        EXPECT_EQ(c.config_text(), blank);
    }
}

// The page shows an unlisted ratio as its nearest row, so the same index can mean either the
// stored 5:4 or a picked 4:3. An actual pick must store the ratio of the row.
TEST(RatioPicks, APickedRatioReplacesAnUnlistedOneEvenWhenItIsTheRowShown) {
    // 5:4 shows as its nearest row, 4:3.
    const config::StreamScreenConfig five_four{2560, 2048, 27.0, 60000, {5, 4}, config::Rotation::Deg0};
    {
        SCOPED_TRACE("streaming screen");
        Controller c;
        c.write_config(one_group_text(stream(five_four, config::ReferenceSource::manual(),
                                          sizing_request(manual_800mm_5_4(), stream_geometry(five_four), 60000))));
        c.start();
        c.discover(testing::three_displays());
        c.window->invoke_open_streaming_screen_page();
        const std::int32_t shown = c.window->stream_ratio_index();
        // Index 0 is picked first and then the row first shown, with the callback after each. The
        // final index equals the starting one, so comparing the two would miss the pick and keep
        // 5:4.
        c.type(Property::stream_ratio_index, 0);
        c.window->invoke_streaming_screen_edited();
        c.type(Property::stream_ratio_index, shown);
        c.window->invoke_streaming_screen_edited();
        c.window->invoke_save_streaming_screen();
        ASSERT_FALSE(c.window->show_streaming_screen_page()) << c.window->stream_screen_error();
        const config::AppConfig saved = c.saved_config();
        // The pointer is null if the saved route is not stream only, hence the assertion below.
        // The config is kept in a local so that the route outlives the pointer's use.
        const auto* screen = saved.groups[0].route.as_stream_only();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->screen.aspect_ratio, (config::AspectRatio{4, 3}));
    }
    {
        SCOPED_TRACE("manual reference");
        Controller c;
        c.write_config(one_group_text(mirror(kA, config::ReferenceSource::manual(),
                                          sizing_request(manual_800mm_5_4(), listed_geometry(kA), 144000))));
        c.start();
        c.discover(testing::three_displays());
        c.window->invoke_open_manual_reference_page();
        // The same round trip on the other page, where the ratio belongs to the sizing's reference
        // instead of the streaming screen.
        const std::int32_t shown = c.window->reference_ratio_index();
        c.type(Property::reference_ratio_index, 0);
        c.window->invoke_manual_reference_edited();
        c.type(Property::reference_ratio_index, shown);
        c.window->invoke_manual_reference_edited();
        c.window->invoke_save_manual_reference();
        ASSERT_FALSE(c.window->show_manual_reference_page()) << c.window->reference_error();
        const auto sizing = c.saved_config().groups[0].sizing;
        ASSERT_TRUE(sizing);
        EXPECT_EQ(sizing->reference.aspect_ratio, (config::AspectRatio{4, 3}));
    }
}

// The ids differ from the listed ones only in case. Finding the display, planning and starting
// must all work, while the file keeps the spelling it had.
TEST(DisplayIds, AnIdSpeltInAnotherCaseIsTheSameDisplay) {
    const std::string lower_a = "\\\\?\\display#a", lower_b = "\\\\?\\display#b";
    const std::string stored =
        one_group_text(mirror(lower_a, ref(lower_b), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)));
    ReadOnlyController c(stored);
    c.lock();
    c.start();
    c.discover(testing::three_displays());
    // The page reports the id in the listed spelling, not the stored one, so a plain comparison of
    // the two would see a changed choice.
    EXPECT_EQ(target_choice_id(*c.window, c.window->target_choice_index()), kA);
    EXPECT_EQ(chosen_reference_source(*c.window), ref(kB));
    EXPECT_EQ(c.window->virtual_refresh_text(), "Planned · 144 Hz");
    c.window->invoke_calculate_virtual_geometry();
    c.window->invoke_start_mapping();
    ASSERT_EQ(c.jobs->jobs.size(), 1u) << c.window->notice_text();
    EXPECT_EQ(std::get<UiJob::Start>(c.jobs->jobs[0].value).groups.at(0).mode.refresh_numerator, 144u);
    // Picking the row shown keeps the stored spelling.
    c.window->invoke_stop_mapping();
    c.update(UiUpdate{UiUpdate::Status{"Stopped", "", "", false, false}});
    // The row picked is the one already shown. It is no edit, so the lower-case id must not be
    // replaced by the listed spelling.
    c.pick_target(kA);
    EXPECT_EQ(c.config_text(), stored);
    // The file is read-only, so an attempted write would leave an error here even though the text
    // stayed the same.
    EXPECT_EQ(c.window->last_error_text(), "");
}

// The reference picked as the target gives way to the row shown, whatever
// case its id is stored in.
TEST(DisplayIds, AReferencePickedAsTargetGivesWayInAnyCase) {
    // Stores B as the reference in the given spelling, picks B as the target and returns the
    // reference saved afterwards. Everything else is equal between calls, so only the spelling can
    // make the results differ.
    const auto reference_after_picking_b = [](const std::string& stored_b) {
        Controller c;
        c.write_config(one_group_text(mirror(
            kA, ref(stored_b), sizing_request(listed_geometry(kB), listed_geometry(kA), 144000))));
        c.start();
        c.discover(testing::three_displays());
        c.pick_target(kB);
        return c.saved_config().groups.at(0).reference_source;
    };
    const auto exact = reference_after_picking_b(kB);
    // The replacement must be a display, which also makes the dereference on the next line valid.
    ASSERT_TRUE(exact && exact->as_display());
    // The test does not name the new reference, only that it is no longer B, as a display cannot
    // be mirrored onto itself. The lower-case spelling must then lead to exactly the same
    // replacement.
    EXPECT_NE(exact->as_display()->display_id, kB);
    EXPECT_EQ(reference_after_picking_b("\\\\?\\display#b"), exact);
}

}  // namespace edit_rule_test

}  // namespace orvo::quick_access
