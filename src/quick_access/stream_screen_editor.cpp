// The streaming screen editor of a stream-only group, and whether a virtual
// geometry can be calculated for the active group.
#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <numeric>

#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace {

// An unsigned decimal with an optional '+'; none for anything else.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
    text = config::trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

config::AspectRatio suggestion_ratio(std::int32_t index) {
    auto ratio = reference_ratio_from_index(index);
    return ratio ? *ratio : config::AspectRatio{16, 10};
}

Suggestion dimension_suggestion(std::string_view typed, std::span<const std::uint32_t> presets,
                                std::string_view other, std::uint32_t a, std::uint32_t b) {
    if (config::trim_white_space(typed).empty()) {
        auto derived = derive_stream_dimension(other, a, b);
        if (!derived) return {};
        return Suggestion{*derived, *derived};
    }
    return preset_suggestion(typed, presets);
}

}  // namespace

std::optional<std::string> derive_stream_dimension(std::string_view other_text, std::uint32_t a, std::uint32_t b) {
    const auto other = read_unsigned<std::uint64_t>(other_text);
    if (!other || *other == 0 || b == 0) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (*other > max / a) return std::nullopt;
    const std::uint64_t product = *other * a;
    if (product > max - b / 2) return std::nullopt;
    const std::uint64_t result = (product + b / 2) / b;
    if (result < 1 || result > 16384) return std::nullopt;
    return decimal_text(result);
}

void refresh_stream_suggestions(QuickAccessWindow& window) {
    const config::AspectRatio r = suggestion_ratio(window.stream_ratio_index());
    const Suggestion width = dimension_suggestion(window.stream_width_text(), kWidthPresets,
                                                  window.stream_height_text(), r.width, r.height);
    const Suggestion height = dimension_suggestion(window.stream_height_text(), kHeightPresets,
                                                   window.stream_width_text(), r.height, r.width);
    window.set_stream_width_suggestion(width.value);
    window.set_stream_width_suggestion_tail(width.tail);
    window.set_stream_height_suggestion(height.value);
    window.set_stream_height_suggestion_tail(height.tail);
}

std::optional<std::string> pixel_ratio_text(std::string_view width_text, std::string_view height_text) {
    const auto w = read_unsigned<std::uint32_t>(width_text);
    const auto h = read_unsigned<std::uint32_t>(height_text);
    if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
    const std::uint32_t g = std::gcd(*w, *h);
    const std::uint32_t a = *w / g;
    const std::uint32_t b = *h / g;
    if (a == 8 && b == 5) return std::string("16:10");
    return fmt::format("{}:{}", a, b);
}

std::optional<config::VirtualMode> evaluate_stream_screen(QuickAccessWindow& window, const DisplayChoices& choices,
                                                          CommitMode commit_mode) {
    const auto fail_with = [&](std::string text) -> std::optional<config::VirtualMode> {
        window.set_stream_screen_error(std::move(text));
        window.set_stream_screen_save_enabled(stream_screen_save_accepted(false, window, choices));
        return std::nullopt;
    };
    // The screen's own entries first: a wrong one is said whatever the
    // reference, and a valid screen is never called wrong for it.
    if (auto screen = page_target_geometry(window, choices); !screen)
        return fail_with(std::move(screen).error());
    auto millihz = parse_refresh_millihz(window.stream_refresh_text());
    if (!millihz) return fail_with(std::move(millihz).error());
    if (*millihz == 0) return fail_with("virtual refresh must be non-zero");
    if (*millihz > config::kMaxStreamRefreshMillihz)
        return fail_with(fmt::format("Refresh rate must be at most {} Hz",
                                     config::kMaxStreamRefreshMillihz / 1000));
    const bool passive = commit_mode == CommitMode::keep_saved_choices;
    PageRequest request =
        sizing_request_from_page(window, choices, passive ? PageEdit::none : PageEdit::stream_screen, commit_mode);
    if (!std::holds_alternative<config::SizingRequest>(request) &&
        stream_screen_waits_for_reference(window, choices)) {
        // The screen is fine and Save keeps it: what it waits for is said
        // in the page's usual look, not as an error.
        window.set_stream_screen_error("");
        window.set_stream_screen_save_enabled(true);
        window.set_stream_screen_save_failed(false);
        window.set_stream_screen_status_title("Waiting for the reference display");
        const auto* why = std::get_if<std::string>(&request);
        window.set_stream_screen_status_detail(
            why ? *why : std::string("Enter the reference display measurements"));
        return std::nullopt;
    }
    if (auto* text = std::get_if<std::string>(&request)) return fail_with(std::move(*text));
    if (std::holds_alternative<IncompleteRequest>(request))
        return fail_with("Enter the reference display measurements");
    // A stored refresh that rounds to 0 mHz would be refused by the sizing
    // as a "preferred refresh": say what is wrong in the editor's own words.
    if (std::get<config::SizingRequest>(request).preferred_refresh_millihz == 0u)
        return fail_with("virtual refresh must be non-zero");
    auto result = config::calculate_virtual_mode(std::get<config::SizingRequest>(request));
    if (!result) return fail_with(result.error().message());
    auto mode = config::virtual_mode_from_millihz(result->virtual_width, result->virtual_height, *millihz);
    if (!mode) return fail_with(std::move(mode).error());

    const std::string size = fmt::format("{} × {}", result->virtual_width, result->virtual_height);
    const std::string_view direction = direction_word(window.stream_orientation_index());
    const std::string ratio =
        pixel_ratio_text(decimal_text(result->virtual_width), decimal_text(result->virtual_height)).value_or("");
    window.set_stream_screen_error("");
    window.set_stream_screen_save_enabled(stream_screen_save_accepted(true, window, choices));
    window.set_stream_screen_save_failed(false);
    window.set_stream_screen_status_title(size);
    window.set_stream_screen_status_detail(
        fmt::format("{} Hz · {} · {}", window.stream_refresh_text(), ratio, direction));
    // Passively the card shows only a sizing that the group has and can run.
    const auto& stored = window.page_marks().filled_draft;
    if (passive && (!stored || !planned_sizing(*stored, choices, !window.session().overrides.unusable))) return *mode;
    window.set_has_saved_geometry(true);
    window.set_virtual_resolution_text(size);
    window.set_virtual_refresh_text(
        fmt::format("Stream only · {} · {} Hz", direction, window.stream_refresh_text()));
    return *mode;
}

bool stream_screen_waits_for_reference(const QuickAccessWindow& window, const DisplayChoices& choices) {
    const auto& stored = window.page_marks().filled_draft;
    // A sizing that runs keeps its reference: the screen alone decides. One
    // whose reference lost its size is made anew, and waits as none does.
    if (!stored || !page_target_geometry(window, choices)) return false;
    if (planned_sizing(*stored, choices, !window.session().overrides.unusable)) return false;
    auto millihz = parse_refresh_millihz(window.stream_refresh_text());
    if (!millihz || *millihz == 0 || *millihz > config::kMaxStreamRefreshMillihz) return false;
    // The screen's own entries are fine: what the save cannot size it by is
    // the group's reference.
    return !std::holds_alternative<config::SizingRequest>(
        sizing_request_from_page(window, choices, PageEdit::stream_screen));
}

bool stream_screen_save_accepted(bool evaluated, const QuickAccessWindow& window, const DisplayChoices& choices) {
    return evaluated || stream_screen_waits_for_reference(window, choices);
}

void refresh_reference_state(QuickAccessWindow& window, const DisplayChoices& choices) {
    const auto source = chosen_reference_source(window);
    const bool manual = source && source->is_manual();
    window.set_reference_is_manual(manual);
    // Manual opens the page where the measurements go; a display calculates,
    // enabled exactly when the calculator's commit would give a sizing.
    bool ready = manual;
    if (source && !manual) {
        PageRequest request = sizing_request_from_page(window, choices, PageEdit::none);
        const auto* sizing = std::get_if<config::SizingRequest>(&request);
        ready = sizing && config::calculate_virtual_mode(*sizing).ok();
    }
    window.set_geometry_calculation_ready(ready);
}

}  // namespace orvo::quick_access
