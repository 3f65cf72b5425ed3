// The editors' text parsers and drop-down tables. Numbers are read and
// written without the process locale (the toolkit sets it from the
// environment, so a decimal comma can appear there).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/geometry.h"

namespace orvo::quick_access {

using config::AspectRatio;
using config::Rotation;
using config::SizingStrategy;

// A parse or choice failure: the text shown to the user.
template <class T>
using TextResult = Result<T, std::string>;

// An optional single '+', then ASCII digits, within 32 bits; 0 is accepted.
TextResult<std::uint32_t> parse_whole_number(std::string_view text, std::string_view label);
// A decimal number (sign, point, exponent, inf and nan allowed), no range.
TextResult<double> parse_reference_diagonal(std::string_view text);
// Inches of 10 to 10000 mm, the configuration's range
// (config::in_physical_mm_range; the message rounds it to 0.4 to 393.7 in).
TextResult<double> parse_diagonal_inches(std::string_view text);
// Hertz to millihertz, rounded half away from zero; may be 0 for tiny rates.
TextResult<std::uint32_t> parse_refresh_millihz(std::string_view text);

// 16:9, 16:10, 3:2, 4:3, 21:9, 32:9.
inline constexpr std::array<AspectRatio, 6> kAspectRatios{
    AspectRatio{16, 9}, AspectRatio{16, 10}, AspectRatio{3, 2},
    AspectRatio{4, 3},  AspectRatio{21, 9},  AspectRatio{32, 9}};

TextResult<AspectRatio> reference_ratio_from_index(std::int64_t index);
// The target page's list: 0 "Native" (no ratio), then the six ratios.
TextResult<std::optional<AspectRatio>> target_ratio_from_index(std::int64_t index);
// 0 deg0, 1 deg180, 2 deg90, 3 deg270.
TextResult<Rotation> rotation_from_orientation_index(std::int64_t index);
TextResult<SizingStrategy> strategy_from_index(std::int64_t index);

std::int32_t orientation_index_of(Rotation rotation);
std::int32_t strategy_index_of(SizingStrategy strategy);
// The index of the listed ratio nearest to the quotient; the lower on a tie.
std::int32_t nearest_ratio_index(double quotient);

// "Landscape", "Landscape flipped", "Portrait clockwise",
// "Portrait counter-clockwise", else "Unknown direction".
std::string_view direction_word(std::int64_t orientation_index);

inline constexpr std::array<std::uint32_t, 9> kWidthPresets{1280, 1920, 2560, 3440, 3840,
                                                            4096, 5120, 6016, 7680};
inline constexpr std::array<std::uint32_t, 8> kHeightPresets{720, 1080, 1440, 1600, 2160, 2880, 3384, 4320};

struct Suggestion {
    std::string value;  // empty: none
    std::string tail;   // the part after what is typed
};
// For 1 to 3 typed digits, the one preset that is longer and begins with
// them; none for no preset or several.
Suggestion preset_suggestion(std::string_view typed, std::span<const std::uint32_t> presets);

// Whole-number and decimal texts, locale-free.
std::string decimal_text(std::uint64_t value);
// The shortest decimal form that reads back as the same number (27, 15.6).
std::string shortest_decimal_text(double value);
// Millihertz as hertz with at most three decimals (60, 59.94, 60.5).
std::string refresh_hz_text(std::uint32_t millihz);

}  // namespace orvo::quick_access
