/*
 * Converts discovered displays into the choices offered as targets and references, then sizes,
 * filters and looks them up. A choice starts with its EDID size as the effective size; applying
 * the overrides replaces that, so it has to come before any geometry is taken for sizing. Ids are
 * compared without regard to ASCII case throughout, and the filters return copies that later
 * changes to the source list do not reach.
 */
#include "quick_access/display_choices.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::quick_access {

DisplayChoice to_display_choice(const display::DisplayInfo& info) {
    DisplayChoice c;
    c.id = info.id;
    c.name = info.name;
    c.desktop_width = info.rect.right - info.rect.left;
    c.desktop_height = info.rect.bottom - info.rect.top;
    // The name is isolated, so that a right-to-left name (or a stray
    // override in it) cannot reorder the resolution after it, and shown on
    // one line.
    c.label = fmt::format("\u2068{}\u2069 · {}×{}{}", controls_as_spaces(info.name), c.desktop_width,
                          c.desktop_height, info.primary ? " · Primary" : "");
    // The EDID size is kept apart from the effective size, so that an override can be undone
    // later.
    c.edid_width_mm = info.width_mm;
    c.edid_height_mm = info.height_mm;
    c.physical_width_mm = info.width_mm;
    c.physical_height_mm = info.height_mm;
    c.native_width = info.native_width;
    c.native_height = info.native_height;
    c.rotation = info.rotation;
    return c;
}

DisplayChoices display_choices_from(const std::vector<display::DisplayInfo>& displays) {
    DisplayChoices choices;
    for (const auto& info : displays) {
        if (!info.is_virtual) choices.push_back(to_display_choice(info));
    }
    return choices;
}

std::string choice_label(const DisplayChoice& choice) {
    if (choice.has_physical_size()) return choice.label;
    return choice.label + " · Size unavailable";
}

const DisplayChoice* find_choice(const DisplayChoices& choices, std::string_view id) {
    for (const auto& c : choices) {
        // The pointer refers into the caller's list and is valid only until that list is changed
        // or destroyed.
        if (equals_ignore_ascii_case(c.id, id)) return &c;
    }
    return nullptr;
}

void apply_display_overrides(DisplayChoices& choices, const config::DisplayOverrides& overrides) {
    for (auto& c : choices) {
        // Starting again from the EDID size makes repeated calls give the same result, and brings
        // the measured size back once an override is removed.
        c.physical_width_mm = c.edid_width_mm;
        c.physical_height_mm = c.edid_height_mm;
        const auto found = std::find_if(overrides.displays.begin(), overrides.displays.end(),
                                        [&](const auto& o) { return equals_ignore_ascii_case(o.display_id, c.id); });
        if (found == overrides.displays.end()) {
            c.override_diagonal_inches.reset();
            c.override_aspect_ratio.reset();
            continue;
        }
        c.override_diagonal_inches = found->diagonal_inches;
        c.override_aspect_ratio = found->aspect_ratio;
        // The diagonal is split along the override's ratio, or along the native pixels without
        // one. For 27 inches at 16:9, h is about 18.36, which gives about 597.7 × 336.2 mm.
        const double x = found->aspect_ratio ? found->aspect_ratio->width : c.native_width;
        const double y = found->aspect_ratio ? found->aspect_ratio->height : c.native_height;
        const double h = std::hypot(x, y);
        // With no ratio and native pixels of 0 × 0 there is no shape to split the diagonal by; the
        // EDID size stays, although the override fields are set.
        if (h > 0) {
            c.physical_width_mm = x * found->diagonal_inches * 25.4 / h;
            c.physical_height_mm = y * found->diagonal_inches * 25.4 / h;
        }
    }
}

DisplayChoices free_target_displays(const DisplayChoices& choices, const std::vector<std::string>& taken) {
    DisplayChoices free;
    for (const auto& c : choices) {
        if (std::none_of(taken.begin(), taken.end(), [&](const auto& t) { return equals_ignore_ascii_case(t, c.id); }))
            free.push_back(c);
    }
    return free;
}

DisplayChoices reference_candidates(const DisplayChoices& choices, const std::optional<std::string>& target_id) {
    DisplayChoices candidates;
    for (const auto& c : choices) {
        if (!target_id || !equals_ignore_ascii_case(c.id, *target_id)) candidates.push_back(c);
    }
    return candidates;
}

config::DisplayGeometry choice_geometry(const DisplayChoice& choice) {
    config::DisplayGeometry g;
    g.native_pixels = config::PixelSize{choice.native_width, choice.native_height};
    // An absent size turns into 0 mm here without an error, so check has_physical_size() first.
    g.physical = config::DimensionsMm{choice.physical_width_mm.value_or(0), choice.physical_height_mm.value_or(0)};
    g.rotation = choice.rotation;
    return g;
}

}  // namespace orvo::quick_access
