// The physical displays the Quick Access window offers as targets and
// references: one DisplayChoice per display of a discovery, with its label,
// EDID size and the effective size after a display override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/display_overrides.h"
#include "config/geometry.h"
#include "display/display.h"

namespace orvo::quick_access {

struct DisplayChoice {
    std::string id;
    std::string name;
    std::string label;  // "Office · 2560×1440 · Primary"
    std::optional<double> edid_width_mm;
    std::optional<double> edid_height_mm;
    std::optional<double> physical_width_mm;  // effective size
    std::optional<double> physical_height_mm;
    std::optional<double> override_diagonal_inches;
    std::optional<config::AspectRatio> override_aspect_ratio;
    std::int32_t desktop_width = 0;
    std::int32_t desktop_height = 0;
    std::uint32_t native_width = 0;
    std::uint32_t native_height = 0;
    config::Rotation rotation = config::Rotation::Deg0;
    friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;

    bool has_physical_size() const { return physical_width_mm && physical_height_mm; }
};

using DisplayChoices = std::vector<DisplayChoice>;

inline constexpr std::string_view kStreamOnlyChoiceId = "__stream_only__";

DisplayChoice to_display_choice(const display::DisplayInfo& info);
// The physical displays in the order given; virtual ones are passed over.
DisplayChoices display_choices_from(const std::vector<display::DisplayInfo>& displays);

// The label, or "{label} · Size unavailable" without an effective size.
std::string choice_label(const DisplayChoice& choice);

// The first choice with this id, ignoring ASCII case as Windows does.
const DisplayChoice* find_choice(const DisplayChoices& choices, std::string_view id);

// Rewrites the effective size and override fields of every choice.
void apply_display_overrides(DisplayChoices& choices, const config::DisplayOverrides& overrides);

// The choices whose id is none of `taken` (ignoring ASCII case).
DisplayChoices free_target_displays(const DisplayChoices& choices, const std::vector<std::string>& taken);
// The choices other than the target (all of them without one).
DisplayChoices reference_candidates(const DisplayChoices& choices, const std::optional<std::string>& target_id);

// A choice's geometry for sizing: its effective size in mm, native pixels,
// no aspect ratio, its rotation. Requires an effective size.
config::DisplayGeometry choice_geometry(const DisplayChoice& choice);

}  // namespace orvo::quick_access
