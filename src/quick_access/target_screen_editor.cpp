// The target screen size editor: the page's texts for the target display
// and the live check of a typed diagonal.
#include <cmath>

#include <fmt/format.h>

#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace {

constexpr std::string_view kTargetGone = "Target screen is no longer available";
constexpr std::string_view kSizeOutOfRange = "Screen width and height must each be between 10 and 10000 mm";

// Rounds for display only: the range check in refresh_target_size_texts gets the unrounded
// numbers.
std::string size_mm_text(double width, double height) { return fmt::format("{:.0f} × {:.0f} mm", width, height); }
std::string diagonal_text(double width_mm, double height_mm) {
    return fmt::format("{:.1f} in diagonal", std::hypot(width_mm, height_mm) / 25.4);
}

// Changes the error and the valid flag only, so the effective size and the source text keep what
// the last completed check wrote.
void refuse_diagonal(QuickAccessWindow& window) {
    window.set_target_size_error("Enter a valid diagonal in inches");
    window.set_target_size_valid(false);
}

}  // namespace

// The stream-only entry has an id but no display behind it, so it gives null just as no choice
// does.
const DisplayChoice* shown_target_display(const QuickAccessWindow& window, const DisplayChoices& choices) {
    const auto id = target_choice_id(window, window.target_choice_index());
    if (!id || *id == kStreamOnlyChoiceId) return nullptr;
    return find_choice(choices, *id);
}

const DisplayChoice* target_page_display(const QuickAccessWindow& window, const DisplayChoices& choices) {
    if (window.page_marks().target_stand_in) return nullptr;
    return shown_target_display(window, choices);
}

void fill_target_screen_page(QuickAccessWindow& window, const DisplayChoices& choices) {
    // Cleared before the lookup because the path for a missing display returns without reaching
    // refresh_target_size_texts, which clears it too.
    window.set_target_size_save_failed(false);
    const DisplayChoice* target = target_page_display(window, choices);
    if (!target) {
        window.set_target_display_name("Display unavailable");
        window.set_target_edid_size_text("Not reported");
        window.set_target_physical_size_text("Physical size unavailable");
        window.set_target_size_error(std::string(kTargetGone));
        return;
    }
    window.set_target_display_name(target->name);
    window.set_target_native_resolution_text(fmt::format("{} × {}", target->native_width, target->native_height));
    // One side alone is no size: both must be reported before either is used.
    if (target->edid_width_mm && target->edid_height_mm) {
        window.set_target_edid_size_text(size_mm_text(*target->edid_width_mm, *target->edid_height_mm));
        window.set_target_physical_size_text(diagonal_text(*target->edid_width_mm, *target->edid_height_mm));
    } else {
        window.set_target_edid_size_text("Not reported");
        window.set_target_physical_size_text("No physical size in EDID");
    }
    // Once the page is open this is skipped, so that a refill does not overwrite what the user is
    // typing.
    if (window.session().page != OpenPage::target_screen) {
        // Opening: the inputs start from the saved override.
        window.set_target_diagonal_text(
            target->override_diagonal_inches ? fmt::format("{:.1f}", *target->override_diagonal_inches) : "");
        const auto& ratio = target->override_aspect_ratio;
        // Entry 0 means no override ratio, so the table's own index moves up by one: 16:10 is 1.6,
        // nearest index 1, entry 2. The cast keeps the fraction, which an integer division would
        // cut to 1.
        window.set_target_ratio_index(
            ratio && ratio->height != 0
                ? 1 + nearest_ratio_index(static_cast<double>(ratio->width) / ratio->height)
                : 0);
    }
    // Must come after the inputs are set, since it reads the diagonal and the ratio back from the
    // window.
    refresh_target_size_texts(window, choices);
}

void refresh_target_size_texts(QuickAccessWindow& window, const DisplayChoices& choices) {
    // Returns before any write, so the error and the valid flag stay as they were set elsewhere.
    if (window.session().overrides.unusable) return;
    // What the check finds replaces the reason of a refused save.
    window.set_target_size_save_failed(false);
    const DisplayChoice* target = target_page_display(window, choices);
    if (!target) {
        window.set_target_size_error(std::string(kTargetGone));
        window.set_target_size_valid(false);
        return;
    }
    double width = 0;
    double height = 0;
    const std::string_view typed = config::trim_white_space(window.target_diagonal_text());
    if (!typed.empty()) {
        // The same range as the save, so that Save is only offered for a
        // value it will take.
        auto inches = parse_diagonal_inches(typed);
        if (!inches) return refuse_diagonal(window);
        // Two levels: a failed result is an index outside the table, while a result holding no
        // ratio means the display's native pixels give the shape.
        auto ratio = target_ratio_from_index(window.target_ratio_index());
        if (!ratio) return refuse_diagonal(window);
        const double x = *ratio ? (*ratio)->width : target->native_width;
        const double y = *ratio ? (*ratio)->height : target->native_height;
        const double h = std::hypot(x, y);
        // Written as a negation so that NaN is refused along with 0, before h is used as a
        // divisor.
        if (!(h > 0)) return refuse_diagonal(window);
        // Scales the shape until its diagonal has the typed length: 27 inches at 16:9 is 685.8 mm
        // over 18.36 units, which gives about 598 by 336 mm.
        width = x * 25.4 * *inches / h;
        height = y * 25.4 * *inches / h;
        window.set_target_size_source_text("Manual override");
    } else {
        window.set_target_size_source_text("EDID");
        // An empty field is a valid entry even when the display reports no size, so this shows a
        // hint and not an error.
        if (!(target->edid_width_mm && target->edid_height_mm)) {
            window.set_target_effective_size_text("Physical size unavailable");
            window.set_target_effective_diagonal_text("Enter a manual diagonal");
            window.set_target_size_error("");
            window.set_target_size_valid(true);
            return;
        }
        width = *target->edid_width_mm;
        height = *target->edid_height_mm;
    }
    window.set_target_effective_size_text(size_mm_text(width, height));
    window.set_target_effective_diagonal_text(diagonal_text(width, height));
    // A size that the sizing cannot use would leave every group on this
    // display without a usable sizing.
    if (!typed.empty() && !(config::in_physical_mm_range(width) && config::in_physical_mm_range(height))) {
        // A diagonal within its own range can still end here: 0.5 inches at 32:9 is about 12.2 by
        // 3.4 mm, too low in height.
        window.set_target_size_error(std::string(kSizeOutOfRange));
        window.set_target_size_valid(false);
        return;
    }
    window.set_target_size_error("");
    window.set_target_size_valid(true);
}

}  // namespace orvo::quick_access
