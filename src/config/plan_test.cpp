/*
 * Checks the plan reader, the plan and mode validation and the one-line group description against
 * tables of inputs. Plan texts are joined from JSON fragments, parsed, and then compared as plans
 * or matched against part of an error text. Validation cases skip the text and build group
 * requests directly, comparing the exact error. The helpers at the top hold no changing state, so
 * the tests do not depend on their order.
 */
#include "config/plan.h"

#include <gtest/gtest.h>

namespace orvo::config::plan_test {
namespace {

using mapping::MappingError;

// Spliced into most plan texts as the value of "mode". The array form [1920,1080,60,1] lists the
// same values in this key order, and the tests below expect both to read alike.
constexpr const char* kMode = R"({"width":1920,"height":1080,"refresh_numerator":60,"refresh_denominator":1})";

// Inserts the group text as it stands, with no quoting or checks, so callers can pass an object,
// an array or deliberately broken JSON.
std::string plan_with_group(const std::string& group) {
    return std::string(R"({"groups":[)") + group + "]}";
}

TEST(PlanFile, ReadsTheDocumentedForms) {
    // The raw string keeps JSON's own escapes, so the reader halves the target's backslashes. The
    // first group leaves out the rotation and must get Deg0; the whitespace added at the end must
    // be accepted.
    const std::string minimal = std::string(R"({"groups":[
        {"id":0,"mode":{"width":3840,"height":2160,"refresh_numerator":240,"refresh_denominator":1},
         "route":{"kind":"mirror","target":"\\\\?\\DISPLAY#A"}},
        {"id":1,"mode":)") + kMode + R"(,"rotation":"deg90","route":{"kind":"stream_only"}}
    ]})" + " \r\n\t";
    auto plan = parse_mapping_plan(minimal);
    // ASSERT rather than EXPECT, since the lines below dereference the plan; the streamed error()
    // is evaluated only when the check fails.
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_EQ(plan->groups.size(), 2u);
    EXPECT_EQ(plan->groups[0].mode, (VirtualMode{3840, 2160, 240, 1}));
    EXPECT_EQ(plan->groups[0].rotation, Rotation::Deg0);
    EXPECT_EQ(plan->groups[0].route, MappingRoute(MirrorRoute{"\\\\?\\DISPLAY#A"}));
    EXPECT_EQ(plan->groups[1].rotation, Rotation::Deg90);
    EXPECT_EQ(plan->groups[1].route, MappingRoute(StreamOnlyRoute{}));

    // Hand-written variants that read the same as their object forms.
    struct Same {
        std::string a, b;
    };
    // In each pair the first text is the unusual form. A stream_only route ignores a target and
    // unknown keys, even with repeats inside them; arrays list id, mode, rotation, route; a
    // rotation may be an object key with a null value. In "[[]]" the outer array is the plan and
    // the inner one its group list. A leading UTF-8 byte order mark is skipped.
    const Same same[] = {
        {plan_with_group(std::string(R"({"route":{"target":"T","kind":"mirror"},"id":2,"mode":)") + kMode + "}"),
         plan_with_group(std::string(R"({"id":2,"mode":)") + kMode + R"(,"route":{"kind":"mirror","target":"T"}})")},
        {plan_with_group(std::string(R"({"id":2,"mode":)") + kMode +
                         R"(,"route":{"kind":"stream_only","target":"T","x":{"y":1,"y":2}},"note":[1]})"),
         plan_with_group(std::string(R"({"id":2,"mode":)") + kMode + R"(,"route":{"kind":"stream_only"}})")},
        {plan_with_group(R"([2,[1920,1080,60,1],{"deg180":null},["mirror","T"]])"),
         plan_with_group(std::string(R"({"id":2,"mode":)") + kMode + R"(,"rotation":"deg180","route":{"kind":"mirror","target":"T"}})")},
        {plan_with_group(R"([2,[1920,1080,60,1],"deg0",["stream_only"]])"),
         plan_with_group(std::string(R"({"id":2,"mode":)") + kMode + R"(,"route":{"kind":"stream_only"}})")},
        {"[[]]", R"({"groups":[]})"},
        {"\xEF\xBB\xBF" R"({"groups":[],"comment":"x","comment":"y"})", R"({"groups":[]})"},
    };
    for (const Same& s : same) {
        auto a = parse_mapping_plan(s.a);
        auto b = parse_mapping_plan(s.b);
        // Both texts must parse before the comparison, so two failures cannot pass as equal plans.
        ASSERT_TRUE(a.ok()) << s.a << "\n" << a.error();
        ASSERT_TRUE(b.ok()) << s.b << "\n" << b.error();
        EXPECT_EQ(*a, *b) << s.a;
    }
}

TEST(PlanFile, RefusesBrokenFiles) {
    const std::string mode = kMode;
    // Extra text lands between the mode and the route, so it has to bring its own leading comma.
    // Passing ,"id":1 gives the group a second id key.
    auto group = [&](const std::string& route, const std::string& extra = "") {
        return plan_with_group(R"({"id":0,"mode":)" + mode + extra + R"(,"route":)" + route + "}");
    };
    struct Case {
        std::string text;
        const char* error_part;
    };
    // The NUL is appended as a char so that it stays in the string; it follows 13 characters,
    // hence column 14. Ids 1.0 and 1e0 are refused although their value is whole, and 4294967296
    // is one more than a u32 holds. The last row nests 128 arrays under an unknown key: skipped
    // values still count towards the limit.
    const Case cases[] = {
        {"", "unexpected end of input"},
        {R"({"groups":[]} x)", "expected end of input"},
        {R"({"groups":[]}{})", "expected end of input"},
        {std::string(R"({"groups":[]})") + '\0' + "x", "invalid character NUL (U+0000) at line 1, column 14"},
        {R"({})", "missing field `groups`"},
        {R"({"groups":[],"groups":[]})", "duplicate field `groups`"},
        {group(R"({"kind":"mirror"})"), "missing field `target`"},
        {group(R"({"target":"T"})"), "missing field `kind`"},
        {group(R"({"kind":"mirror","kind":"mirror","target":"T"})"), "duplicate field `kind`"},
        {group(R"({"kind":"Mirror","target":"T"})"), "unknown variant `Mirror`"},
        {group(R"({"kind":1})"), "expected a string"},
        {group(R"({"kind":"mirror","target":"T","target":"U"})"), "duplicate field `target`"},
        {group(R"(["stream_only","T"])"), "invalid length 2"},
        {group(R"({"kind":"stream_only"})", R"(,"rotation":null)"), "invalid type: null"},
        {group(R"({"kind":"stream_only"})", R"(,"rotation":"Deg90")"), "unknown variant `Deg90`"},
        {group(R"({"kind":"stream_only"})", R"(,"id":1)"), "duplicate field `id`"},
        {plan_with_group(R"({"id":-1,"mode":)" + mode + R"(,"route":{"kind":"stream_only"}})"),
         "invalid value: integer `-1`"},
        {plan_with_group(R"({"id":1.0,"mode":)" + mode + R"(,"route":{"kind":"stream_only"}})"),
         "expected u32"},
        {plan_with_group(R"({"id":1e0,"mode":)" + mode + R"(,"route":{"kind":"stream_only"}})"),
         "expected u32"},
        {plan_with_group(R"({"id":4294967296,"mode":)" + mode + R"(,"route":{"kind":"stream_only"}})"),
         "invalid value: integer `4294967296`"},
        // A group array needs all four values: the route is not a rotation.
        {plan_with_group(R"([0,[1920,1080,60,1],["stream_only"]])"), "expected one of `deg0`"},
        {plan_with_group(R"([0,[1920,1080,60,1],"deg0"])"), "invalid length 3"},
        {plan_with_group(R"({"id":0,"mode":{"width":1,"height":1,"refresh_numerator":1},"route":["stream_only"]})"),
         "missing field `refresh_denominator`"},
        {R"({"groups":[],"deep":)" + std::string(128, '[') + std::string(128, ']') + "}",
         "recursion limit"},
    };
    for (const Case& c : cases) {
        auto r = parse_mapping_plan(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << "\n  got: " << r.error();
    }
}

MappingGroupRequest mirror(std::uint32_t id, std::string target) {
    return MappingGroupRequest{id, {1920, 1080, 60, 1}, Rotation::Deg0, MirrorRoute{std::move(target)}};
}
MappingGroupRequest stream(std::uint32_t id) {
    return MappingGroupRequest{id, {1920, 1080, 60, 1}, Rotation::Deg0, StreamOnlyRoute{}};
}

TEST(PlanValidation, FirstBrokenRuleWins) {
    auto with_mode = [](MappingGroupRequest g, VirtualMode m) {
        g.mode = m;
        return g;
    };
    std::vector<MappingGroupRequest> nine;
    // The last id is 8, which is out of range by itself; the expected count error shows that the
    // number of groups is checked before any single group.
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back(mirror(i, ""));  // invalid groups too
    struct Case {
        const char* name;
        std::vector<MappingGroupRequest> groups;
        std::optional<MappingError> error;
    };
    // Bounds are inclusive: 16384 pixels and 1000 Hz pass, 16385 fails. "mode before target"
    // breaks two rules, a zero numerator and a blank target, and must report the mode. The
    // ideographic space (E3 80 80) counts as blank. Targets are compared without regard to ASCII
    // case, but a leading space still makes them differ. A repeated target is reported with the
    // later group's id.
    const Case cases[] = {
        {"empty", {}, MappingError{"plan", std::nullopt, "at least one mapping group is required"}},
        {"nine", nine, MappingError{"plan", std::nullopt, "at most 8 mapping groups are supported"}},
        {"ids 0 and 7", {stream(0), stream(7)}, std::nullopt},
        {"id 8", {stream(8)},
         MappingError{"plan", 8u, "group id must be a connector index between 0 and 7"}},
        {"duplicate id", {stream(3), mirror(3, "A")},
         MappingError{"plan", 3u, "mapping group id is duplicated"}},
        {"largest mode", {with_mode(stream(0), {16384, 16384, 1000, 1})}, std::nullopt},
        {"width 16385", {with_mode(stream(1), {16385, 1, 60, 1})},
         MappingError{"mode", 1u, "virtual dimensions must be between 1 and 16384"}},
        {"height 0", {with_mode(stream(1), {1, 0, 60, 1})},
         MappingError{"mode", 1u, "virtual dimensions must be between 1 and 16384"}},
        {"mode before target", {with_mode(mirror(2, " "), {1, 1, 0, 1})},
         MappingError{"mode", 2u, "virtual refresh numerator and denominator must be non-zero"}},
        {"blank target", {mirror(0, "   ")},
         MappingError{"plan", 0u, "mirror target id must not be empty"}},
        {"unicode blank target", {mirror(0, "\xE3\x80\x80\t")},
         MappingError{"plan", 0u, "mirror target id must not be empty"}},
        {"same target other case", {mirror(0, "\\\\?\\DISPLAY#abc"), mirror(1, "\\\\?\\display#ABC")},
         MappingError{"plan", 1u, "a physical target may only belong to one mapping group"}},
        {"leading space differs", {mirror(0, "A"), mirror(1, " A")}, std::nullopt},
        {"non-ASCII letters differ", {mirror(0, "\xC3\xA9"), mirror(1, "\xC3\x89")}, std::nullopt},
        {"stream groups", {stream(0), stream(1), mirror(2, "A")}, std::nullopt},
    };
    for (const Case& c : cases) {
        const MappingPlan plan{c.groups};
        auto r = validate_mapping_plan(plan);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << display_mapping_error(r.error());
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), *c.error) << c.name << ": " << display_mapping_error(r.error());
        // The by-value variant gets a copy of the same plan; just its refusal is checked here, not
        // the error.
        auto moved = validated_mapping_plan(plan);
        EXPECT_FALSE(moved.ok());
    }
    // The text starts with the group number when the error carries an id, and with the error's
    // first field when it does not.
    EXPECT_EQ(display_mapping_error(MappingError{"plan", 8u, "m"}), "group 8 plan: m");
    EXPECT_EQ(display_mapping_error(MappingError{"plan", std::nullopt, "m"}), "plan: m");
}

TEST(VirtualModes, RefreshLimitsAndMillihertz) {
    struct ModeCase {
        std::uint32_t num, den;
        const char* error;  // "" when valid
    };
    // 999/1000 is 0.999 Hz and falls just short; 2997/50 is 59.94 Hz. The row with both values at
    // 4294967295 is exactly 1 Hz, yet 1000 times its denominator needs more than 32 bits.
    const ModeCase modes[] = {
        {1, 1, ""},
        {1000, 1, ""},
        {2997, 50, ""},
        {999, 1000, "virtual refresh must be at least 1 Hz"},
        {1001, 1, "virtual refresh must not exceed 1000 Hz"},
        {4294967295u, 4294967295u, ""},  // the limit is computed in 64 bits
        {0, 1, "virtual refresh numerator and denominator must be non-zero"},
        {1, 0, "virtual refresh numerator and denominator must be non-zero"},
    };
    for (const ModeCase& m : modes) {
        auto r = validate_virtual_mode({1920, 1080, m.num, m.den});
        EXPECT_EQ(r.ok() ? std::string() : r.error(), m.error) << m.num << "/" << m.den;
    }
    struct HzCase {
        std::uint32_t millihz;
        std::uint32_t num, den;
        const char* error;
    };
    // 59940/1000 shares the factor 20 and reduces to 2997/50. Just outside the range, 1000001 is
    // 1000.001 Hz and 999 is 0.999 Hz.
    const HzCase hz[] = {
        {60000, 60, 1, ""},
        {59940, 2997, 50, ""},
        {1000000, 1000, 1, ""},
        {0, 0, 0, "virtual refresh must be non-zero"},
        {1000001, 0, 0, "virtual refresh must not exceed 1000 Hz"},
        {999, 0, 0, "virtual refresh must be at least 1 Hz"},
    };
    for (const HzCase& h : hz) {
        auto r = virtual_mode_from_millihz(1920, 1080, h.millihz);
        if (*h.error != '\0') {
            ASSERT_FALSE(r.ok()) << h.millihz;
            EXPECT_EQ(r.error(), h.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << h.millihz << " " << r.error();
        EXPECT_EQ(*r, (VirtualMode{1920, 1080, h.num, h.den}));
    }
    // A valid refresh with a zero width shows that the size is checked too, not just the rate.
    EXPECT_EQ(virtual_mode_from_millihz(0, 1080, 60000).error(),
              "virtual dimensions must be between 1 and 16384");
}

TEST(VirtualModes, DescribesAGroup) {
    MappingGroupRequest g = stream(2);
    g.rotation = Rotation::Deg90;
    EXPECT_EQ(describe_group_request(g),
              "group 2 route=stream_only native=1920x1080@60/1 orientation=Deg90 topology_rotation=Deg0");
    // A mirror route adds its target after the route kind, with backslashes printed as they are.
    // The refresh stays a fraction even when the denominator is 1, and topology_rotation stays
    // Deg0 whatever the group's rotation here.
    MappingGroupRequest m{0, {3840, 2160, 240, 1}, Rotation::Deg270, MirrorRoute{"\\\\?\\D#1"}};
    EXPECT_EQ(describe_group_request(m),
              "group 0 route=mirror target=\\\\?\\D#1 native=3840x2160@240/1 orientation=Deg270 "
              "topology_rotation=Deg0");
}

}  // namespace
}  // namespace orvo::config::plan_test
