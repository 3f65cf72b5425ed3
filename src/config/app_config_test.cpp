/*
 * Pins down the configuration's written text, the JSON forms its readers accept, the order of its
 * validation rules, and its lookup and error helpers. Two of the tests are tables run by a loop:
 * one sends JSON text through parsing and compact writing, the other hands built configurations to
 * validation and compares the whole message. Small builders supply valid groups and screens, so a
 * case states only what differs. Parsing and validation are tested apart, which is why the parsing
 * table also holds configurations that validation would refuse.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvo::config::app_config_test {
namespace {

// The default must pass validation, and its text is compared in full, so a change of indentation,
// member order or final line feed fails here. The mirror has no target, reference or sizing, and
// none of these may appear as a null member.
TEST(AppConfigFile, DefaultIsValidAndWrittenAsTwelveLines) {
    const AppConfig config = default_app_config();
    EXPECT_TRUE(validate_app_config(config).ok());
    auto text = serialize_app_config(config);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\n"
              "  \"version\": 2,\n"
              "  \"groups\": [\n"
              "    {\n"
              "      \"id\": 0,\n"
              "      \"route\": {\n"
              "        \"kind\": \"mirror\"\n"
              "      }\n"
              "    }\n"
              "  ],\n"
              "  \"selected_group_id\": 0\n"
              "}");
}

// Fills both route kinds and both reference sources, so one trip through text covers each variant.
// The second group has no sizing, which also checks that an absent optional stays absent.
TEST(AppConfigFile, FullConfigurationRoundTrips) {
    AppConfig config;
    config.version = 2;
    SizingRequest sizing;
    // The reference is measured by its diagonal and the target by width and height, so both ways
    // of giving a physical size are written and read.
    sizing.reference = {{2560, 1440}, DiagonalMm{685.8}, std::nullopt, Rotation::Deg0};
    sizing.target = {{3840, 2160}, DimensionsMm{1428, 803}, AspectRatio{16, 9}, Rotation::Deg90};
    sizing.strategy = SizingStrategy::RoundedScale;
    sizing.preferred_refresh_millihz = 59940;
    // The target holds backslashes, quotes, a tab and outer spaces, and the reference id holds a
    // two-byte UTF-8 character. All of it must come back unchanged, which also rules out trimming.
    config.groups.push_back({0, GroupRouteConfig::mirror(" \\\\?\\DISPLAY#\"x\"\t "),
                             ReferenceSource::display("\\\\?\\REF\xC3\xA9"), sizing});
    config.groups.push_back({5,
                             GroupRouteConfig::stream_only({2560, 1600, 14.5, 120000, {16, 10},
                                                            Rotation::Deg180}),
                             ReferenceSource::manual(), std::nullopt});
    // Selects the second group, so a lost selection could not be mistaken for the usual choice of
    // the first.
    config.selected_group_id = 5;
    ASSERT_TRUE(validate_app_config(config).ok());
    auto text = serialize_app_config(config);
    ASSERT_TRUE(text.ok());
    // Checks the escaping in the text itself, because a round trip alone would miss an error that
    // writer and reader share. Each backslash of the id is doubled, and the tab becomes a
    // backslash and a t.
    EXPECT_NE(text->find("\"target_id\": \" \\\\\\\\?\\\\DISPLAY#\\\"x\\\"\\t \""), std::string::npos)
        << *text;
    EXPECT_NE(text->find("\"diagonal_inches\": 14.5,"), std::string::npos);
    // The width was given as the whole number 1428 but is a floating-point value, so it is written
    // with a fraction part.
    EXPECT_NE(text->find("\"width\": 1428.0,"), std::string::npos);
    EXPECT_NE(text->find("\"reference_source\": \"manual\""), std::string::npos);
    auto back = parse_app_config(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    // The defaulted comparison covers every member of the configuration, so values such as 685.8
    // must survive the text form exactly.
    EXPECT_EQ(*back, config);
}

// Reads a configuration and writes it back compactly, or "error: ...".
std::string round_trip(const std::string& text) {
    // Validation is left out on purpose of this path, so an empty group list or a selected id
    // without a group still comes through.
    auto r = parse_app_config(text);
    if (!r) return "error: " + r.error();
    // Writing normalises the input: array forms become objects, null members disappear and a
    // missing rotation appears as "deg0". Different spellings of one configuration can thus share
    // one expected output.
    return to_json(*r).dump();
}

// Puts the route into a group with id 0. The extra text lands inside that group right after the
// route, so it must begin with its own comma.
std::string with_route(const std::string& route, const std::string& group_extra = "") {
    return R"({"version":2,"groups":[{"id":0,"route":)" + route + group_extra + "}]}";
}

TEST(AppConfigFile, ReadsEveryAcceptedFormAndRefusesTheRest) {
    // The input gives the aspect ratio as an array and leaves the rotation out; the expected
    // output below has the object form and the default rotation.
    const std::string screen = R"({"width":1920,"height":1080,"refresh_millihz":60000,"aspect_ratio":[16,9]})";
    const std::string screen_out =
        R"({"width":1920,"height":1080,"refresh_millihz":60000,"aspect_ratio":{"width":16,"height":9},"rotation":"deg0"})";
    const std::string mirror_out = R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror"}}]})";
    const std::string mirror_t_out =
        R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror","target_id":"T"}}]})";
    const std::string stream_out =
        R"({"version":2,"groups":[{"id":0,"route":{"kind":"stream_only","screen":)" + screen_out + "}}]}";
    struct Case {
        // An output that starts with "error: " means the input must be refused, and the rest is a
        // part of the expected message. Any other output is the complete JSON text.
        std::string input, output;
    };
    // Accepted and refused forms stand side by side. In the screen array [1920,1080,60000,[16,9]]
    // the null for the diagonal is missing, so 60000 is taken as the diagonal and [16,9] as the
    // refresh, which gives "expected u32". A four-item top-level array is refused because the
    // configuration has three members.
    const Case cases[] = {
        {with_route(R"({"kind":"mirror"})"), mirror_out},
        {with_route(R"({"kind":"mirror","target_id":null})"), mirror_out},
        {with_route(R"({"target_id":"T","kind":"mirror"})"), mirror_t_out},
        {with_route(R"(["mirror","T"])"), mirror_t_out},
        {with_route(R"(["mirror",null])"), mirror_out},
        {with_route(R"({"kind":"stream_only","screen":)" + screen + "}"), stream_out},
        {with_route(R"(["stream_only",[1920,1080,null,60000,[16,9]]])"), stream_out},
        {with_route(R"({"kind":"stream_only","screen":[1920,1080,null,60000,[16,9],{"deg0":{}}]})"),
         stream_out},
        // An optional member given as null is absent: the rotation too.
        {with_route(R"({"kind":"stream_only","screen":{"width":1920,"height":1080,"diagonal_inches":null,"refresh_millihz":60000,"aspect_ratio":[16,9],"rotation":null}})"),
         stream_out},
        {with_route(R"(["stream_only",[1920,1080,null,60000,[16,9],null]])"), stream_out},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":null,"sizing":null)"), mirror_out},
        {with_route(R"({"kind":"stream_only","screen":[1920,1080,60000,[16,9]]})"),
         "error: expected u32"},
        {R"({"groups":[{"route":{"kind":"mirror"},"id":0}],"version":2,"selected_group_id":null})",
         mirror_out},
        {R"([2,[[0,["mirror","T"]]]])", mirror_t_out},
        {R"([2,[[0,["mirror","T"],null,null]],7])",
         R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror","target_id":"T"}}],"selected_group_id":7})"},
        {R"({"version":2,"groups":[]})", R"({"version":2,"groups":[]})"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":"manual")"),
         R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror"},"reference_source":"manual"}]})"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":{"manual":null})"),
         R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror"},"reference_source":"manual"}]})"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":{"display":""})"),
         R"({"version":2,"groups":[{"id":0,"route":{"kind":"mirror"},"reference_source":{"display":""}}]})"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":"display")"), "error: unknown variant `display`"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":{"display":1})"), "error: expected a string"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":{"display":"a","manual":null})"),
         "error: invalid type: an object"},
        {with_route(R"({"kind":"mirror"})", R"(,"reference_source":{"screen":"a"})"), "error: unknown variant `screen`"},
        {with_route(R"({"target_id":"T"})"), "error: missing field `kind`"},
        {with_route(R"({"kind":"mirror","kind":"mirror"})"), "error: duplicate field `kind`"},
        {with_route(R"({"kind":"Mirror"})"), "error: unknown variant `Mirror`"},
        {with_route(R"({"kind":"mirror","screen":)" + screen + "}"), "error: unknown field `screen`"},
        {with_route(R"({"kind":"stream_only","target_id":"T"})"), "error: unknown field `target_id`"},
        {with_route(R"({"kind":"mirror","target_id":5})"), "error: expected a string"},
        {with_route(R"({"kind":"stream_only","screen":{"width":1,"height":1,"refresh_millihz":1,"aspect_ratio":[1,1],"depth":1}})"),
         "error: unknown field `depth`"},
        {with_route(R"({"kind":"mirror"})", R"(,"Id":1)"), "error: unknown field `Id`"},
        {R"({"version":2.0,"groups":[]})", "error: expected u32"},
        {R"({"version":"2","groups":[]})", "error: expected u32"},
        {R"({"version":2,"groups":[],"selected_group_id":-1})", "error: invalid value"},
        {R"({"version":2,"version":2,"groups":[]})", "error: duplicate field `version`"},
        {R"({"version":2,"groups":{}})", "error: expected an array"},
        {R"([2,[],null,1])", "error: invalid length 4"},
        {R"({"version":2})", "error: missing field `groups`"},
    };
    for (const Case& c : cases) {
        const std::string got = round_trip(c.input);
        // The prefix has seven characters, hence substr(7). The rest is only searched for within
        // the result, so the reader may add a position or other details. Accepted input is
        // compared exactly.
        if (c.output.rfind("error: ", 0) == 0)
            EXPECT_NE(got.find(c.output.substr(7)), std::string::npos) << c.input << "\n  got: " << got;
        else
            EXPECT_EQ(got, c.output) << c.input;
    }
}

// Without a target argument the group is valid, and several such groups may stand together, since
// only chosen targets can collide.
GroupConfig mirror(std::uint32_t id, std::optional<std::string> target = std::nullopt) {
    return GroupConfig{id, GroupRouteConfig::mirror(std::move(target)), std::nullopt, std::nullopt};
}

// The default screen passes all the stream rules, so a case using it can fail only for another
// reason.
GroupConfig stream(std::uint32_t id, StreamScreenConfig screen = {1920, 1080, std::nullopt, 60000,
                                                                  {16, 9}, Rotation::Deg0}) {
    return GroupConfig{id, GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt};
}

// Several cases break two rules at once and expect the message of the earlier one, so moving a
// check in validate_app_config shows up here even if each check still works.
TEST(AppConfigValidation, FirstFailingRuleInOrder) {
    // Each call starts from a fresh valid screen and applies one change, so cases cannot affect
    // one another.
    auto screen = [](auto change) {
        StreamScreenConfig s{1920, 1080, std::nullopt, 60000, {16, 9}, Rotation::Deg0};
        change(s);
        return s;
    };
    auto config = [](std::vector<GroupConfig> groups, std::optional<std::uint32_t> selected = std::nullopt,
                     std::uint32_t version = 2) { return AppConfig{version, std::move(groups), selected}; };
    std::vector<GroupConfig> nine;
    // The ids run from 0 to 8, so the last one is out of range too. The expected message about the
    // number of groups shows that the count is checked before any id.
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back(mirror(i));
    GroupConfig bad_sizing = mirror(0);
    bad_sizing.sizing = SizingRequest{};
    // 3 is not a power of two, so the sizing calculation fails and its text must appear after the
    // group's own prefix.
    bad_sizing.sizing->alignment = 3;
    GroupConfig empty_reference = mirror(1);
    // A space and a tab make the id blank without making it empty, so a plain test for emptiness
    // would let it through.
    empty_reference.reference_source = ReferenceSource::display(" \t");
    // Reuses the id of a group placed before it and also has an empty target. The empty target
    // must be reported, as a group's own rules come before the comparison with earlier groups.
    GroupConfig dup_after_rules = mirror(2, "");

    struct Case {
        const char* name;
        AppConfig config;
        const char* error;  // "" when valid
    };
    // Limits are tried from both sides: a diagonal of 393.7 inches is 9999.98 mm and passes, while
    // 393.71 is 10000.234 mm and fails. The case with height 16385 also has refresh 0 and expects
    // the message on dimensions. The target case puts a stream group between two mirrors, so the
    // search must step over it.
    const Case cases[] = {
        {"version 1", config({}, std::nullopt, 1), "refusing unsupported config version 1"},
        {"empty", config({}), "configuration must contain at least one mapping group"},
        {"nine", config(nine), "configuration may contain at most 8 mapping groups"},
        {"id 8", config({mirror(8)}), "mapping group id 8 must be between 0 and 7"},
        {"targetless mirrors", config({mirror(0), mirror(1)}), ""},
        {"spaced target", config({mirror(0, "  T  ")}), ""},
        {"blank target", config({mirror(0, "   ")}), "mapping group 0 has an empty target id"},
        {"empty target", config({mirror(3, "")}), "mapping group 3 has an empty target id"},
        {"largest screen", config({stream(0, screen([](auto& s) { s.width = s.height = 16384; s.refresh_millihz = 1000000; }))}), ""},
        {"width 0", config({stream(1, screen([](auto& s) { s.width = 0; }))}),
         "mapping group 1 stream dimensions must be between 1 and 16384"},
        {"height 16385", config({stream(1, screen([](auto& s) { s.height = 16385; s.refresh_millihz = 0; }))}),
         "mapping group 1 stream dimensions must be between 1 and 16384"},
        {"refresh 0", config({stream(1, screen([](auto& s) { s.refresh_millihz = 0; }))}),
         "mapping group 1 stream refresh must be between 1 and 1000000 millihertz"},
        {"refresh too high", config({stream(1, screen([](auto& s) { s.refresh_millihz = 1000001; }))}),
         "mapping group 1 stream refresh must be between 1 and 1000000 millihertz"},
        {"ratio 16:0", config({stream(1, screen([](auto& s) { s.aspect_ratio = {16, 0}; }))}),
         "mapping group 1 stream aspect ratio dimensions must be positive"},
        {"diagonal 0.39", config({stream(1, screen([](auto& s) { s.diagonal_inches = 0.39; }))}),
         "mapping group 1 stream diagonal must be between 10 and 10000 millimetres"},
        {"diagonal 393.7", config({stream(1, screen([](auto& s) { s.diagonal_inches = 393.7; }))}), ""},
        {"diagonal 393.71", config({stream(1, screen([](auto& s) { s.diagonal_inches = 393.71; }))}),
         "mapping group 1 stream diagonal must be between 10 and 10000 millimetres"},
        {"diagonal NaN", config({stream(1, screen([](auto& s) { s.diagonal_inches = std::nan(""); }))}),
         "mapping group 1 stream diagonal must be between 10 and 10000 millimetres"},
        {"blank reference", config({empty_reference}), "mapping group 1 has an empty reference display id"},
        {"bad sizing", config({bad_sizing}),
         "mapping group 0 has invalid sizing parameters: alignment must be a power of two between 1 and 256"},
        {"duplicate id", config({mirror(0), mirror(2), mirror(2)}), "mapping group id 2 is duplicated"},
        {"duplicate id with empty target", config({mirror(0), mirror(2), dup_after_rules}),
         "mapping group 2 has an empty target id"},
        {"target case", config({mirror(0, "\\\\?\\Display#A"), stream(1), mirror(2, "\\\\?\\DISPLAY#a")}),
         "mirror target \\\\?\\DISPLAY#a belongs to more than one mapping group"},
        {"target spaces differ", config({mirror(0, "A"), mirror(1, "A ")}), ""},
        {"selected missing", config({mirror(0), mirror(1)}, 3u), "selected mapping group id 3 does not exist"},
        {"selected after groups", config({mirror(0), mirror(9)}, 3u), "mapping group id 9 must be between 0 and 7"},
        {"selected present", config({mirror(0), mirror(1)}, 1u), ""},
    };
    for (const Case& c : cases) {
        auto r = validate_app_config(c.config);
        // Success is mapped to an empty string, so one comparison covers valid and refused
        // configurations, and the message must match in full.
        EXPECT_EQ(r.ok() ? std::string() : r.error().message(), c.error) << c.name;
    }
}

TEST(AppConfigModel, LookupAndErrorForms) {
    // Id 4 appears twice, which validation would refuse; the lookup has to work on such a
    // configuration as well and pick the first.
    AppConfig config{2, {mirror(4, "A"), mirror(0, "B"), mirror(4, "C")}, std::nullopt};
    GroupConfig* g = find_group_config(config, 4);
    ASSERT_NE(g, nullptr);
    // Writes through the returned pointer to prove that it refers to the stored group and not to a
    // copy. The checks below expect the first group 4 to change and the second to keep "C".
    g->route = GroupRouteConfig::mirror("Z");
    EXPECT_EQ(config.groups[0].route.as_mirror()->target_id, "Z");
    EXPECT_EQ(config.groups[2].route.as_mirror()->target_id, "C");
    EXPECT_EQ(find_group_config(config, 1), nullptr);

    // The zero byte is added as a separate one-character string, because a literal converted to
    // std::string would end at it.
    const ConfigError e("could not read \\\\?\\C:\\x \"y\"\t\r\n" + std::string(1, '\0') + "\x01\x7f\xC3\xA9");
    EXPECT_EQ(e.message(), "could not read \\\\?\\C:\\x \"y\"\t\r\n" + std::string(1, '\0') + "\x01\x7f\xC3\xA9");
    EXPECT_EQ(e.debug(),
              "ConfigError(\"could not read \\\\\\\\?\\\\C:\\\\x \\\"y\\\"\\t\\r\\n\\0\\u{1}\\u{7f}\xC3\xA9\")");
}

}  // namespace
}  // namespace orvo::config::app_config_test
