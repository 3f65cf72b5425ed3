#include <vector>
#include "common/text.h"

#include <gtest/gtest.h>

namespace orvo::text_test {
namespace {

TEST(Text, Utf8RoundTripsThroughUtf16) {
    const std::string s = "Caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x8E\xAE";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s);
    EXPECT_EQ(utf8_to_utf16(s).size(), 9u);  // the emoji is a surrogate pair
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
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
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytesAlone) {
    EXPECT_TRUE(equals_ignore_ascii_case("\\\\?\\DISPLAY#Abc", "\\\\?\\display#aBC"));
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
    EXPECT_EQ(escape_controls(std::string_view("a\0b", 3)), "a\\0b");
}

}  // namespace
}  // namespace orvo::text_test
