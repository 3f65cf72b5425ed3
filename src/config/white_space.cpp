/*
 * Trims Unicode white space from both ends of UTF-8 text and returns a view into the caller's
 * bytes, copying nothing. A forward scan fixes the start, then a backward scan lowers the end,
 * never past that start; malformed bytes stop either scan and are kept.
 */
#include "config/white_space.h"

#include <cstdint>

namespace orvo::config {
namespace {

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the well-formed UTF-8 sequence at text[i], and its code point;
// 0 for a byte that does not start one.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    // Keeps the lead byte's payload bits; E3 80 80 gives 3, then two 6-bit shifts make 0x3000.
    cp = b0 & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // Leading.
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decode(text, start, cp);
        if (len == 0 || !is_white_space(cp)) break;
        start += len;
    }
    // Trailing: every white-space character is at most three bytes long.
    std::size_t end = text.size();
    while (end > start) {
        bool trimmed = false;
        for (std::size_t len = 1; len <= 3 && len <= end - start; ++len) {
            char32_t cp = 0;
            // Requiring exactly len rejects sequences that run past end, since decode checks only
            // against the full text. For E3 80 80, lengths 1 and 2 hit continuation bytes and
            // return 0; length 3 matches.
            if (decode(text, end - len, cp) == len && is_white_space(cp)) {
                end -= len;
                trimmed = true;
                break;
            }
        }
        if (!trimmed) break;
    }
    return text.substr(start, end - start);
}

}  // namespace orvo::config
