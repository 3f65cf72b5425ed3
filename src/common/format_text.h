// A constant text with placeholders, checked against its arguments' types
// when it is compiled (fmt's format-string check), then filled at run time.
#pragma once

#include <string>

#include <fmt/format.h>

namespace orvo {

template <class... Args>
class FormatText {
public:
    template <class S>
    consteval FormatText(const S& text) : text_(text) {}

    std::string operator()(const Args&... args) const {
        return fmt::vformat(fmt::string_view(text_), fmt::make_format_args(args...));
    }
    // The text with its placeholders, as written.
    constexpr fmt::string_view text() const { return fmt::string_view(text_); }

private:
    fmt::format_string<Args...> text_;
};

}  // namespace orvo
