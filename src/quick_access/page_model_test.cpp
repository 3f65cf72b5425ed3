// The group page filled from drafts and displays, and what a commit takes
// back from it.
#include <gtest/gtest.h>

#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access::page_model_test {
namespace {

using Property = QuickAccessWindow::Property;
const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";

// The third argument of mirror_draft stays empty here; tests that need a sizing set it on the
// returned draft.
GroupDraft mirror(std::uint32_t id, std::optional<std::string> target,
                  std::optional<config::ReferenceSource> reference = std::nullopt) {
    return testing::mirror_draft(id, std::move(target), std::nullopt, std::move(reference));
}

// One window, its display rows and the drafts behind it. Drafts start empty, so a test fills them
// before show(), which paints drafts[index] into the window; commit() reads the window back into
// drafts[index]. Both take a position in the list, not a group id.
struct Page {
    std::shared_ptr<QuickAccessWindow> window = std::make_shared<QuickAccessWindow>();
    DisplayChoices choices = display_choices_from(testing::three_displays());
    std::vector<GroupDraft> drafts;
    void show(std::size_t index) { rebuild_group_page(*window, choices, drafts, index); }
    void commit(std::size_t index, CommitMode mode = CommitMode::keep_saved_choices) {
        commit_page_to_draft(*window, choices, drafts, index, mode);
    }
};

// Group 1 is shown while group 0 mirrors A, so A drops out of the target rows. The shown group's
// own target C has to stay, or its saved choice would have no row to select.
TEST(PageModel, TargetsOfOtherGroupsAreNotOffered) {
    Page p;
    p.drafts = {mirror(0, A), mirror(1, C)};
    p.show(1);
    const QuickAccessWindow& w = *p.window;
    EXPECT_EQ(w.target_choice_ids(), (prop::StringList{B, C, "__stream_only__"}));
    EXPECT_EQ(w.target_choice_details(), (prop::StringList{"Side", "Projector", "Stream only"}));
    EXPECT_EQ(w.target_choice_labels(),
              (prop::StringList{"\u2068Side\u2069 · 1920×1080", "\u2068Projector\u2069 · 1920×1080 · Size unavailable",
                                "Stream only · Create a virtual display"}));
    // C is the second of the rows {B, C, stream only}, so the index counts the filtered rows, not
    // all connected displays.
    EXPECT_EQ(w.target_choice_index(), 1);
    EXPECT_FALSE(w.active_group_stream_only());
    // The reference never offers the target; "Manual" is last.
    EXPECT_EQ(w.reference_choice_ids(), (prop::StringList{A, B}));
    // The ids above hold displays only, so Manual has a label and a detail but no id there; code
    // that looks up an id by row has to allow for that.
    EXPECT_EQ(w.reference_choice_labels().back(), "Manual · Enter display geometry");
    EXPECT_EQ(w.reference_choice_details().back(), "Manual");
    // The draft names no reference, so the first row, A, is selected.
    EXPECT_EQ(w.reference_choice_index(), 0);
    EXPECT_EQ(w.group_strip_details(), (prop::StringList{"—", "—"}));  // labels come with a display list
}

TEST(PageModel, ADisplayNameCannotReorderOrBreakItsLabel) {
    // Isolated, a right-to-left name or a stray override ends before the
    // resolution; a tab or line break shows as a space.
    struct Case {
        const char* name;
        const char* label;
        const char* detail;
    };
    for (const Case& c : std::vector<Case>{
             {"\u05DE\u05E1\u05DA", "\u2068\u05DE\u05E1\u05DA\u2069 · 2560×1440", "\u05DE\u05E1\u05DA"},
             {"Desk\u202E", "\u2068Desk\u202E\u2069 · 2560×1440", "Desk\u202E"},
             {"Desk\tLeft\nTop", "\u2068Desk Left Top\u2069 · 2560×1440", "Desk Left Top"},
         }) {
        SCOPED_TRACE(c.name);
        auto info = testing::display_info(A, c.name, 2560, 1440, 597.0, 336.0);
        const ChoiceRows rows = choice_rows(display_choices_from({info}));
        ASSERT_EQ(rows.labels.size(), 1u);
        EXPECT_EQ(rows.labels[0], c.label);
        // The detail gets the same whitespace cleanup as the label but no isolate marks, as
        // nothing follows the name there.
        EXPECT_EQ(rows.details[0], c.detail);
        EXPECT_EQ(rows.ids[0], A);
    }
}

// The strip centres on the active card and is clamped at both ends: with five groups, active 2
// gives 1 to 3, while active 4 would run past the end and gives 2 to 4, the same as active 3.
TEST(PageModel, GroupStripShowsAtMostThreeCardsAroundTheActiveOne) {
    Page p;
    for (std::uint32_t id = 0; id < 5; ++id) p.drafts.push_back(new_group_draft(id));
    struct Case {
        std::size_t count, active;
        prop::IntList values;
    };
    for (const Case& c : std::vector<Case>{{5, 0, {0, 1, 2}}, {5, 2, {1, 2, 3}}, {5, 3, {2, 3, 4}},
                                           {5, 4, {2, 3, 4}}, {3, 2, {0, 1, 2}}, {1, 0, {0}}}) {
        std::vector<GroupDraft> drafts(p.drafts.begin(), p.drafts.begin() + static_cast<std::ptrdiff_t>(c.count));
        rebuild_group_strip(*p.window, drafts, c.active);
        EXPECT_EQ(p.window->group_strip_values(), c.values) << c.count << "/" << c.active;
        EXPECT_EQ(p.window->group_count(), static_cast<std::int32_t>(c.count));
        // The index is the position among all groups, not within the three cards: with active 4 it
        // is 4, though that card is the third shown.
        EXPECT_EQ(p.window->active_group_index(), static_cast<std::int32_t>(c.active));
    }
    // This reads what the last case left, a single group. Its id is 0 and its title "1", so titles
    // count from one.
    EXPECT_EQ(p.window->group_strip_titles(), (prop::StringList{"1"}));
}

TEST(PageModel, CardLabelsAndOverriddenSizes) {
    Page p;
    config::DisplayOverrides overrides;
    // The id is in lower case on purpose: the override must still reach the display listed as
    // DISPLAY#A, so ids are matched without regard to case.
    overrides.displays.push_back({"\\\\?\\display#a", 27.0, std::nullopt});
    apply_display_overrides(p.choices, overrides);
    // 27 inches is 685.8 mm of diagonal. Split 16:9, the width is 685.8 × 16 / √337 ≈ 597.7 and
    // the height 685.8 × 9 / √337 ≈ 336.2.
    EXPECT_NEAR(*p.choices[0].physical_width_mm, 597.7, 0.05);
    EXPECT_NEAR(*p.choices[0].physical_height_mm, 336.2, 0.05);
    EXPECT_EQ(p.choices[0].override_diagonal_inches, 27.0);
    EXPECT_EQ(p.choices[1].physical_width_mm, 531.0);  // no override: EDID

    GroupDraft stream = new_group_draft(1);
    stream.stream_only = true;
    // A stream group's label comes from the typed text, rounded to whole inches (15.6 gives 16).
    // Empty text and text that is no number give two hyphens, unlike the dash a mirror of unknown
    // size gets.
    for (const auto& [text, label] : std::vector<std::pair<std::string, std::string>>{
             {"", "--"}, {"15.6", "16″"}, {"x", "--"}, {"27", "27″"}}) {
        stream.stream_diagonal_text = text;
        EXPECT_EQ(group_diagonal_label(stream, p.choices), label) << text;
    }
    EXPECT_EQ(group_diagonal_label(mirror(0, A), p.choices), "27″");
    // C is connected but reports no physical size, and the next id is in no row; both end in the
    // same dash.
    EXPECT_EQ(group_diagonal_label(mirror(0, C), p.choices), "—");
    EXPECT_EQ(group_diagonal_label(mirror(0, "gone"), p.choices), "—");
}

TEST(PageModel, NothingIsCommittedBeforeThePageShowsTheDraft) {
    Page p;
    config::SizingRequest sizing;
    // A 1 × 1 target matches no real display, so a commit that recalculated the sizing would show
    // up in the comparison.
    sizing.target.native_pixels = {1, 1};
    GroupDraft saved = mirror(0, B, config::ReferenceSource::display(A));
    saved.sizing = sizing;
    p.drafts = {saved, mirror(1, C)};
    // The window still holds its defaults (no display list has come).
    p.commit(0);
    EXPECT_EQ(p.drafts[0], saved);
    // Showing the other draft does not make this page this draft's.
    p.show(1);
    // The page now belongs to the draft at 1, so a commit aimed at 0 has to leave that draft
    // alone; otherwise it would take over the other group's choices.
    p.commit(0);
    EXPECT_EQ(p.drafts[0], saved);
}

TEST(PageModel, AStandInForAnAbsentDisplayIsNotSavedAsTheChoice) {
    Page p;
    GroupDraft saved = mirror(0, "\\\\?\\DISPLAY#GONE", config::ReferenceSource::display("\\\\?\\DISPLAY#OFF"));
    saved.sizing = config::SizingRequest{};
    saved.sizing->reference.native_pixels = {2560, 1440};
    saved.sizing->reference.physical = config::DimensionsMm{597, 336};
    saved.sizing->target.native_pixels = {3840, 2160};
    saved.sizing->target.physical = config::DimensionsMm{600, 340};
    saved.sizing->preferred_refresh_millihz = 240000;
    p.drafts = {saved};
    p.show(0);
    EXPECT_EQ(p.window->target_choice_index(), 0);  // the first display stands in
    EXPECT_EQ(p.window->reference_choice_index(), 0);
    p.commit(0);
    EXPECT_EQ(p.drafts[0].target_id, saved.target_id);
    EXPECT_EQ(p.drafts[0].reference_source, saved.reference_source);
    EXPECT_EQ(p.drafts[0].sizing, saved.sizing);

    // An explicit action never takes a row that stands in: it is refused.
    std::vector<GroupDraft> shown = p.drafts;
    EXPECT_EQ(commit_page_to_draft(*p.window, p.choices, shown, 0, CommitMode::as_shown),
              "The target display of Output 1 is not connected");
    EXPECT_EQ(shown[0], p.drafts[0]);

    // No display at all: the stream-only entry stands in, as no stream-only
    // group; the draft stays a mirror of its display.
    p.choices.clear();
    p.show(0);
    EXPECT_FALSE(p.window->active_group_stream_only());
    p.commit(0);
    EXPECT_FALSE(p.drafts[0].stream_only);
    EXPECT_EQ(p.drafts[0].target_id, saved.target_id);
}

TEST(PageModel, AnotherGroupsManualMeasurementsDoNotLeakIntoAGroupWithoutSizing) {
    Page p;
    config::SizingRequest sizing;
    sizing.reference.native_pixels = {3440, 1440};
    // Stored as 863.6 mm of diagonal; the page turns it back into inches and shows "34.0".
    sizing.reference.physical = config::DiagonalMm{34.0 * 25.4};
    sizing.reference.aspect_ratio = config::AspectRatio{21, 9};
    sizing.target = choice_geometry(p.choices[0]);
    sizing.strategy = config::SizingStrategy::IntegerScale;
    sizing.preferred_refresh_millihz = 240000;
    GroupDraft measured = mirror(0, A, config::ReferenceSource::manual());
    measured.sizing = sizing;
    p.drafts = {measured, mirror(1, B, config::ReferenceSource::manual())};
    p.show(0);
    EXPECT_EQ(p.window->reference_width_text(), "3440");
    EXPECT_EQ(p.window->reference_diagonal_text(), "34.0");
    EXPECT_EQ(p.window->reference_ratio_index(), 4);
    EXPECT_EQ(p.window->sizing_strategy_index(), 2);
    // The second draft is manual too but has no sizing, so there is nothing to overwrite the
    // fields with: the switch itself must clear the texts and put both drop-downs back to 0.
    p.show(1);
    EXPECT_EQ(p.window->reference_width_text(), "");
    EXPECT_EQ(p.window->reference_diagonal_text(), "");
    EXPECT_EQ(p.window->reference_ratio_index(), 0);
    EXPECT_EQ(p.window->sizing_strategy_index(), 0);
    p.commit(1);
    // Blank measurements make no sizing; the commit leaves it empty instead of storing zeros or
    // the first group's numbers.
    EXPECT_EQ(p.drafts[1].sizing, std::nullopt);

    // The same group rebuilt (a new display list) keeps what is being typed.
    p.window->accept_user_value(Property::reference_width_text, std::string("1920"));
    // The typed width was not committed, so it exists only in the window. The rebuild has to tell
    // a refresh of the same group from a switch to another, which clears the field as above.
    p.show(1);
    EXPECT_EQ(p.window->reference_width_text(), "1920");
}

TEST(PageModel, NegativeDropDownIndexIsNoChoice) {
    Page p;
    GroupDraft d = new_group_draft(0);
    d.stream_only = true;
    d.stream_ratio_index = 2;
    d.stream_orientation_index = 1;
    p.drafts = {d};
    p.show(0);
    // The draft fields are unsigned, so a -1 converted as it is would become a huge index. The
    // commit skips it and keeps 2 and 1, and the draft still converts to a valid config below.
    p.window->accept_user_value(Property::stream_ratio_index, -1);
    p.window->accept_user_value(Property::stream_orientation_index, -1);
    p.commit(0);
    EXPECT_EQ(p.drafts[0].stream_ratio_index, 2u);
    EXPECT_EQ(p.drafts[0].stream_orientation_index, 1u);
    EXPECT_TRUE(group_config_from_draft(p.drafts[0]).ok());
}

TEST(PageModel, RuntimeOfTheActiveGroup) {
    Page p;
    GroupDraft d = mirror(0, A);
    d.fps = 144;
    d.stream_host_port = 47989;
    d.stream_host_state = StreamHostState::ready;
    d.output_ready = true;
    p.drafts = {d};
    p.show(0);
    EXPECT_EQ(p.window->active_group_fps(), 144);
    EXPECT_TRUE(p.window->active_group_fps_known());
    EXPECT_EQ(p.window->lan_endpoint_port(), 47989);
    // The window holds the state as a plain number; ready is 2.
    EXPECT_EQ(p.window->stream_host_state(), 2);
    EXPECT_FALSE(p.window->stream_host_ready());  // only a stream-only group's host opens
    // Changing the draft does not touch the window; the values below follow from the next show().
    // The host state was ready all along, and the group's kind alone flips stream_host_ready.
    p.drafts[0].stream_only = true;
    p.show(0);
    EXPECT_TRUE(p.window->stream_host_ready());
    EXPECT_TRUE(p.window->frame_rate_not_applicable());
}

}  // namespace
}  // namespace orvo::quick_access::page_model_test
