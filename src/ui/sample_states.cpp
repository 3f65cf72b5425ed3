/*
 * Reads and writes the root's properties by name, and supplies lists of such writes for a few
 * screens. Both accessors expand ORVO_QUICK_ACCESS_PROPERTIES into one name comparison per
 * property, so a property added to that list can be reached here without more code. The lists are
 * plain name and value pairs, so a misspelt name or a wrong type shows up when they are written,
 * not when they are compiled.
 */
#include "ui/sample_states.h"

#include <string>

#include "ui/user_actions.h"

namespace orvo::ui {

// get_if accepts the exact alternative and converts nothing: an int given to a string property is
// refused before the setter runs. The scope object lives until the setter has returned, so the
// whole write counts as the controller's.
#define ORVO_SAMPLE_WRITE(name, type, def)                                                \
    if (property == #name) {                                                                  \
        const auto* typed = std::get_if<quick_access::prop::type>(&value);                \
        if (!typed) return fail("property " + std::string(property) + " is not a " #type);    \
        const ControllerWriteScope scope;                                                 \
        root.set_##name(to_qt(*typed));                                                   \
        return {};                                                                        \
    }
#define ORVO_SAMPLE_READ(name, type, def) \
    if (property == #name) return RootValue(from_qt(root.name()));

Result<void, std::string> write_root_value(QuickAccessRoot& root, std::string_view property, const RootValue& value) {
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_SAMPLE_WRITE)
    return fail("no property named " + std::string(property));
}

Result<RootValue, std::string> read_root_value(const QuickAccessRoot& root, std::string_view property) {
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_SAMPLE_READ)
    return fail("no property named " + std::string(property));
}

#undef ORVO_SAMPLE_WRITE
#undef ORVO_SAMPLE_READ

RootWrites idle_mirror_group() {
    using Strings = std::vector<std::string>;
    // Indices count from zero: target 1 is the LG display and reference 0 the DELL. Labels and
    // details are parallel lists and must keep the same length and order.
    return {
        {"group_strip_titles", Strings{"1"}},
        {"group_strip_details", Strings{"27\u2033"}},
        {"group_strip_values", std::vector<int>{0}},
        {"group_strip_ids", std::vector<int>{0}},
        {"active_group_index", 0},
        {"group_count", 1},
        {"status_title", std::string("Stopped")},
        {"status_detail", std::string("Choose a display to start")},
        {"target_choice_labels", Strings{"DELL U2720Q \u00B7 3840\u00D72160 \u00B7 Primary", "LG ULTRAGEAR \u00B7 2560\u00D71440",
                                         "Stream only \u00B7 Create a virtual display"}},
        {"target_choice_details", Strings{"DELL U2720Q", "LG ULTRAGEAR", "Stream only"}},
        {"target_choice_index", 1},
        {"reference_choice_labels", Strings{"DELL U2720Q \u00B7 3840\u00D72160 \u00B7 Primary", "Manual \u00B7 Enter display geometry"}},
        {"reference_choice_details", Strings{"DELL U2720Q", "Manual"}},
        {"reference_choice_index", 0},
        {"geometry_calculation_ready", true},
    };
}

// The texts are fixed and have to agree with each other: 597 by 336 mm has a diagonal of about 685
// mm, which is 27.0 in.
RootWrites edid_target_display() {
    return {
        {"target_display_name", std::string("DELL U2720Q")},
        {"target_edid_size_text", std::string("597 \u00D7 336 mm")},
        {"target_physical_size_text", std::string("27.0 in diagonal")},
        {"target_native_resolution_text", std::string("3840 \u00D7 2160")},
        {"target_effective_size_text", std::string("597 \u00D7 336 mm")},
        {"target_effective_diagonal_text", std::string("27.0 in diagonal")},
        {"target_size_source_text", std::string("EDID")},
    };
}

// The status texts repeat the entries (3840 / 2160 is 16:9), so change them together.
RootWrites stream_only_screen() {
    return {
        {"active_group_stream_only", true},
        {"stream_width_text", std::string("3840")},
        {"stream_height_text", std::string("2160")},
        {"stream_diagonal_text", std::string("15.6")},
        {"stream_refresh_text", std::string("120")},
        {"stream_ratio_index", 0},
        {"stream_orientation_index", 0},
        {"stream_screen_status_title", std::string("3840 \u00D7 2160")},
        {"stream_screen_status_detail", std::string("120 Hz \u00B7 16:9 \u00B7 Landscape")},
        {"stream_screen_save_enabled", true},
    };
}

}  // namespace orvo::ui
