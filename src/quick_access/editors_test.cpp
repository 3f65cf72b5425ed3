// The streaming screen, target screen and manual reference editors, on a
// page filled from a draft.
#include <gtest/gtest.h>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access::editors_test {
namespace {

using Property = QuickAccessWindow::Property;

// One window serves a whole test. A second show() puts another draft on the same window, so a
// reference taken from an earlier show() stays good and now reads the new page. The window lives
// as long as its Page holds it, so the Page must outlive such references.
struct Page {
    explicit Page(std::vector<display::DisplayInfo> displays = testing::three_displays())
        : choices(display_choices_from(displays)) {}
    // The page of one draft, as a card selection shows it.
    QuickAccessWindow& show(GroupDraft draft) {
        // The list is replaced, not appended to, so index 0 in the rebuild is the draft just
        // passed in and nothing of an earlier one is left in the list.
        drafts = {std::move(draft)};
        rebuild_group_page(*window, choices, drafts, 0);
        return *window;
    }
    std::shared_ptr<QuickAccessWindow> window = std::make_shared<QuickAccessWindow>();
    DisplayChoices choices;
    std::vector<GroupDraft> drafts;
};

// Pass std::nullopt for a group whose target was cleared. The reference source stays what
// new_group_draft gives it, so a test that needs a manual one sets it afterwards.
GroupDraft mirror(std::optional<std::string> target) {
    GroupDraft d = new_group_draft(0);
    d.target_id = std::move(target);
    return d;
}

// The diagonal is filled in here so that a test may type just pixels, ratio and refresh and still
// have a complete screen. With a manual reference the draft does not depend on a listed display
// for it.
GroupDraft stream_only() {
    GroupDraft d = new_group_draft(0);
    d.stream_only = true;
    d.stream_diagonal_text = "27";
    d.reference_source = config::ReferenceSource::manual();
    return d;
}

// Enters three texts and no aspect ratio, and computes nothing itself. The caller evaluates or
// refreshes the page afterwards to see a result.
void type_manual_reference(QuickAccessWindow& w, std::string width, std::string height, std::string diagonal) {
    w.accept_user_value(Property::reference_width_text, width);
    w.accept_user_value(Property::reference_height_text, height);
    w.accept_user_value(Property::reference_diagonal_text, diagonal);
}

// The rows run on one window, so they also check that old suggestions go away: the row with width
// 0 expects four empty texts right after a row that filled them.
TEST(StreamingScreenEditor, Suggestions) {
    Page page;
    QuickAccessWindow& w = page.show(stream_only());
    struct Case {
        std::string width, height;
        std::int32_t ratio;
        std::string width_suggestion, width_tail, height_suggestion, height_tail;
    };
    // An empty field is completed from the other one: height 2160 at 16:9 gives 2160 × 16 / 9 =
    // 3840. Height 99999 would give a width of 177776, over the limit, so nothing is offered.
    // Width 2560 at 21:9 gives 1097.14, shown as 1097.
    for (const Case& c : std::vector<Case>{
             {"", "2160", 0, "3840", "3840", "", ""},
             {"", "1600", -1, "2560", "2560", "", ""},  // no ratio chosen: 16:10
             {"19", "7", 0, "1920", "20", "720", "20"},
             {"0", "", 0, "", "", "", ""},
             {"2560", "", 4, "", "", "1097", "1097"},  // 21:9, halves round up
             {"", "99999", 0, "", "", "", ""},         // beyond 16384
         }) {
        w.accept_user_value(Property::stream_width_text, c.width);
        w.accept_user_value(Property::stream_height_text, c.height);
        w.accept_user_value(Property::stream_ratio_index, c.ratio);
        // Called once the width, height and ratio of the row are all in, so no suggestion is made
        // from a mix of this row and the one before.
        refresh_stream_suggestions(w);
        EXPECT_EQ(w.stream_width_suggestion(), c.width_suggestion) << c.width << "x" << c.height;
        // The tail is the part still to be typed. For a typed 19 the suggestion is 1920 and the
        // tail 20; for an empty field the tail is the whole suggestion.
        EXPECT_EQ(w.stream_width_suggestion_tail(), c.width_tail) << c.width << "x" << c.height;
        EXPECT_EQ(w.stream_height_suggestion(), c.height_suggestion) << c.width << "x" << c.height;
        EXPECT_EQ(w.stream_height_suggestion_tail(), c.height_tail) << c.width << "x" << c.height;
    }
    // 1920 × 1200 reduces to 8:5 but is given its customary name 16:10. 2560 × 1080 has no such
    // name here and stays at its reduced form: divided by 40 it is 64:27.
    EXPECT_EQ(pixel_ratio_text("1920", "1200"), "16:10");
    EXPECT_EQ(pixel_ratio_text("1920", "1080"), "16:9");
    EXPECT_EQ(pixel_ratio_text("2560", "1080"), "64:27");
    EXPECT_EQ(pixel_ratio_text("0", "1080"), std::nullopt);
}

// First one valid screen, followed through to the mode, the page and the card, then rows that must
// give no mode and leave the card as it was.
TEST(StreamingScreenEditor, EvaluatesTheScreenIntoTheVirtualMode) {
    Page page;
    QuickAccessWindow& w = page.show(stream_only());
    type_manual_reference(w, "2560", "1440", "27");
    w.accept_user_value(Property::stream_width_text, std::string("1920"));
    w.accept_user_value(Property::stream_height_text, std::string("1080"));
    w.accept_user_value(Property::stream_ratio_index, 0);
    // Index 2 is the orientation that the status texts below call Portrait clockwise.
    w.accept_user_value(Property::stream_orientation_index, 2);
    w.accept_user_value(Property::stream_refresh_text, std::string("59.94"));
    const auto mode = evaluate_stream_screen(w, page.choices);
    ASSERT_TRUE(mode) << w.stream_screen_error();
    // The typed decimal becomes an exact fraction in lowest terms: 59.94 = 5994 / 100 = 2997 / 50.
    EXPECT_EQ(mode->refresh_numerator, 2997u);
    EXPECT_EQ(mode->refresh_denominator, 50u);
    // Built from the returned mode instead of fixed numbers, so the test checks that the mode, the
    // editor and the card agree on the size, whatever the sizing makes of it.
    const std::string size = fmt::format("{} × {}", mode->width, mode->height);
    EXPECT_EQ(w.stream_screen_status_title(), size);
    EXPECT_EQ(w.virtual_resolution_text(), size);
    EXPECT_TRUE(w.stream_screen_status_detail().starts_with("59.94 Hz · ")) << w.stream_screen_status_detail();
    EXPECT_TRUE(w.stream_screen_status_detail().ends_with(" · Portrait clockwise"));
    EXPECT_EQ(w.virtual_refresh_text(), "Stream only · Portrait clockwise · 59.94 Hz");
    EXPECT_TRUE(w.has_saved_geometry());

    struct Case {
        std::string refresh, diagonal, reference_diagonal, error;
    };
    // A refresh of 0.0001 Hz is positive as typed but less than one millihertz, and it gets
    // another message than a plain 0. The last row has a valid screen and a blank reference
    // diagonal: no mode, but no error on the screen either.
    for (const Case& c : std::vector<Case>{
             {"0.0001", "27", "27", "virtual refresh must be non-zero"},
             {"0", "27", "27", "Refresh rate must be a positive number"},
             {"60", "", "27", "Enter a valid diagonal in inches"},
             {"60", "27", "", ""},  // the screen is fine: it waits for its reference
         }) {
        w.accept_user_value(Property::stream_refresh_text, c.refresh);
        w.accept_user_value(Property::stream_diagonal_text, c.diagonal);
        w.accept_user_value(Property::reference_diagonal_text, c.reference_diagonal);
        // A marker put on the card before the call. If a failed evaluation wrote to the card, the
        // marker would be gone.
        w.set_virtual_resolution_text("unchanged");
        EXPECT_FALSE(evaluate_stream_screen(w, page.choices));
        EXPECT_EQ(w.stream_screen_error(), c.error);
        EXPECT_EQ(w.virtual_resolution_text(), "unchanged");
    }
}

// Without a sized reference the screen's own entries are still checked,
// and a valid screen is said as waiting, never as wrong: also with a
// stored sizing, made while the reference still had its size.
TEST(StreamingScreenEditor, TheScreensOwnEntriesComeBeforeItsReference) {
    // The one display on this page reports no physical size, so a reference to it cannot be sized
    // whatever the user types.
    Page page({testing::display_info("NOEDID", "Plain", 1920, 1080, std::nullopt, std::nullopt)});
    GroupDraft draft = stream_only();
    draft.reference_source = config::ReferenceSource::display("NOEDID");
    GroupDraft sized = draft;
    config::DisplayGeometry reference;
    reference.native_pixels = {1920, 1080};
    // Geometry is held in millimetres: 24 inches × 25.4 = 609.6 mm. This is the size the display
    // had when the stored sizing was made; the listed display no longer gives one.
    reference.physical = config::DiagonalMm{24.0 * 25.4};
    sized.sizing = testing::sizing_request(
        reference,
        testing::stream_geometry({3840, 2160, 27.0, 60000, {16, 9}, config::Rotation::Deg0}),
        60000);
    // The stored sizing must be good in itself. Otherwise the waiting state below could come from
    // a broken request and not from the reference that lost its size.
    ASSERT_TRUE(config::calculate_virtual_mode(*sized.sizing));
    struct Case {
        std::string refresh, diagonal, error;
    };
    // Both drafts go through the same rows with the same expectations, so a stored sizing must
    // neither hide an invalid entry nor stand in for the reference's present size.
    for (const GroupDraft& shown : {draft, sized}) {
        SCOPED_TRACE(shown.sizing ? "a stored sizing" : "no sizing");
        QuickAccessWindow& w = page.show(shown);
        // An empty refresh is refused like 0, and 1440 is over the 1000 Hz limit. The 32 inch row
        // differs from the stored 27 inch screen, so an edited but valid screen must wait just
        // like an unchanged one.
        for (const Case& c : std::vector<Case>{
                 {"", "27", "Refresh rate must be a positive number"},
                 {"0", "27", "Refresh rate must be a positive number"},
                 {"1440", "27", "Refresh rate must be at most 1000 Hz"},
                 {"60", "abc", "Enter a valid diagonal in inches"},
                 {"60", "27", ""},
                 {"60", "32", ""},
             }) {
            SCOPED_TRACE(c.refresh + " Hz, " + c.diagonal + " in");
            w.accept_user_value(Property::stream_refresh_text, c.refresh);
            w.accept_user_value(Property::stream_diagonal_text, c.diagonal);
            EXPECT_FALSE(evaluate_stream_screen(w, page.choices, CommitMode::as_shown));
            EXPECT_EQ(w.stream_screen_error(), c.error);
            // Saving follows the screen's own entries and not the evaluation, which fails in every
            // row: a valid screen can be saved while its reference is still without a size.
            EXPECT_EQ(w.stream_screen_save_enabled(), c.error.empty());
            if (c.error.empty()) {
                EXPECT_EQ(w.stream_screen_status_title(), "Waiting for the reference display");
                EXPECT_EQ(
                    w.stream_screen_status_detail(),
                    "Reference display physical size is unavailable; choose Manual or reconnect "
                    "it directly");
            }
        }
    }
}

// Starts from the EDID alone, then lets typed diagonals override it, then covers a display without
// a size and a group without a display.
TEST(TargetScreenEditor, TextsOfTheTargetDisplay) {
    Page page({testing::display_info("D4K", "Big", 3840, 2160, 597.0, 336.0),
               testing::display_info("NOEDID", "Plain", 1920, 1080, std::nullopt, std::nullopt)});
    QuickAccessWindow& w = page.show(mirror("D4K"));
    fill_target_screen_page(w, page.choices);
    EXPECT_EQ(w.target_display_name(), "Big");
    EXPECT_EQ(w.target_native_resolution_text(), "3840 × 2160");
    EXPECT_EQ(w.target_edid_size_text(), "597 × 336 mm");
    // The diagonal is derived from the two sides: the root of 597² + 336² is about 685 mm, and
    // divided by 25.4 that is 27.0 inches.
    EXPECT_EQ(w.target_physical_size_text(), "27.0 in diagonal");
    EXPECT_EQ(w.target_effective_size_text(), "597 × 336 mm");
    EXPECT_EQ(w.target_size_source_text(), "EDID");

    struct Case {
        std::string typed;
        std::int32_t ratio;
        bool valid;
        std::string size, diagonal, source;
    };
    // A typed 27 inches is 685.8 mm, which at the panel's 16:9 gives 598 × 336 mm, one millimetre
    // wider than the EDID. At 16:10, index 2, 32 inches gives 689 × 431 mm. At 0.395 inches the
    // sides come to 9 × 5 mm, both under the 10 mm minimum.
    for (const Case& c : std::vector<Case>{
             {"27", 0, true, "598 × 336 mm", "27.0 in diagonal", "Manual override"},
             {"  27  ", 0, true, "598 × 336 mm", "27.0 in diagonal", "Manual override"},
             {"32", 2, true, "689 × 431 mm", "32.0 in diagonal", "Manual override"},
             {"0.3", 0, false, "", "", ""},
             // A diagonal the file takes, but whose sides the sizing cannot
             // use: refused, as Save refuses it.
             {"0.395", 0, false, "9 × 5 mm", "", ""},
             {"393.7", 0, true, "8716 × 4903 mm", "393.7 in diagonal", "Manual override"},
             {"27", 7, false, "", "", ""},
             {"x", 0, false, "", "", ""},
         }) {
        w.accept_user_value(Property::target_diagonal_text, c.typed);
        w.accept_user_value(Property::target_ratio_index, c.ratio);
        refresh_target_size_texts(w, page.choices);
        EXPECT_EQ(w.target_size_valid(), c.valid) << c.typed;
        // There are three outcomes: accepted; refused with sides that could be computed, marked by
        // a non-empty size in the row; and refused without any. The second still shows the
        // computed sides beside the range they miss.
        if (c.valid) {
            EXPECT_EQ(w.target_size_error(), "");
            EXPECT_EQ(w.target_effective_size_text(), c.size) << c.typed;
            EXPECT_EQ(w.target_effective_diagonal_text(), c.diagonal) << c.typed;
            EXPECT_EQ(w.target_size_source_text(), c.source) << c.typed;
        } else if (!c.size.empty()) {
            EXPECT_EQ(w.target_effective_size_text(), c.size) << c.typed;
            EXPECT_EQ(w.target_size_error(), "Screen width and height must each be between 10 and 10000 mm");
        } else {
            EXPECT_EQ(w.target_size_error(), "Enter a valid diagonal in inches") << c.typed;
        }
    }

    // A display without EDID size and no typed diagonal: nothing to compute,
    // yet valid (a save removes the override).
    page.show(mirror("NOEDID"));
    // The last row above typed x into this same window. The field is emptied so that the display
    // is judged without a typed diagonal.
    w.accept_user_value(Property::target_diagonal_text, std::string(""));
    fill_target_screen_page(w, page.choices);
    EXPECT_EQ(w.target_edid_size_text(), "Not reported");
    EXPECT_EQ(w.target_physical_size_text(), "No physical size in EDID");
    EXPECT_EQ(w.target_effective_size_text(), "Physical size unavailable");
    EXPECT_EQ(w.target_effective_diagonal_text(), "Enter a manual diagonal");
    // An empty diagonal is a valid entry here, unlike the x above, even though no effective size
    // can be shown.
    EXPECT_TRUE(w.target_size_valid());

    // The stream-only entry has no display.
    page.show(stream_only());
    // Both the fill and the later refresh must cope with a draft that has no target: they report
    // it on the page and leave the size invalid.
    fill_target_screen_page(w, page.choices);
    EXPECT_EQ(w.target_display_name(), "Display unavailable");
    EXPECT_EQ(w.target_size_error(), "Target screen is no longer available");
    refresh_target_size_texts(w, page.choices);
    EXPECT_FALSE(w.target_size_valid());
}

TEST(TargetScreenEditor, OpeningLoadsTheOverrideAndAShownPageKeepsWhatIsTyped) {
    Page page({testing::display_info("A", "A", 2560, 1440, 597.0, 336.0)});
    config::DisplayOverrides overrides;
    // The override is stored under a while the display is listed as A, so the lookup has to ignore
    // case. The ratio 2:1 is no entry of the page's list and has to be mapped to one.
    overrides.displays.push_back({"a", 31.5, config::AspectRatio{2, 1}});
    apply_display_overrides(page.choices, overrides);
    QuickAccessWindow& w = page.show(mirror("A"));
    fill_target_screen_page(w, page.choices);
    EXPECT_EQ(w.target_diagonal_text(), "31.5");
    EXPECT_EQ(w.target_ratio_index(), 1);  // 2:1 is nearest 16:9

    // The page being open is what makes the difference: the next fill finds it shown and must not
    // put the stored 31.5 over the typed 24.
    show_page(w, OpenPage::target_screen);
    w.accept_user_value(Property::target_diagonal_text, std::string("24"));
    fill_target_screen_page(w, page.choices);  // a new display list
    EXPECT_EQ(w.target_diagonal_text(), "24");

    // Without a stored ratio the page falls back to index 0. Leaving the target page first
    // matters, because the fill then loads the override again instead of keeping what is there.
    overrides.displays[0].aspect_ratio.reset();
    apply_display_overrides(page.choices, overrides);
    show_page(w, OpenPage::main);
    fill_target_screen_page(w, page.choices);
    EXPECT_EQ(w.target_ratio_index(), 0);
}

// The same three fields are taken through blank, wrong and complete values, and then through
// states where something other than these fields decides.
TEST(ManualReferenceEditor, PreviewStates) {
    Page page;
    GroupDraft d = mirror("\\\\?\\DISPLAY#A");
    d.reference_source = config::ReferenceSource::manual();
    QuickAccessWindow& w = page.show(d);
    ASSERT_TRUE(w.reference_is_manual());

    // A diagonal of one space counts as not entered yet, so the page asks for measurements instead
    // of reporting an error.
    type_manual_reference(w, "3840", "2160", " ");
    refresh_manual_reference_page(w, page.choices);
    EXPECT_EQ(w.reference_status_title(), "Enter display measurements");
    EXPECT_EQ(w.reference_status_detail(), "Enter pixels, diagonal inches, and aspect ratio");
    EXPECT_FALSE(w.planned_geometry_ready());

    // A width with a letter in it is an error at once, with the field named, while a blank one was
    // just a prompt.
    type_manual_reference(w, "38x0", "2160", "27");
    refresh_manual_reference_page(w, page.choices);
    EXPECT_EQ(w.reference_status_title(), "Check the values");
    EXPECT_EQ(w.reference_error(), "Reference width must be a positive whole number");

    // A leading plus sign is accepted as part of a positive whole number.
    type_manual_reference(w, "+3840", "2160", "27");
    refresh_manual_reference_page(w, page.choices);
    EXPECT_EQ(w.reference_error(), "");
    EXPECT_TRUE(w.planned_geometry_ready());
    EXPECT_TRUE(w.reference_status_detail().starts_with("Scale ")) << w.reference_status_detail();
    EXPECT_EQ(w.virtual_resolution_text(), "3840 × 2160");  // a preview does not touch the card

    // An invalid configuration file: the preview shows, saving stays off.
    set_config_problem(w, std::string());
    refresh_manual_reference_page(w, page.choices);
    // The typed values are those that were ready a moment ago, so the configuration problem alone
    // turns this off.
    EXPECT_FALSE(w.planned_geometry_ready());
    EXPECT_EQ(w.reference_error(), "");

    // The target's error comes first, even with blank manual fields.
    page.show(mirror("\\\\?\\DISPLAY#C"));
    // This draft was not given a manual source, so the switch is set on the window itself.
    w.set_reference_is_manual(true);
    type_manual_reference(w, "", "", "");
    refresh_manual_reference_page(w, page.choices);
    EXPECT_EQ(w.reference_error(),
              "Target display physical size is unavailable; choose Manual or reconnect it directly");
}

TEST(ManualReferenceEditor, CommittedResultTexts) {
    Page page;
    QuickAccessWindow& w = page.show(mirror("\\\\?\\DISPLAY#A"));
    config::SizingResult r;
    r.virtual_width = 2560;
    r.virtual_height = 1440;
    r.scale_x = 1.5;
    r.scale_y = 1.25;
    // The refresh is held in millihertz: 59940 is written as 59.94 and 240000 as 240, without
    // trailing zeros. Without a preferred refresh the text names the driver's.
    for (const auto& [refresh, text] : std::vector<std::pair<std::optional<std::uint32_t>, std::string>>{
             {59940, "Planned · 59.94 Hz"}, {240000, "Planned · 240 Hz"}, {std::nullopt, "Planned · Driver refresh"}}) {
        r.preferred_refresh_millihz = refresh;
        apply_sizing_result(w, r, true);
        EXPECT_EQ(w.virtual_refresh_text(), text);
    }
    EXPECT_EQ(w.virtual_resolution_text(), "2560 × 1440");
    // Scales have two decimals, so 1.5 becomes 1.50, and the horizontal one comes first. The two
    // differ here so that a swap would show.
    EXPECT_EQ(w.reference_status_detail(), "Scale 1.50× × 1.25×");
    // The line says the plan when the groups need nothing.
    write_status_line(w, page.choices, page.drafts, 0);
    EXPECT_EQ(w.status_detail(), "Planned 2560 × 1440 · Preview only");
}

TEST(ManualReferenceEditor, CalculateOnTheMainPageReportsAReferenceWithoutSize) {
    Page page;
    GroupDraft d = mirror("\\\\?\\DISPLAY#A");
    d.reference_source = config::ReferenceSource::display("\\\\?\\DISPLAY#C");
    QuickAccessWindow& w = page.show(d);
    // Calculated before the status line is written, so the line is checked against this failure
    // and not against the state that show() left.
    recalculate_virtual_geometry(w, page.choices);
    write_status_line(w, page.choices, page.drafts, 0);
    EXPECT_EQ(w.notice_text(),
              "Reference display physical size is unavailable; choose Manual or reconnect it directly");
    EXPECT_EQ(w.status_detail(), "Geometry calculation needs attention");
}

TEST(ManualReferenceEditor, WhatIsPlannedFollowsTheDisplaysAndTheDraftStays) {
    std::vector<display::DisplayInfo> displays = testing::three_displays();
    // A display whose size the sizing cannot use (a 0.4 in override).
    displays.push_back(testing::display_info("\\\\?\\DISPLAY#TINY", "Tiny", 1920, 1080, 8.9, 5.0));
    const DisplayChoices choices = display_choices_from(displays);
    config::SizingRequest stored;
    // The ratio 5:4 does not follow from 2560 × 1440, so this reference is recognizable if it
    // comes through the planning unchanged.
    stored.reference.native_pixels = {2560, 1440};
    stored.reference.physical = config::DiagonalMm{800.0};
    stored.reference.aspect_ratio = config::AspectRatio{5, 4};
    // Taken from the second choice, while the draft for display A must end up with the first one's
    // geometry. That makes the replacement of the target visible.
    stored.target = choice_geometry(choices[1]);
    stored.preferred_refresh_millihz = 144000;
    ASSERT_TRUE(config::calculate_virtual_mode(stored));
    auto with_target = [&](std::optional<std::string> target) {
        GroupDraft d = mirror(std::move(target));
        d.reference_source = config::ReferenceSource::manual();
        d.sizing = stored;
        return d;
    };
    // The order matters below, where results are looked up by index: 0 gone, 1 listed without a
    // size, 2 usable, 3 no target, 4 too small.
    std::vector<GroupDraft> drafts{with_target("\\\\?\\DISPLAY#GONE"), with_target("\\\\?\\DISPLAY#C"),
                                   with_target("\\\\?\\DISPLAY#A"), with_target(std::nullopt),
                                   with_target("\\\\?\\DISPLAY#TINY")};
    const std::vector<GroupDraft> before = drafts;
    // The last argument says whether the overrides could be read. The result is a new list, and
    // the drafts passed in must compare equal to the copy taken before.
    const auto planned = planned_drafts(drafts, choices, true);
    EXPECT_EQ(drafts, before);
    // Gone: the saved sizing runs as it is. No target (another program
    // cleared it), listed without a size, or with one the calculation
    // refuses: not planned.
    EXPECT_EQ(planned[0].sizing, stored);
    EXPECT_EQ(planned[3].sizing, std::nullopt);
    EXPECT_EQ(planned[1].sizing, std::nullopt);
    EXPECT_EQ(planned[4].sizing, std::nullopt);
    ASSERT_TRUE(planned[2].sizing);
    EXPECT_EQ(planned[2].sizing->target, choice_geometry(choices[0]));
    EXPECT_EQ(planned[2].sizing->reference, stored.reference);  // manual reference stays
    EXPECT_EQ(planned[2].sizing->preferred_refresh_millihz, 144000u);
    // While the overrides file cannot be read no listed size is the
    // display's own: every saved sizing stands.
    const auto unknown = planned_drafts(drafts, choices, false);
    // A missing target is not a matter of sizes, so draft 3 stays unplanned here too. The other
    // four keep the stored request, even where the listed size would have refused it.
    for (std::size_t i = 0; i < unknown.size(); ++i)
        EXPECT_EQ(unknown[i].sizing, i == 3 ? std::nullopt : std::optional(stored)) << i;
}

}  // namespace
}  // namespace orvo::quick_access::editors_test
