/*
 * Checks the conversions, case folding, control-character and cutting helpers, mostly through
 * tables: each row gives an input and the exact bytes expected, and the input is printed when a
 * check fails. Non-ASCII text is written as escapes, so valid and invalid bytes are stated the
 * same way.
 */
#include <vector>
#include "common/text.h"

#include <gtest/gtest.h>

namespace orvo::text_test {
namespace {

TEST(Text, Utf8RoundTripsThroughUtf16) {
    const std::string s = "Caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x8E\xAE";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s);
    // Seven characters take one unit each and the emoji two.
    EXPECT_EQ(utf8_to_utf16(s).size(), 9u);  // the emoji is a surrogate pair
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        // The first row's literals are split after \xFF because a hex escape takes in every hex
        // digit that follows, here the b.
        std::string in, out;
    } cases[] = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                    // truncated
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"ok \xEF\xBF\xBD", "ok \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
        // Valid means that sanitizing changes nothing; the last row already holds U+FFFD and must
        // count as valid.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytesAlone) {
    EXPECT_TRUE(equals_ignore_ascii_case("\\\\?\\DISPLAY#Abc", "\\\\?\\display#aBC"));
    // The two letters differ only in case but lie outside ASCII, so they stay unequal.
    EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(equals_ignore_ascii_case("ab", "abc"));
}

TEST(Text, ControlCharactersAsSpacesOrEscaped) {
    struct Case {
        const char* in;
        const char* spaces;
        const char* escaped;
    };
    for (const Case& c : std::vector<Case>{
             {"plain \\ name", "plain \\ name", "plain \\ name"},
             {"a\tb\r\nc", "a b  c", "a\\tb\\r\\nc"},
             {"x\x7F" "y\xC2\x85z", "x y z", "x\\u{7f}y\\u{85}z"},
             {"\xC2\xA0\xE2\x80\xAE", "\xC2\xA0\xE2\x80\xAE", "\xC2\xA0\xE2\x80\xAE"},  // not controls
         }) {
        EXPECT_EQ(controls_as_spaces(c.in), c.spaces) << c.in;
        EXPECT_EQ(escape_controls(c.in), c.escaped) << c.in;
    }
    // The length is given because a plain C string would end at the null byte.
    EXPECT_EQ(escape_controls(std::string_view("a\0b", 3)), "a\\0b");
}

// A cut keeps whole characters (an invalid byte counts as one) and marks
// itself with an ellipsis; a text within the bound is left whole.
TEST(Text, CutsKeepWholeCharacters) {
    struct Case {
        std::string in;
        // With a limit of 0, an empty text stays empty and any other becomes the bare ellipsis.
        std::size_t max;
        std::string start, end;  // cut_text, cut_text_keeping_end
    };
    const std::string e = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
    for (const Case& c : std::vector<Case>{
             {"abc", 3, "abc", "abc"},
             {"abcd", 3, "abc\u2026", "\u2026bcd"},
             {"", 0, "", ""},
             {"a", 0, "\u2026", "\u2026"},
             {e + e + e, 2, e + e + "\u2026", "\u2026" + e + e},
             {emoji + "x" + emoji, 2, emoji + "x\u2026", "\u2026x" + emoji},
             {"\xFF\xFF\xFF", 2, "\xFF\xFF\u2026", "\u2026\xFF\xFF"},
             {std::string(5, '\x80'), 1, "\x80\u2026", "\u2026\x80\x80\x80\x80"},
         }) {
        EXPECT_EQ(cut_text(c.in, c.max), c.start) << c.in << " " << c.max;
        EXPECT_EQ(cut_text_keeping_end(c.in, c.max), c.end) << c.in << " " << c.max;
    }
    // The default limit keeps 200 characters and the ellipsis comes on top of them, so the result
    // has 201.
    std::string cut(kQuotedTextLimit, 'x');
    cut += "\u2026";
    EXPECT_EQ(cut_text(std::string(10'000'000, 'x')), cut);
}

}  // namespace
}  // namespace orvo::text_test
