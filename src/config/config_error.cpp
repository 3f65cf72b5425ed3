/*
 * Builds the quoted debug form of a string. The raw bytes are first made valid UTF-8, then walked
 * one code point at a time; quotes, backslashes, controls and invisible characters come out as
 * escapes, while the rest is copied through byte for byte.
 */
#include "config/config_error.h"

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::config {
namespace {

// Decodes one code point of valid UTF-8 at text[i]; advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

bool is_non_printable(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
           (cp >= 0xFFF9 && cp <= 0xFFFB) || cp > 0x10FFFF;
}

}  // namespace

std::string debug_quoted(std::string_view raw) {
    // next_code_point reads continuation bytes without a bounds check, so it must be given this
    // sanitized copy and not `raw`.
    const std::string text = sanitize_utf8(raw);
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        switch (cp) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_non_printable(cp))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                else
                    out.append(text, start, i - start);
        }
    }
    out += '"';
    return out;
}

}  // namespace orvo::config
