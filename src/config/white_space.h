// Trimming by the Unicode White_Space property, as ids are checked.
#pragma once

#include <string_view>

namespace orvo::config {

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);
// True when nothing but Unicode white space is left.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace orvo::config
