// The manual reference and virtual geometry editor.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"
#include "quick_access/shared_state.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {

using config::DisplayGeometry;

// Turns what the quick access window holds, as typed text, list indexes and chosen displays, into
// display geometries, and feeds those into the virtual mode calculation. Geometry builders return
// either a geometry or the text to show, and the manual reference can also come back as
// incomplete. The refresh step previews a result in the status fields and sets the planned
// geometry ready flag; the recalculation step runs it first and commits only when that flag is up.
// The page baseline, meaning the values last filled in, decides which inputs count as changed. A
// snapshot class carries typed values across a refill and previews them again.
TextResult<DisplayGeometry> stream_screen_geometry(std::string_view width_text, std::string_view height_text,
                                                   std::string_view diagonal_text, config::AspectRatio ratio,
                                                   config::Rotation rotation) {
    auto width = parse_whole_number(width_text, "Streaming screen width");
    if (!width) return fail(std::move(width).error());
    auto height = parse_whole_number(height_text, "Streaming screen height");
    if (!height) return fail(std::move(height).error());
    // Zero gets its own message before the upper limit is tested, so everything past both checks
    // lies between 1 and kMaxStreamDimension.
    if (*width == 0 || *height == 0) return fail(std::string("Streaming screen dimensions must be positive"));
    // The configuration's limits, so that the editor never offers a screen
    // that the save refuses.
    if (*width > config::kMaxStreamDimension || *height > config::kMaxStreamDimension)
        return fail(fmt::format("Streaming screen dimensions must be between 1 and {}", config::kMaxStreamDimension));
    auto inches = parse_diagonal_inches(diagonal_text);
    if (!inches) return fail(std::move(inches).error());
    DisplayGeometry g;
    g.native_pixels = config::PixelSize{*width, *height};
    // Geometry stores the diagonal in millimetres while the page takes inches: 27 inches becomes
    // 27 * 25.4 = 685.8 mm.
    g.physical = config::DiagonalMm{*inches * 25.4};
    g.aspect_ratio = ratio;
    g.rotation = rotation;
    return g;
}

namespace {

// A display's geometry, or the text for one that is missing or has no size.
TextResult<DisplayGeometry> display_geometry(const DisplayChoice* choice, std::string_view word,
                                             std::string_view not_selected) {
    // A null choice and a choice without a physical size fail with different texts. Both checks
    // come before choice_geometry, which dereferences the pointer.
    if (!choice) return fail(std::string(not_selected));
    if (!choice->has_physical_size())
        return fail(fmt::format(
            "{} display physical size is unavailable; choose Manual or reconnect it directly", word));
    return choice_geometry(*choice);
}

}  // namespace

TextResult<DisplayGeometry> target_geometry_from_display(const QuickAccessWindow& window,
                                                         const DisplayChoices& choices) {
    return display_geometry(shown_target_display(window, choices), "Target", "Target display is not selected");
}

TextResult<DisplayGeometry> page_target_geometry(const QuickAccessWindow& window, const DisplayChoices& choices) {
    // Only a stream-only group describes its target through the typed streaming fields; any other
    // group takes the geometry of the display shown as target.
    if (!window.active_group_stream_only()) return target_geometry_from_display(window, choices);
    // A saved ratio that the list cannot show stays until another is picked.
    const PageBaseline& base = window.page_marks().baseline;
    // The saved ratio is used only if one exists, no ratio was picked and the index still equals
    // the filled one. The picked mark is needed besides the index, because picking the entry that
    // was already shown leaves the index unchanged.
    auto ratio = base.stream_aspect_ratio && !window.page_marks().stream_ratio_picked &&
                         window.stream_ratio_index() == base.stream_ratio_index
                     ? TextResult<config::AspectRatio>(*base.stream_aspect_ratio)
                     : reference_ratio_from_index(window.stream_ratio_index());
    if (!ratio) return fail(std::move(ratio).error());
    auto rotation = rotation_from_orientation_index(window.stream_orientation_index());
    if (!rotation) return fail(std::move(rotation).error());
    return stream_screen_geometry(window.stream_width_text(), window.stream_height_text(),
                                  window.stream_diagonal_text(), *ratio, *rotation);
}

namespace {

// The manual inputs as a geometry. With a saved one, an input that still
// shows what it was filled with keeps the saved value: the page shows the
// diagonal to one decimal and the ratio as the nearest listed one.
PageGeometry manual_reference_geometry(const QuickAccessWindow& window, const DisplayGeometry* saved) {
    // Blank fields are tested before any parsing, so a half-filled form counts as incomplete
    // rather than as an error. This holds even when a saved geometry could supply the value.
    if (config::is_blank(window.reference_width_text()) || config::is_blank(window.reference_height_text()) ||
        config::is_blank(window.reference_diagonal_text()))
        return IncompleteRequest{};
    const PageBaseline& base = window.page_marks().baseline;
    DisplayGeometry g;
    // Starting from the saved geometry lets each block below overwrite just the field whose input
    // changed. Without a saved one all five blocks run, so no field is left at its default.
    if (saved) g = *saved;
    if (!saved || window.reference_width_text() != base.reference_width_text) {
        auto width = parse_whole_number(window.reference_width_text(), "Reference width");
        if (!width) return std::move(width).error();
        g.native_pixels.width = *width;
    }
    if (!saved || window.reference_height_text() != base.reference_height_text) {
        auto height = parse_whole_number(window.reference_height_text(), "Reference height");
        if (!height) return std::move(height).error();
        g.native_pixels.height = *height;
    }
    // Parsing an untouched diagonal again would shift it. A saved 685.0 mm is about 26.97 inches
    // and shows as 27.0, which would come back as 685.8 mm. The comparison is on the text, so
    // retyping the same size in another form counts as a change.
    if (!saved || window.reference_diagonal_text() != base.reference_diagonal_text) {
        auto inches = parse_reference_diagonal(window.reference_diagonal_text());
        if (!inches) return std::move(inches).error();
        g.physical = config::DiagonalMm{*inches * 25.4};
    }
    if (!saved || window.reference_ratio_index() != base.reference_ratio_index) {
        auto ratio = reference_ratio_from_index(window.reference_ratio_index());
        if (!ratio) return std::move(ratio).error();
        g.aspect_ratio = *ratio;
    }
    if (!saved || window.reference_orientation_index() != base.reference_orientation_index) {
        auto rotation = rotation_from_orientation_index(window.reference_orientation_index());
        if (!rotation) return std::move(rotation).error();
        g.rotation = *rotation;
    }
    return g;
}

// Manual mode can yield a geometry, an error text or an incomplete request; a display source
// yields only a geometry or a text. The saved geometry matters in manual mode alone.
PageGeometry reference_geometry(const QuickAccessWindow& window, const DisplayChoices& choices,
                                const DisplayGeometry* saved) {
    if (window.reference_is_manual()) return manual_reference_geometry(window, saved);
    const auto source = chosen_reference_source(window);
    const auto* display = source ? source->as_display() : nullptr;
    // No source, a source that is not a display, and a display id absent from the choices all
    // arrive here as null and share the "not selected" text.
    auto g = display_geometry(display ? find_choice(choices, display->display_id) : nullptr, "Reference",
                              "Reference display is not selected");
    if (!g) return std::move(g).error();
    return *g;
}

}  // namespace

PageGeometry page_reference_geometry(const QuickAccessWindow& window, const DisplayChoices& choices,
                                     const DisplayGeometry* saved) {
    return reference_geometry(window, choices, saved);
}

TextResult<DisplayGeometry> display_geometry_of(const std::optional<std::string>& id, const DisplayChoices& choices,
                                                std::string_view word) {
    // A missing id or an unknown display gives the same text as a display without a size. The
    // formatted string is a temporary that lives until the end of this return statement, and
    // display_geometry copies it into its own string before then.
    return display_geometry(id ? find_choice(choices, *id) : nullptr, word,
                            fmt::format("{} display physical size is unavailable; choose Manual or reconnect it directly",
                                        word));
}

// Shows a calculated mode in the status fields. Without commit it stops there; with commit it also
// updates the saved geometry fields and the session's planned preview.
void apply_sizing_result(QuickAccessWindow& window, const config::SizingResult& result, bool commit) {
    const std::string size = fmt::format("{} × {}", result.virtual_width, result.virtual_height);
    window.set_reference_status_title(size);
    window.set_reference_status_detail(fmt::format("Scale {:.2f}× × {:.2f}×", result.scale_x, result.scale_y));
    // A valid result is not enough for readiness: while the session's configuration is unusable
    // the flag stays false, and recalculate_virtual_geometry then commits nothing.
    window.set_planned_geometry_ready(!window.session().config.unusable);
    clear_reference_error(window);
    if (!commit) return;
    std::string refresh = "Driver refresh";
    // The rate is in millihertz and optional. 60000 divides evenly and shows as "60 Hz", 59940
    // leaves a remainder and shows as "59.94 Hz", and no value keeps "Driver refresh".
    if (const auto r = result.preferred_refresh_millihz) {
        refresh = *r % 1000 != 0 ? fmt::format("{:.2f} Hz", *r / 1000.0) : fmt::format("{} Hz", *r / 1000);
    }
    window.set_has_saved_geometry(true);
    window.set_virtual_resolution_text(size);
    window.set_virtual_refresh_text("Planned · " + refresh);
    window.session().planned_preview = status_text::planned_preview(size);
}

// Previews the manual inputs without committing them. The outcome is left in the window: the ready
// flag for a usable result, the reference error for a failure, and neither for incomplete input.
// recalculate_virtual_geometry reads both afterwards.
void refresh_manual_reference_page(QuickAccessWindow& window, const DisplayChoices& choices, PageEdit edit) {
    const Suggestion width = preset_suggestion(window.reference_width_text(), kWidthPresets);
    const Suggestion height = preset_suggestion(window.reference_height_text(), kHeightPresets);
    window.set_reference_width_suggestion(width.value);
    window.set_reference_width_suggestion_tail(width.tail);
    window.set_reference_height_suggestion(height.value);
    window.set_reference_height_suggestion_tail(height.tail);
    clear_reference_error(window);
    // Lowered before the request is built, since only apply_sizing_result can raise it again. The
    // incomplete and error branches therefore need not touch it, and an earlier result cannot
    // remain marked as ready.
    window.set_planned_geometry_ready(false);

    const auto show_error = [&](std::string text) {
        window.set_reference_status_title("Check the values");
        // Emptied so that the scale line of an earlier result does not stay beside the error.
        window.set_reference_status_detail("");
        window.set_reference_error(std::move(text));
    };
    PageRequest request = sizing_request_from_page(window, choices, edit);
    // Incomplete input gets a prompt and leaves the reference error empty, which later keeps
    // recalculate_virtual_geometry from raising a notice for it.
    if (std::holds_alternative<IncompleteRequest>(request)) {
        window.set_reference_status_title("Enter display measurements");
        window.set_reference_status_detail("Enter pixels, diagonal inches, and aspect ratio");
    } else if (auto* text = std::get_if<std::string>(&request)) {
        show_error(std::move(*text));
    } else {
        auto result = config::calculate_virtual_mode(std::get<config::SizingRequest>(request));
        if (!result) {
            show_error(result.error().message());
        } else {
            apply_sizing_result(window, *result, false);
        }
    }
}

// Sets the error on the editor and, when the manual reference page is not open, shows it as a
// notice as well. The text is taken by value, so a caller can pass the window's own current error
// while this function overwrites it.
void report_geometry_error(QuickAccessWindow& window, std::string text) {
    window.set_reference_error(text);
    if (window.session().page != OpenPage::manual_reference) {
        show_notice_detail(window, std::move(text), std::string(status_text::kGeometryNeedsAttention));
    }
}

// Refreshes the preview, then commits the result if it is ready. A stream-only group is handed to
// evaluate_stream_screen instead, and no virtual mode is committed here.
void recalculate_virtual_geometry(QuickAccessWindow& window, const DisplayChoices& choices, PageEdit edit) {
    refresh_manual_reference_page(window, choices, edit);
    if (window.planned_geometry_ready()) {
        if (window.active_group_stream_only()) {
            evaluate_stream_screen(window, choices);
            return;
        }
        // The refresh keeps neither its request nor its result, so both are built again from the
        // same window, choices and edit.
        PageRequest request = sizing_request_from_page(window, choices, edit);
        if (std::holds_alternative<IncompleteRequest>(request)) return;
        if (auto* text = std::get_if<std::string>(&request)) {
            report_geometry_error(window, std::move(*text));
            return;
        }
        auto result = config::calculate_virtual_mode(std::get<config::SizingRequest>(request));
        // The ready flag means the refresh has just calculated this request successfully. A
        // failure now breaks that assumption, and the program stops before the result is
        // dereferenced below.
        if (!result) stop_program("validated geometry request became invalid");
        apply_sizing_result(window, *result, true);
        return;
    }
    // With the editor open, the refresh has already put the error on the page, so no further
    // report is needed.
    if (window.session().page == OpenPage::manual_reference) return;
    // An empty error here means incomplete input or an unusable configuration, and neither is
    // reported from this function.
    if (!window.reference_error().empty()) report_geometry_error(window, window.reference_error());
}

namespace {

// What the page held for `property` when it was last filled.
PropertyValue filled_value(const PageBaseline& was, QuickAccessWindow::Property property) {
    using Property = QuickAccessWindow::Property;
    switch (property) {
        case Property::stream_width_text: return was.stream_width_text;
        case Property::stream_height_text: return was.stream_height_text;
        case Property::stream_diagonal_text: return was.stream_diagonal_text;
        case Property::stream_refresh_text: return was.stream_refresh_text;
        case Property::stream_ratio_index: return was.stream_ratio_index;
        case Property::stream_orientation_index: return was.stream_orientation_index;
        case Property::reference_width_text: return was.reference_width_text;
        case Property::reference_height_text: return was.reference_height_text;
        case Property::reference_diagonal_text: return was.reference_diagonal_text;
        case Property::reference_ratio_index: return was.reference_ratio_index;
        case Property::reference_orientation_index: return was.reference_orientation_index;
        case Property::sizing_strategy_index: return was.sizing_strategy_index;
        default: return {};
    }
}

}  // namespace

// Takes a snapshot of the open sub-page's inputs and both ratio marks. It has to be built before
// the page is filled again, because it reads the current values and compares them with the current
// baseline. On other pages the list stays empty.
TypedSubPage::TypedSubPage(QuickAccessWindow& window, bool only_typed) : window_(window) {
    using Property = QuickAccessWindow::Property;
    std::vector<Property> shown;
    if (window.session().page == OpenPage::streaming_screen) {
        shown = {Property::stream_width_text,    Property::stream_height_text, Property::stream_diagonal_text,
                 Property::stream_refresh_text,  Property::stream_ratio_index, Property::stream_orientation_index};
    } else if (window.session().page == OpenPage::manual_reference) {
        shown = {Property::reference_width_text,        Property::reference_height_text,
                 Property::reference_diagonal_text,     Property::reference_ratio_index,
                 Property::reference_orientation_index, Property::sizing_strategy_index};
    }
    const PageMarks& marks = window.page_marks();
    for (const Property p : shown) {
        PropertyValue value = window.get(p);
        // With only_typed, an input that still equals its filled value is left out, so restoring
        // does not overwrite whatever a later fill puts there.
        if (only_typed && value == filled_value(marks.baseline, p)) continue;
        // The two vectors run in parallel: the value at an index belongs to the property at the
        // same index, so they must grow together.
        properties_.push_back(p);
        values_.push_back(std::move(value));
    }
    stream_ratio_picked_ = marks.stream_ratio_picked;
    reference_ratio_picked_ = marks.reference_ratio_picked;
}

void TypedSubPage::restore_and_preview(const DisplayChoices& choices) {
    const bool stream = window_.session().page == OpenPage::streaming_screen;
    // The page is read again at restore time, and with neither sub-page open nothing is written
    // back.
    if (!stream && window_.session().page != OpenPage::manual_reference) return;
    for (std::size_t i = 0; i < properties_.size(); ++i) window_.set(properties_[i], values_[i]);
    PageMarks& marks = window_.page_marks();
    // The marks go back before any preview runs, since page_target_geometry uses the stream mark
    // to choose between the saved ratio and the listed one.
    marks.stream_ratio_picked = stream_ratio_picked_;
    marks.reference_ratio_picked = reference_ratio_picked_;
    if (stream) {
        refresh_stream_suggestions(window_);
        refresh_reference_state(window_, choices);
        evaluate_stream_screen(window_, choices);
    } else {
        // This is the preview step, not the recalculation, so restoring typed values does not
        // commit a geometry.
        refresh_manual_reference_page(window_, choices);
    }
}

}  // namespace orvo::quick_access
