/*
 * Converts, cuts and escapes text, mostly by walking it one code point at a time. decode_utf8 is
 * the base: it accepts any bytes, gives U+FFFD for a bad one and always advances, so the loops
 * over it end; append_utf8 writes code points back. debug_quote first repairs its input through
 * that pair and can then use the unchecked next_code_point. The control-character functions work
 * on bytes and leave invalid ones as they are. No function keeps state between calls.
 */
#include "common/text.h"

#include <fmt/format.h>

namespace orvo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i]; advances i. Returns kReplacement for an
// invalid sequence (consuming one byte) so that decoding always progresses.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs `len` bytes; a smaller result is an overlong form.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Only the first byte is consumed, so the byte that broke the sequence is decoded afresh:
        // C3 41 gives U+FFFD, then 'A'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below its minimum of 0x80; ED A0 80 to the surrogate 0xD800; F4 90 80
    // 80 to 0x110000, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_characters) {
    std::size_t end = 0;
    // Decoding serves only to move `end`; the bytes kept are the original ones, invalid ones
    // included. It stops at the limit, so the walk over a long text costs no more than its kept
    // part.
    for (std::size_t n = 0; n < max_characters && end < text.size(); ++n) (void)decode_utf8(text, end);
    if (end >= text.size()) return std::string(text);
    std::string out(text.substr(0, end));
    out += "\u2026";
    return out;
}

std::string cut_text_keeping_end(std::string_view text, std::size_t max_characters) {
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // Walks back from the end without decoding, so the cost depends on the limit, not on the
    // text's length.
    std::size_t start = text.size();
    for (std::size_t n = 0; n < max_characters && start > 0; ++n) {
        // One character back: its continuation bytes, at most three, and the
        // byte before them.
        --start;
        for (int k = 0; k < 3 && start > 0 && continuation(start); ++k) --start;
    }
    if (start == 0) return std::string(text);
    std::string out = "\u2026";
    out += text.substr(start);
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t before = i;
        // An invalid sequence consumes one byte, a real U+FFFD three, so the distance moved tells
        // them apart.
        if (decode_utf8(text, i) == kReplacement) {
            // A literal U+FFFD (EF BF BD) is valid.
            if (!(i - before == 3)) return false;
        }
    }
    return true;
}

std::optional<std::string> strict_utf16_to_utf8(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate needs a low one right after it; skipping the pair keeps that low one
        // from being read as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    // No unpaired surrogate is left, so the conversion has nothing to replace.
    return utf16_to_utf8(text);
}

std::string sanitize_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) append_utf8(out, decode_utf8(text, i));
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = decode_utf8(text, i);
        // U+1F3AE less 0x10000 is 0xF3AE; the top ten bits, 0x3C, give D83C and the low ten,
        // 0x3AE, give DFAE.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The inverse: D83C DFAE gives 0x10000 + 0xF000 + 0x3AE = 0x1F3AE.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Bytes of multi-byte characters are 0x80 or more and never fall in A-Z.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}


namespace {

// Decodes one code point of valid UTF-8 at text[i]; advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The length comes from the first byte alone, unchecked: a truncated sequence would be read
    // past its end, so the text must have gone through sanitize_utf8.
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// Wider than control_at: the zero-width and direction characters, such as U+200B and U+202E, are
// escaped by debug_quote but kept by escape_controls.
bool is_non_printable(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
           (cp >= 0xFFF9 && cp <= 0xFFFB) || cp > 0x10FFFF;
}

}  // namespace

std::string debug_quote(std::string_view raw) {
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

namespace {

// The length of the control character that starts at `i` (C0 and DEL are
// one byte, C1 two in UTF-8), 0 when there is none.
std::size_t control_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return 1;
    // C1 characters are C2 80 to C2 9F in UTF-8; C2 A0, the no-break space, is not one.
    if (b == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

std::string controls_as_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = control_at(text, i)) {
            out += ' ';
            i += n;
        } else {
            // Single bytes suffice: continuation bytes lie in 80-BF, so the rest of a longer
            // character never looks like the start of a control.
            out += text[i++];
        }
    }
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = control_at(text, i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        // After C2 the second byte equals the code point: for C2 85, (2 << 6) | 0x05 = 0x85.
        const std::uint32_t cp = n == 1 ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(text[i + 1]);
        switch (cp) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default: out += fmt::format("\\u{{{:x}}}", cp);
        }
        i += n;
    }
    return out;
}

}  // namespace orvo
