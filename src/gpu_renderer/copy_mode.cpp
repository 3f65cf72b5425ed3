/*
 * Turns the text of an environment variable into a copy mode and decides whether copy statistics
 * are wanted. The text is checked as UTF-8, trimmed, lowered and matched in that order, because
 * the trimming decodes without bounds checks. A value that matches nothing comes back as an error
 * text, which goes into a warning while the mode falls back to Full.
 */
#include "gpu_renderer/copy_mode.h"

#include <fmt/format.h>

#include <vector>

#include "common/text.h"
#include "diagnostics/diagnostics.h"

namespace orvo::gpu_renderer {
namespace {

// Decodes one UTF-8 sequence at `i`; the caller has checked validity.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    // Unsigned, so that bytes from 0x80 up compare as large values. For E3 80 80 the lead byte
    // gives 3 << 12 and the others add 0: U+3000 with len 3.
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { len = 1; return b; }
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        return (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    }
    if ((b & 0xF0) == 0xE0) {
        len = 3;
        return (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    }
    len = 4;
    return (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
           (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
}

// U+200B, the zero-width space, is not in the set, so a value that ends in it is not trimmed and
// matches no mode.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
    // Collect code point boundaries once; values are short.
    std::vector<std::pair<std::size_t, std::size_t>> points;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        char32_t c = decode_at(s, i, len);
        if (!is_unicode_space(c)) points.emplace_back(i, len);
        i += len;
    }
    if (points.empty()) return {};
    // Inner white space stays, since only the outermost kept points count. With U+00A0 before
    // "dirty" and U+3000 after it, begin is 2 and end is 7.
    std::size_t begin = points.front().first;
    std::size_t end = points.back().first + points.back().second;
    return s.substr(begin, end - begin);
}

// A value that is not valid UTF-8, shown in quotes with its invalid bytes
// as \xNN and quotes and backslashes escaped.
std::string quoted_escaped(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        // Find the longest valid sequence starting here (1..4 bytes).
        bool valid = false;
        // Stops at the first valid length. A cut-off sequence is not valid, so n covers one whole
        // code point.
        for (std::size_t len = 1; len <= 4 && i + len <= s.size(); ++len) {
            if (is_valid_utf8(s.substr(i, len))) { n = len; valid = true; break; }
        }
        if (!valid) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
            i += 1;
            continue;
        }
        char c = s[i];
        if (n == 1 && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

}  // namespace

Result<CopyMode, std::string> read_copy_mode(const std::optional<std::string>& value) {
    if (!value) return CopyMode::Dirty;
    if (!is_valid_utf8(*value)) return fail(quoted_escaped(*value));
    std::string_view trimmed = trim_unicode(*value);
    if (trimmed.empty()) return CopyMode::Full;
    std::string lowered = to_ascii_lower(trimmed);
    if (lowered == "full") return CopyMode::Full;
    if (lowered == "dirty") return CopyMode::Dirty;
    // The value goes back untrimmed and in its own case, so the warning shows it as it was set.
    return fail(*value);
}

CopyModeChoice choose_copy_mode(platform::Environment& environment) {
    using diagnostics::LogLevel;
    auto value = environment.get(kCopyModeVariable);
    auto mode = read_copy_mode(value);
    CopyModeChoice choice;
    if (!mode) {
        diagnostics::log_event(LogLevel::warn, diagnostics::module::renderer, "copy-mode", std::nullopt,
                               diagnostics::text::invalid_copy_mode(kCopyModeVariable, mode.error()));
        // Differs from the unset case, which gives Dirty. Statistics stay false here.
        choice.mode = CopyMode::Full;
        return choice;
    }
    choice.mode = *mode;
    // The second reading of the variable: statistics only when it is set
    // and says dirty.
    auto again = environment.get(kCopyModeVariable);
    // An unset variable also reads as Dirty, so has_value() is what keeps the default from turning
    // statistics on.
    choice.statistics = again.has_value() && read_copy_mode(again).ok() &&
                        read_copy_mode(again).value() == CopyMode::Dirty;
    if (choice.statistics) {
        diagnostics::log_event(LogLevel::info, diagnostics::module::renderer, "copy-mode", std::nullopt,
                               diagnostics::text::dirty_copy_enabled);
    }
    return choice;
}

}  // namespace orvo::gpu_renderer
