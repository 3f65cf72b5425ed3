/*
 * Turns what the user types or picks in the editors into checked values, and turns values back
 * into text and drop-down rows. The text parsers trim white space, require the whole remainder to
 * be a number and then apply their own range. A refusal comes back as a sentence to show the user.
 * Row numbers and enum values are mapped in both directions, so the two switches of a pair have to
 * change together. No state is kept between calls.
 */
#include "quick_access/input_parsers.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "config/sizing.h"
#include "config/white_space.h"

namespace orvo::quick_access {
namespace {

// A plain decimal number as the whole text: an optional sign, digits with an
// optional point, an optional exponent, or inf / infinity / nan.
std::optional<double> parse_decimal(std::string_view text) {
    text = config::trim_white_space(text);
    // from_chars takes a leading minus but no plus, so one plus is dropped here. The second test
    // stops "+-5" from being read as -5 once its plus is gone.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "27in", where from_chars stops after 27 and
    // reports success. A number too large for a double, such as 1e999, fails through the error
    // code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

TextResult<std::uint32_t> parse_whole_number(std::string_view text, std::string_view label) {
    text = config::trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t value = 0;
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits_only) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Digits alone can still overflow: 4294967296 is one past 32 bits, so from_chars reports
        // an error and control falls through to the message.
        if (error == std::errc() && end == text.data() + text.size()) return value;
    }
    return fail(fmt::format("{} must be a positive whole number", label));
}

TextResult<double> parse_reference_diagonal(std::string_view text) {
    if (auto value = parse_decimal(text)) return *value;
    return fail(std::string("Reference diagonal must be a number in inches"));
}

TextResult<double> parse_diagonal_inches(std::string_view text) {
    const auto value = parse_decimal(text);
    if (!value) return fail(std::string("Enter a valid diagonal in inches"));
    // Computed as the configuration checks it, so that what passes here
    // always saves.
    if (!config::in_physical_mm_range(*value * 25.4))
        return fail(std::string("Diagonal must be between 0.4 and 393.7 inches"));
    return *value;
}

TextResult<std::uint32_t> parse_refresh_millihz(std::string_view text) {
    const auto value = parse_decimal(text);
    if (!value || !std::isfinite(*value) || !(*value > 0))
        return fail(std::string("Refresh rate must be a positive number"));
    const double millihz = std::round(*value * 1000.0);
    // Checked before the cast, because converting a double beyond the 32-bit range to an unsigned
    // integer is undefined. 59.94 Hz passes as 59940.
    if (millihz > 4294967295.0) return fail(std::string("Refresh rate is too large"));
    return static_cast<std::uint32_t>(millihz);
}

TextResult<AspectRatio> reference_ratio_from_index(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(kAspectRatios.size()))
        return fail(std::string("Choose a supported aspect ratio"));
    return kAspectRatios[static_cast<std::size_t>(index)];
}

TextResult<std::optional<AspectRatio>> target_ratio_from_index(std::int64_t index) {
    if (index == 0) return std::optional<AspectRatio>();
    // Row 0 carries no ratio, so the other rows sit one above kAspectRatios: row 1 is 16:9 and row
    // 6 is 32:9. Row 7 becomes 6 and is refused by the callee.
    auto ratio = reference_ratio_from_index(index - 1);
    if (!ratio) return fail(std::move(ratio).error());
    return std::optional<AspectRatio>(*ratio);
}

TextResult<Rotation> rotation_from_orientation_index(std::int64_t index) {
    switch (index) {
        case 0: return Rotation::Deg0;
        case 1: return Rotation::Deg180;
        case 2: return Rotation::Deg90;
        case 3: return Rotation::Deg270;
        default: return fail(std::string("Choose a supported display orientation"));
    }
}

TextResult<SizingStrategy> strategy_from_index(std::int64_t index) {
    switch (index) {
        case 0: return SizingStrategy::MatchPhysicalSize;
        case 1: return SizingStrategy::RoundedScale;
        case 2: return SizingStrategy::IntegerScale;
        default: return fail(std::string("Choose a supported sizing strategy"));
    }
}

std::int32_t orientation_index_of(Rotation rotation) {
    switch (rotation) {
        case Rotation::Deg0: return 0;
        case Rotation::Deg180: return 1;
        case Rotation::Deg90: return 2;
        case Rotation::Deg270: return 3;
    }
    return 0;
}

// Inverts strategy_from_index as long as the enumerators are numbered from 0 in the order of that
// switch.
std::int32_t strategy_index_of(SizingStrategy strategy) { return static_cast<std::int32_t>(strategy); }

std::int32_t nearest_ratio_index(double quotient) {
    std::int32_t best = 0;
    double best_distance = INFINITY;
    for (std::size_t i = 0; i < kAspectRatios.size(); ++i) {
        const double q = static_cast<double>(kAspectRatios[i].width) / kAspectRatios[i].height;
        const double distance = std::fabs(q - quotient);
        // A quotient of 1.25 ends at row 3, since 4:3 is off by about 0.083 and 3:2 by 0.25. With
        // NaN or infinity no distance compares as less, so row 0 is returned.
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

std::string_view direction_word(std::int64_t orientation_index) {
    switch (orientation_index) {
        case 0: return "Landscape";
        case 1: return "Landscape flipped";
        case 2: return "Portrait clockwise";
        case 3: return "Portrait counter-clockwise";
        default: return "Unknown direction";
    }
}

Suggestion preset_suggestion(std::string_view typed, std::span<const std::uint32_t> presets) {
    typed = config::trim_white_space(typed);
    if (typed.empty() || typed.size() > 3 || typed.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    std::string found;
    for (const std::uint32_t preset : presets) {
        const std::string text = decimal_text(preset);
        if (text.size() > typed.size() && text.starts_with(typed)) {
            // A second match makes the completion ambiguous. Among the widths "3" fits both 3440
            // and 3840 and gives nothing, while "38" gives 3840 with the tail "40".
            if (!found.empty()) return {};
            found = text;
        }
    }
    if (found.empty()) return {};
    return Suggestion{found, found.substr(typed.size())};
}

std::string decimal_text(std::uint64_t value) { return fmt::format("{}", value); }

std::string shortest_decimal_text(double value) { return fmt::format("{}", value); }

std::string refresh_hz_text(std::uint32_t millihz) {
    if (millihz % 1000 == 0) return decimal_text(millihz / 1000);
    // The padding to three digits keeps 60005 as 60.005 instead of 60.5. Trailing zeros then go,
    // so 59940 becomes 59.940 and ends as 59.94.
    std::string text = fmt::format("{}.{:03}", millihz / 1000, millihz % 1000);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace orvo::quick_access
