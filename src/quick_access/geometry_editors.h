// The editors behind the sub-pages: the manual reference and virtual
// geometry, the streaming screen of a stream-only group, and the target
// screen's physical size. They read and write the root window's properties;
// their callers hold the shared state's locks.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/geometry.h"
#include "config/plan.h"
#include "quick_access/display_choices.h"
#include "quick_access/group_drafts.h"
#include "quick_access/input_parsers.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// --- manual reference and virtual geometry

TextResult<config::DisplayGeometry> stream_screen_geometry(std::string_view width_text,
                                                           std::string_view height_text,
                                                           std::string_view diagonal_text,
                                                           config::AspectRatio ratio, config::Rotation rotation);
TextResult<config::DisplayGeometry> target_geometry_from_display(const QuickAccessWindow& window,
                                                                 const DisplayChoices& choices);
// The target geometry the page shows: the stream screen or the target display.
TextResult<config::DisplayGeometry> page_target_geometry(const QuickAccessWindow& window,
                                                         const DisplayChoices& choices);
// The reference geometry the page shows: a display, or the manual inputs.
// With the geometry the manual inputs were filled from, an input that
// still shows it keeps its exact value.
PageGeometry page_reference_geometry(const QuickAccessWindow& window, const DisplayChoices& choices,
                                     const config::DisplayGeometry* saved = nullptr);
// The geometry of a listed display with a size; the text naming `word`
// ("Target", "Reference") for one that is not listed or has no size.
TextResult<config::DisplayGeometry> display_geometry_of(const std::optional<std::string>& id,
                                                        const DisplayChoices& choices, std::string_view word);

// The sizing request that `edit` would commit into the draft the page was
// filled for, by the commit's own rule; with no edit in
// `keep_saved_choices`, what the group holds as it can run now, or why it
// has none.
PageRequest sizing_request_from_page(const QuickAccessWindow& window, const DisplayChoices& choices, PageEdit edit,
                                     CommitMode mode = CommitMode::as_shown);

void apply_sizing_result(QuickAccessWindow& window, const config::SizingResult& result, bool commit);
// The previews of the manual reference save (`manual_inputs`) and of the
// calculator (`none`): the same rule as the commit.
void refresh_manual_reference_page(QuickAccessWindow& window, const DisplayChoices& choices,
                                   PageEdit edit = PageEdit::manual_inputs);
void recalculate_virtual_geometry(QuickAccessWindow& window, const DisplayChoices& choices,
                                  PageEdit edit = PageEdit::none);
void report_geometry_error(QuickAccessWindow& window, std::string text);

// --- streaming screen

void refresh_stream_suggestions(QuickAccessWindow& window);
std::optional<std::string> derive_stream_dimension(std::string_view other_text, std::uint32_t a, std::uint32_t b);
std::optional<std::string> pixel_ratio_text(std::string_view width_text, std::string_view height_text);
std::optional<config::VirtualMode> evaluate_stream_screen(QuickAccessWindow& window, const DisplayChoices& choices,
                                                          CommitMode mode = CommitMode::as_shown);
void refresh_reference_state(QuickAccessWindow& window, const DisplayChoices& choices);

// What the user typed on an open sub-page, kept over a refill of the
// group's page: the entries come back and the page re-runs its own preview
// on the displays as they are now. With `only_typed`, only the entries that
// differ from what the page was filled with come back; the rest keep the
// refill (a file taken in may have changed them).
class TypedSubPage {
  public:
    explicit TypedSubPage(QuickAccessWindow& window, bool only_typed = false);
    void restore_and_preview(const DisplayChoices& choices);

  private:
    QuickAccessWindow& window_;
    std::vector<QuickAccessWindow::Property> properties_;
    std::vector<PropertyValue> values_;
    bool stream_ratio_picked_ = false, reference_ratio_picked_ = false;
};
// The streaming screen's entries are valid and only a reference to size it
// by is missing (none chosen, no measurements, or no physical size).
bool stream_screen_waits_for_reference(const QuickAccessWindow& window, const DisplayChoices& choices);
// Whether Save screen stores the page's screen, given whether it evaluated:
// the rule of the save and of the button's enabled state alike.
bool stream_screen_save_accepted(bool evaluated, const QuickAccessWindow& window, const DisplayChoices& choices);

// --- target screen size

void fill_target_screen_page(QuickAccessWindow& window, const DisplayChoices& choices);
void refresh_target_size_texts(QuickAccessWindow& window, const DisplayChoices& choices);
// The display that the target drop-down shows, if it is listed.
const DisplayChoice* shown_target_display(const QuickAccessWindow& window, const DisplayChoices& choices);
// The display whose size the target page edits: the shown one, unless it
// only stands in for the group's target that is gone.
const DisplayChoice* target_page_display(const QuickAccessWindow& window, const DisplayChoices& choices);

}  // namespace orvo::quick_access
