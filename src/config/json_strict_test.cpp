/*
 * Feeds small JSON texts to the strict reader and values to the indented writer, checking what is
 * accepted, what is refused and how refusals are worded. Tables of local Case rows pair a text
 * with its expected outcome, and a loop runs each row through parse_document or read_document.
 * Refusals come back as an error Result rather than an exception, so ok() is checked before a
 * value or an error text is used. The last test switches the process-wide C locale and has to put
 * it back before it can fail.
 */
#include "config/json_strict.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "test_support.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace orvo::json::json_strict_test {
namespace {

// Empty arrays nested `depth` levels deep: nested(3) is "[[[]]]". The innermost array counts as a
// level, so the result can be compared directly with kMaxDepth.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonParse, AcceptsAndRefusesWholeDocuments) {
    struct Case {
        std::string text;
        bool ok;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // The depth rows stand on both sides of kMaxDepth: 128 nested arrays pass and 129 do not. In
    // the "skip" rows the surrounding object uses up one level, so 127 arrays still fit inside it
    // and 128 do not. One byte-order mark is dropped, a second is an invalid byte, and a mark with
    // nothing after it is an empty document. A form feed is not JSON white space.
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {bom + "{}", true},
        {bom + bom + "{}", false},
        {"{} x", false},
        {"{} {}", false},
        {"{}\f", false},
        {"", false},
        {bom, false},
        {"{\"a\":\"\xC3\"}", false},  // cut UTF-8 sequence inside a string
        {"{\"a\":\"\xC3\xA9\"}", true},
        {"// c\n{}", false},
        {"[1,]", false},
        {nested(kMaxDepth), true},
        {nested(kMaxDepth + 1), false},
        {"{\"skip\":" + nested(kMaxDepth - 1) + "}", true},
        {"{\"skip\":" + nested(kMaxDepth) + "}", false},
        {"1e400", false},
    };
    for (const Case& c : cases) {
        auto r = parse_document(c.text);
        // The text is cut because the nested rows run to more than 250 brackets.
        EXPECT_EQ(r.ok(), c.ok) << c.text.substr(0, 40);
    }
}

TEST(JsonParse, ErrorsNameTheLineAndColumn) {
    auto r = parse_document("{\n  \"a\": 1 x\n}");
    ASSERT_FALSE(r.ok());
    // The stray x follows a complete member on the second line, so a position counted from the
    // start of the text alone would not satisfy this.
    EXPECT_NE(r.error().find("line 2"), std::string::npos) << r.error();
    // The library's own exception prefix must not reach the user.
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
    auto deep = parse_document(nested(kMaxDepth + 1));
    ASSERT_FALSE(deep.ok());
    EXPECT_NE(deep.error().find("recursion limit"), std::string::npos) << deep.error();
}

// The library reads a NUL byte as the end of its input; a raw NUL is never
// JSON, wherever it stands, and the error says where it is.
TEST(JsonParse, RefusesARawNulWithItsPosition) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* position;
    };
    // The s suffix keeps the full length of each literal; a plain const char* would end at the NUL
    // and the case would test nothing. Columns start at 1 and count bytes: in the last row the
    // byte-order mark takes three and the braces two, so the NUL is at column 6. In the third row
    // the text after the NUL is itself unfinished, yet the NUL is what gets reported.
    const Case cases[] = {
        {"0\0x"s, "line 1, column 2"},
        {"{}\0"s, "line 1, column 3"},
        {"{\"a\":1}\n\0{\"ok\":false"s, "line 2, column 1"},
        {"{\"a\":\"x\0y\"}"s, "line 1, column 8"},
        {"[1,\0 2]"s, "line 1, column 4"},
        {"\0"s, "line 1, column 1"},
        {"\xEF\xBB\xBF{}\0"s, "line 1, column 6"},
    };
    for (const Case& c : cases) {
        auto r = parse_document(c.text);
        ASSERT_FALSE(r.ok()) << c.position;
        EXPECT_EQ(r.error(), std::string("invalid character NUL (U+0000) at ") + c.position);
    }
    // A document broken before the NUL keeps its own error.
    auto earlier = parse_document("[x\0"s);
    // The x at column 2 is already invalid, so the NUL at column 3 must not replace that error.
    ASSERT_FALSE(earlier.ok());
    EXPECT_EQ(earlier.error().find("NUL"), std::string::npos) << earlier.error();
}

// A number too large for a double is refused where it starts, quoting only
// its beginning, however long it is.
TEST(JsonParse, NumberOverflowSaysWhereAndQuotesItsBeginning) {
    // 1,048,576 nines: far beyond the range of a double, with or without an exponent behind them.
    const std::string megabyte(1 << 20, '9');
    struct Case {
        std::string text;
        std::string error;
    };
    // Short literals are quoted whole; the long ones are cut to 16 characters and an ellipsis. The
    // column is that of the literal's first character, its minus sign included: in the second row
    // two spaces, the quoted key, the colon and a space fill columns 1 to 7, so the number starts
    // at 8.
    const Case cases[] = {
        {"1e400", "number overflow parsing '1e400' at line 1, column 1"},
        {"{\n  \"a\": -1.5e999}", "number overflow parsing '-1.5e999' at line 2, column 8"},
        {"[1, " + megabyte + "]", "number overflow parsing '9999999999999999\u2026' at line 1, column 5"},
        {"[" + megabyte + "e1]", "number overflow parsing '9999999999999999\u2026' at line 1, column 2"},
    };
    for (const Case& c : cases) {
        auto r = parse_document(c.text);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

// The library's message quotes the bytes it stopped in, which can cut a
// character in half; every error text is valid UTF-8.
TEST(JsonParse, ErrorTextsAreValidUtf8) {
    // The fourth literal is split because "c" is a hexadecimal digit and would otherwise be taken
    // into the \x89 escape. The second text begins with the same byte as a byte-order mark but is
    // a different character, so it must be refused and not skipped.
    const std::string texts[] = {"\xC3\xA9", "\xEF\xBF\xBD", "[1,\xC3\xA9]", "\xC3\x89" "chec de la connexion",
                                 "{\"a\":\"\xC3\"}", "{\"\xF0\x9F\x98\x80\":x}", "\xF0\x9F\x98\x80"};
    for (const auto& text : texts) {
        auto r = parse_document(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_TRUE(is_valid_utf8(r.error())) << r.error();
        EXPECT_NE(r.error().find("line 1, column"), std::string::npos) << r.error();
    }
}

TEST(JsonParse, KeepsRepeatedKeysAndLiteralKinds) {
    // Both "a" members survive, which gives five members and not four. The value of "d" is 2^64,
    // one more than a 64-bit unsigned integer holds, so it becomes floating although it is written
    // as an integer.
    auto r = parse_document(R"({"a": 1, "a": -0, "b": 2.0, "c": 1e2, "d": 18446744073709551616})");
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& m = r->members;
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].key, "a");
    EXPECT_EQ(m[0].value.kind, Value::Kind::unsigned_integer);
    EXPECT_EQ(m[1].key, "a");
    EXPECT_EQ(m[1].value.kind, Value::Kind::negative_integer);
    // 2.0 and 1e2 have integral values, but the kind follows the spelling of the literal and not
    // its value.
    EXPECT_EQ(m[2].value.kind, Value::Kind::floating);
    EXPECT_EQ(m[3].value.kind, Value::Kind::floating);
    EXPECT_EQ(m[4].value.kind, Value::Kind::floating);
}

// Reads {"x": u32} records with the given key policy; "" on success.
std::string read_xy(const std::string& text, UnknownKeys unknown) {
    auto r = read_document(text, [&](const Value& v) {
        Record rec(v, "struct Point", {"x", "y"}, unknown);
        std::uint32_t x = read_u32(rec.required(0));
        // An absent y and a null y both come back as nullopt and add 0, while x has to be present.
        auto y = read_optional(rec.get(1), read_u32);
        return x + y.value_or(0);
    });
    // The sum is dropped; callers look only at whether the read succeeded and at its message.
    return r.ok() ? std::string() : r.error();
}

TEST(JsonRecord, KeyPoliciesAndArrayForm) {
    struct Case {
        const char* text;
        UnknownKeys unknown;
        const char* error_part;  // "" when it must read
    };
    // In array form the position names the field: [1] leaves y absent, [] lacks x, and a third
    // element is refused even under the skip policy, which covers unknown keys only. The repeated
    // z passes because just the known keys are checked for repetition. The last row fails while
    // parsing, before a Record is built.
    const Case cases[] = {
        {R"({"x": 1, "y": 2})", UnknownKeys::reject, ""},
        {R"({"y": null, "x": 1})", UnknownKeys::reject, ""},
        {R"({"x": 1, "z": 2})", UnknownKeys::reject, "unknown field `z`"},
        {R"({"x": 1, "z": 2})", UnknownKeys::skip, ""},
        {R"({"x": 1, "x": 1})", UnknownKeys::reject, "duplicate field `x`"},
        {R"({"x": 1, "x": 1})", UnknownKeys::skip, "duplicate field `x`"},
        // Skipped values are never checked, repetitions inside them included.
        {R"({"x": 1, "z": 1, "z": {"q": 1, "q": 2}})", UnknownKeys::skip, ""},
        {R"({"y": 1})", UnknownKeys::reject, "missing field `x`"},
        {R"([1, 2])", UnknownKeys::reject, ""},
        {R"([1])", UnknownKeys::reject, ""},
        {R"([1, null])", UnknownKeys::reject, ""},
        {R"([])", UnknownKeys::reject, "invalid length 0"},
        {R"([1, 2, 3])", UnknownKeys::skip, "invalid length 3"},
        {R"("x")", UnknownKeys::reject, "invalid type: a string"},
        {R"({"x": 1} {})", UnknownKeys::reject, "end of input"},
    };
    for (const Case& c : cases) {
        const std::string error = read_xy(c.text, c.unknown);
        // Success needs its own comparison, since searching for an empty string finds a match in
        // any error text.
        if (*c.error_part == '\0') {
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " -> " << error;
            EXPECT_NE(error.find(" line 1, column "), std::string::npos) << error;
        }
    }
}

TEST(JsonRead, UnsignedFieldsTakeOnlyIntegerLiterals) {
    struct Case {
        const char* text;
        bool ok;
    };
    // 4294967295 is the largest 32-bit value and the next integer is refused. -0 equals zero but
    // is refused for its minus sign, and 2.0, 2e0 and 1E2 are refused for their fraction or
    // exponent even though their values would fit.
    const Case cases[] = {
        {"0", true},          {"4294967295", true}, {"4294967296", false}, {"-1", false},
        {"-0", false},        {"2.0", false},       {"2e0", false},        {"1E2", false},
        {"\"2\"", false},     {"null", false},      {"true", false},
    };
    for (const Case& c : cases) {
        auto r = read_document(c.text, [](const Value& v) { return read_u32(v); });
        EXPECT_EQ(r.ok(), c.ok) << c.text;
    }
    // read_f64 takes each kind of number literal: 600 - 2 + 0.25 + 0.001 = 598.251. The comparison
    // leaves room for the rounding of the additions.
    auto f = read_document("[600, -2, 0.25, 1e-3]", [](const Value& v) {
        double sum = 0;
        for (const Value& item : read_array(v)) sum += read_f64(item);
        return sum;
    });
    ASSERT_TRUE(f.ok());
    EXPECT_DOUBLE_EQ(*f, 598.251);
}

TEST(JsonRead, UnitVariants) {
    struct Case {
        const char* text;
        bool allow_empty_object;
        int index;  // -1: refused
    };
    // The words passed below are "a" and "b", so "b" has index 1. Matching is case-sensitive. The
    // flag admits {} as the member's value and nothing else, so 1 stays refused, and an object
    // naming two words is refused even though each would do alone.
    const Case cases[] = {
        {R"("b")", false, 1},          {R"({"b": null})", false, 1}, {R"({"b": {}})", false, -1},
        {R"({"b": {}})", true, 1},     {R"({"b": 1})", true, -1},    {R"("B")", false, -1},
        {R"({})", false, -1},          {R"({"a": null, "b": null})", false, -1},
        {R"(1)", false, -1},
    };
    for (const Case& c : cases) {
        auto r = read_document(c.text, [&](const Value& v) {
            return static_cast<int>(read_unit_variant(v, {"a", "b"}, c.allow_empty_object));
        });
        if (c.index < 0) {
            EXPECT_FALSE(r.ok()) << c.text;
        } else {
            ASSERT_TRUE(r.ok()) << c.text << " " << r.error();
            EXPECT_EQ(*r, c.index) << c.text;
        }
    }
}

TEST(JsonWrite, IndentedLayoutNumbersAndEscapes) {
    nlohmann::ordered_json v;
    v["z"] = 1;
    v["a"] = nlohmann::ordered_json::array();
    // These values cover the change of notation: 1e15 is written out with ".0" while 1e21 and 1e-7
    // get an exponent of at least two digits. Negative zero keeps its sign, and 5e-324 is the
    // smallest positive double.
    v["f"] = nlohmann::ordered_json::array({600.0, 0.1, 685.8, -0.5, 1e21, 0.0001, 1e-7, -0.0, 1e15, 5e-324});
    // Only the quote, the backslash and the control characters below 0x20 are escaped. The bytes
    // 0x7f, the two-byte character and the slash pass through unchanged.
    v["s"] = std::string("q\"\\\b\t\n\f\r\x01\x1f\x7f \xC3\xA9/");
    v["o"] = nlohmann::ordered_json::object();
    v["n"] = nullptr;
    // JSON has no literal for infinity, so it is written as null.
    v["inf"] = std::numeric_limits<double>::infinity();
    auto text = write_indented(v);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text,
              "{\n"
              "  \"z\": 1,\n"
              "  \"a\": [],\n"
              "  \"f\": [\n"
              "    600.0,\n"
              "    0.1,\n"
              "    685.8,\n"
              "    -0.5,\n"
              "    1e+21,\n"
              "    0.0001,\n"
              "    1e-07,\n"
              "    -0.0,\n"
              "    1000000000000000.0,\n"
              "    5e-324\n"
              "  ],\n"
              "  \"s\": \"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9/\",\n"
              "  \"o\": {},\n"
              "  \"n\": null,\n"
              "  \"inf\": null\n"
              "}");
    // Every float reads back to the same value.
    for (double d : {0.1 + 0.2, 1.0 / 3.0, 1.7976931348623157e308, 2.2250738585072014e-308,
                     9999.98, 1e16, 123456789012345678.0, -1e-5, 25.4 * 393.7}) {
        auto written = write_indented(nlohmann::ordered_json::array({d}));
        ASSERT_TRUE(written.ok());
        auto back = read_document(*written, [](const Value& a) { return read_f64(a.items[0]); });
        ASSERT_TRUE(back.ok()) << *written;
        // Exact equality is intended: a difference in the last bit would mean that the shortest
        // form had lost a digit. 0.1 + 0.2, for example, needs 17 significant digits.
        EXPECT_EQ(*back, d) << *written;
    }
    nlohmann::ordered_json bad;
    // The byte 0xFF cannot occur in UTF-8, so the writer has to report a failure instead of
    // producing text.
    bad["s"] = std::string("\xFF");
    EXPECT_FALSE(write_indented(bad).ok());
}

TEST(JsonWrite, NumbersIgnoreTheCLocale) {
    // The UI toolkit switches the C locale; a decimal comma must not leak
    // into files or readings.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
    const char* chosen = nullptr;
    // Takes the first name the system knows. setlocale returns null for an unknown name and leaves
    // the current locale alone, so `chosen` stays null when none fits.
    auto choose = [&] {
        for (const char* name : names) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                chosen = name;
                break;
            }
        }
    };
    choose();
#ifndef _WIN32
    // Build a German locale for this run when the machine has none.
    orvo::testing::TempDir dir;
    if (chosen == nullptr &&
        std::system(("localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") +
                     "' >/dev/null 2>&1").c_str()) == 0) {
        ::setenv("LOCPATH", dir.path().c_str(), 1);
        // LOCPATH now points at the directory holding the locale just built, so the same names are
        // tried again.
        choose();
        ::unsetenv("LOCPATH");
    }
#endif
    // Skipping here leaves nothing to restore, because each setlocale call has failed.
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
    nlohmann::ordered_json v = nlohmann::ordered_json::array({685.8, 2.5});
    auto text = write_indented(v);
    auto back = read_document("[685.8, 2.5]", [](const Value& a) { return read_f64(a.items[0]); });
    // The locale is reset before the first assertion. A failing ASSERT returns from the test at
    // once and would leave the decimal comma in force for later tests.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "[\n  685.8,\n  2.5\n]");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, 685.8);
}

}  // namespace
}  // namespace orvo::json::json_strict_test
