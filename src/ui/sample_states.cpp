#include "ui/sample_states.h"

#include <string>

namespace orvo::ui {

RootWrites idle_mirror_group() {
    using Strings = std::vector<std::string>;
    return {
        {"group_strip_titles", Strings{"1"}},
        {"group_strip_details", Strings{"27\u2033"}},
        {"group_strip_values", std::vector<int>{0}},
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

}  // namespace orvo::ui
