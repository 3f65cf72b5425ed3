/*
 * Tests the display override list from single-entry checks up to files on disk. The first two
 * tests work on values in memory; the fixture tests use a temporary folder to cover loading, the
 * exact bytes saved, and the messages given when saving fails. Expected messages are spelled out
 * in full or by their fixed parts, so a change of wording in the code must be matched here.
 */
#include "config/display_overrides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/storage.h"
#include "test_support.h"

namespace orvo::config::display_overrides_test {
namespace {

using orvo::testing::read_file;
using orvo::testing::TempDir;
using orvo::testing::write_file;

TEST(DisplayOverrides, ValidatesEachEntry) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* id;
        double diagonal;
        std::optional<AspectRatio> ratio;
        const char* error;  // "" when valid
    };
    const char* kDiagonal = "display diagonal must be between 10 and 10000 millimetres";
    // The diagonals sit just either side of the limits: 0.3938 inches is 10.00252 mm and 0.3937 is
    // 9.99998, while 393.7 is 9999.98 mm and 393.71 is 10000.234. The entry with a blank id, a
    // negative diagonal and a zero ratio breaks every rule at once and so pins down that the id is
    // checked first.
    const Case cases[] = {
        {"D", 27.0, std::nullopt, ""},
        {"D", 0.3938, AspectRatio{16, 9}, ""},
        {"D", 393.7, std::nullopt, ""},
        {"D", 0.3937, std::nullopt, kDiagonal},
        {"D", 393.71, std::nullopt, kDiagonal},
        {"D", 0.0, std::nullopt, kDiagonal},
        {"D", -27.0, std::nullopt, kDiagonal},
        {"D", std::nan(""), std::nullopt, kDiagonal},
        {"D", inf, std::nullopt, kDiagonal},
        {"D", 27.0, AspectRatio{0, 9}, "display override aspect ratio dimensions must be positive"},
        {" \t\n", -1.0, AspectRatio{0, 0}, "display override id cannot be empty"},
        {"", 27.0, std::nullopt, "display override id cannot be empty"},
    };
    for (const Case& c : cases) {
        auto r = validate_display_override(c.id, c.diagonal, c.ratio);
        // error() is asked for only on failure; success is mapped to the empty string that valid
        // cases expect.
        EXPECT_EQ(r.ok() ? std::string() : r.error().message(), c.error) << c.id << " " << c.diagonal;
    }

    DisplayOverrides list;
    // The two ids differ only in ASCII case, and the message must show the second spelling.
    list.displays = {{"\\\\?\\Display#A", 27.0, std::nullopt}, {"\\\\?\\DISPLAY#a", 24.0, std::nullopt}};
    EXPECT_EQ(validate_display_overrides(list).error().message(),
              "duplicate display override id \\\\?\\DISPLAY#a");
    // The trailing space makes the ids distinct, since they are compared without trimming.
    list.displays[1].display_id = "\\\\?\\DISPLAY#a ";
    EXPECT_TRUE(validate_display_overrides(list).ok());
    list.version = 2;
    EXPECT_EQ(validate_display_overrides(list).error().message(), "unsupported display override version 2");
}

TEST(DisplayOverrides, UpsertReplacesIgnoringCaseAndSorts) {
    std::vector<DisplayOverride> list;
    // Added out of order on purpose. "Bravo" must land between the a and c ids, where plain byte
    // order would put its capital first, and "alpha" must precede the longer id it begins.
    for (const char* id : {"c-three", "Bravo", "alpha-long", "alpha"})
        ASSERT_TRUE(upsert_display_override(list, id, 27.0, std::nullopt).ok());
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.display_id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "alpha-long", "Bravo", "c-three"}));

    // Same id in another case: the list keeps four entries and takes over the new spelling,
    // diagonal and ratio.
    ASSERT_TRUE(upsert_display_override(list, "BRAVO", 32.0, AspectRatio{21, 9}).ok());
    EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "alpha-long", "BRAVO", "c-three"}));
    EXPECT_EQ(list[2], (DisplayOverride{"BRAVO", 32.0, AspectRatio{21, 9}}));

    const auto before = list;
    // 0.1 inches is 2.54 mm, below the limit. The id is already in the list, so this also shows
    // that the existing entry is not partly overwritten.
    auto r = upsert_display_override(list, "alpha", 0.1, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "display diagonal must be between 10 and 10000 millimetres");
    EXPECT_EQ(list, before);
}

class OverridesFileTest : public ::testing::Test {
protected:
    // The ORVO subfolder is not created by the fixture, so a test can start with both file and
    // folder missing.
    std::string path() const { return platform::join_path(platform::join_path(root.path(), "ORVO"),
                                                          "display-overrides-v1.json"); }
    // A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
    void make_folder() { ASSERT_TRUE(platform::default_file_system().create_directories(
                             platform::parent_of(path())).ok()); }
    TempDir root;
};

// Numbered ids keep the entries distinct, so 257 of them fail on the count and not as duplicates.
std::string many_entries(std::size_t n) {
    std::string s = R"({"version":1,"displays":[)";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(R"({"display_id":"D)") + std::to_string(i) + R"(","diagonal_inches":27})";
    return s + "]}";
}

TEST_F(OverridesFileTest, LoadsValidFilesAndWarnsAboutTheRest) {
    auto missing = load_display_overrides(path());  // the folder does not exist either
    ASSERT_TRUE(missing.ok()) << missing.error().message();
    EXPECT_TRUE(missing->overrides.displays.empty());
    EXPECT_FALSE(missing->warning);

    make_folder();
    struct Case {
        std::string content;
        std::size_t entries;
        const char* warning_part;  // "" when no warning
    };
    // Besides plain objects, the valid cases cover a leading byte order mark, a null ratio, and
    // records written as arrays in field order. Unusable content ranges from bad values to broken
    // JSON and must yield no entries at all. In the last case the NUL is joined on separately
    // because a C string literal would end at it; the 14 characters before it put it at column 15.
    const Case cases[] = {
        {R"({"version": 1})", 0, ""},
        {"\xEF\xBB\xBF" R"({"version": 1, "displays": []})" "\n", 0, ""},
        {R"({"version": 1, "displays": [{"display_id": "b", "diagonal_inches": 27, "aspect_ratio": null}, ["a", 24.5, [16, 9]]]})", 2, ""},
        {R"([1, [["a", 24.5]]])", 1, ""},
        {many_entries(256), 256, ""},
        {many_entries(257), 0, "too many display overrides"},
        {R"({"version": 2})", 0, "unsupported display override version 2"},
        {R"({"version": 1, "displays": [["\\\\?\\Display#A", 27], ["\\\\?\\DISPLAY#a", 24]]})", 0,
         "duplicate display override id \\\\?\\DISPLAY#a"},
        {R"({"version": 1, "displays": [["a", 0.1]]})", 0, "display diagonal must be between 10 and 10000 millimetres"},
        {R"({"version": 1, "displays": null})", 0, "invalid type: null, expected an array"},
        {R"({"version": 1, "extra": 0})", 0, "unknown field `extra`"},
        {R"({"version": 1, "displays": [{"display_id": "a", "diagonal_inches": 27, "display_id": "b"}]})", 0,
         "duplicate field `display_id`"},
        {R"({"version": 1, "displays": [{"display_id": "a"}]})", 0, "missing field `diagonal_inches`"},
        {R"({"version": 1} [])", 0, "expected end of input"},
        {std::string(R"({"version": 1})") + '\0' + "garbage", 0, "invalid character NUL (U+0000) at line 1, column 15"},
    };
    for (const Case& c : cases) {
        write_file(path(), c.content);
        auto r = load_display_overrides(path());
        // Even unusable content is a successful load; the problem shows up only in the warning.
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->overrides.displays.size(), c.entries) << c.content.substr(0, 60);
        if (*c.warning_part == '\0') {
            EXPECT_FALSE(r->warning) << r->warning.value_or("");
        } else {
            ASSERT_TRUE(r->warning) << c.content.substr(0, 60);
            // rfind with position 0 tests for a prefix: the warning must begin with the path.
            EXPECT_EQ(r->warning->rfind(path() + " is invalid and was left unchanged: ", 0), 0u) << *r->warning;
            EXPECT_NE(r->warning->find(c.warning_part), std::string::npos) << *r->warning;
        }
        // Loading must leave the file's bytes alone, whether or not they were usable.
        EXPECT_EQ(read_file(path()), c.content);
    }
    // Stored order is kept on load.
    write_file(path(), R"({"version": 1, "displays": [["b", 27], ["a", 24]]})");
    // Sorting belongs to upsert_display_override, so "b" stays in front of "a" here.
    EXPECT_EQ(load_display_overrides(path())->overrides.displays[0].display_id, "b");
}

TEST_F(OverridesFileTest, SavesTheIndentedFileOrNothing) {
    DisplayOverrides empty;
    // make_folder is not called first, so this also requires saving to create the missing folder.
    ASSERT_TRUE(save_display_overrides(path(), empty).ok());
    EXPECT_EQ(read_file(path()), "{\n  \"version\": 1,\n  \"displays\": []\n}\n");

    DisplayOverrides list;
    // Added as #1 then #0, yet expected in the file as #0 then #1, because each upsert sorts. The
    // entry without a ratio must have no aspect_ratio key, and 27.0 must keep its decimal part.
    ASSERT_TRUE(upsert_display_override(list.displays, "\\\\?\\D#1", 27.0, AspectRatio{16, 9}).ok());
    ASSERT_TRUE(upsert_display_override(list.displays, "\\\\?\\D#0", 24.5, std::nullopt).ok());
    ASSERT_TRUE(save_display_overrides(path(), list).ok());
    EXPECT_EQ(read_file(path()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"displays\": [\n"
              "    {\n"
              "      \"display_id\": \"\\\\\\\\?\\\\D#0\",\n"
              "      \"diagonal_inches\": 24.5\n"
              "    },\n"
              "    {\n"
              "      \"display_id\": \"\\\\\\\\?\\\\D#1\",\n"
              "      \"diagonal_inches\": 27.0,\n"
              "      \"aspect_ratio\": {\n"
              "        \"width\": 16,\n"
              "        \"height\": 9\n"
              "      }\n"
              "    }\n"
              "  ]\n"
              "}\n");
    auto back = load_display_overrides(path());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->overrides, list);

    DisplayOverrides full;
    // Filled directly, without upsert, up to the limit of 256, which must still be accepted.
    for (int i = 0; i < 256; ++i) full.displays.push_back({"D" + std::to_string(i), 27.0, std::nullopt});
    ASSERT_TRUE(save_display_overrides(path(), full).ok());
    const std::string saved = read_file(path());
    full.displays.push_back({"D256", 27.0, std::nullopt});
    auto r = save_display_overrides(path(), full);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "too many display overrides");
    // The 257th entry is refused before any write, so the earlier file must survive byte for byte.
    EXPECT_EQ(read_file(path()), saved);
}

TEST_F(OverridesFileTest, SaveErrorsUseTheirOwnWords) {
    DisplayOverrides list;
    // A bare file name has no folder part in which to place the file.
    EXPECT_EQ(save_display_overrides("display-overrides-v1.json", list).error().message(),
              "display override path has no parent directory");
    platform::FaultyFileSystem faulty(platform::default_file_system());
    faulty.faults().fail("write", platform::win32::kDiskFull);
    auto r = save_display_overrides(path(), list, faulty);
    ASSERT_FALSE(r.ok());
    // Only the start is compared, as the temporary name continues after the last dot. It also
    // shows that the temporary file lies in the same folder as the final one.
    EXPECT_EQ(r.error().message().rfind("could not write temporary display overrides " +
                                            platform::parent_of(path()) + platform::path_separator() +
                                            ".display-overrides-v1.json.",
                                        0),
              0u)
        << r.error().message();
    // Creating the temporary file comes before writing to it, so this failure is reported with its
    // own message, which says "config" and not "display overrides".
    faulty.faults().fail("create_new", platform::win32::kAccessDenied);
    EXPECT_EQ(save_display_overrides(path(), list, faulty).error().message().rfind(
                  "could not create temporary config ", 0),
              0u);
}

}  // namespace
}  // namespace orvo::config::display_overrides_test
