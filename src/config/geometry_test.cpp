/*
 * Checks the strict JSON forms of display geometry and sizing requests by reading a text and
 * writing the value back. Two tests hold tables of input and expected output, which go through
 * check and round_trip, so one string covers the accepted spelling, the defaults filled in and the
 * written form. Expected failures stand in the same tables as text after "error: ". The last test
 * calls the rotation names and the rotation reader directly.
 */
#include "config/geometry.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvo::config::geometry_test {
namespace {

// Reads a value with `read` and writes it back compactly; "error: ..." when
// the reading fails.
template <class F>
std::string round_trip(const std::string& text, F read) {
    // The reader is passed in, and its return type selects the to_json overload below, so one
    // helper serves both tables.
    auto r = json::read_document(text, read);
    if (!r) return "error: " + r.error();
    return to_json(*r).dump();
}

struct Case {
    const char* input;
    const char* output;  // written back, or a part of the error after "error: "
};

// Takes a pointer range, not a container, so a whole table and a single row can use the same
// comparison.
void check(const Case* begin, const Case* end,
           const std::function<std::string(const std::string&)>& run) {
    for (const Case* c = begin; c != end; ++c) {
        const std::string got = run(c->input);
        const std::string want = c->output;
        // A row that starts with "error: " needs only the rest of its text somewhere in the
        // result: substr(7) drops the seven characters of the prefix. Rows can thus leave out the
        // position or the list of expected names. Other rows must match exactly.
        if (want.rfind("error: ", 0) == 0)
            EXPECT_NE(got.find(want.substr(7)), std::string::npos)
                << c->input << "\n  got: " << got;
        else
            EXPECT_EQ(got, want) << c->input;
    }
}

constexpr const char* kRef = R"({"native_pixels":{"width":2560,"height":1440},"physical":{"diagonal_mm":685.8}})";
// What kRef becomes when written: the absent rotation appears as its default "deg0", while an
// absent aspect ratio is left out rather than written as null.
constexpr const char* kRefOut =
    R"({"native_pixels":{"width":2560,"height":1440},"physical":{"diagonal_mm":685.8},"rotation":"deg0"})";

TEST(GeometryJson, DisplayGeometryForms) {
    // The first rows give one value in object, mixed and array form, where array elements follow
    // field order and trailing ones may be missing. Whole millimetres come back as floats, 600 as
    // 600.0, but a pixel count of 1920.0 is refused. The physical dimensions ignore the unknown
    // key "note", whereas the pixel size rejects "depth".
    const Case cases[] = {
        {kRef, kRefOut},
        {R"({"native_pixels":[2560,1440],"physical":{"diagonal_mm":685.8},"aspect_ratio":null})",
         kRefOut},
        {R"([[2560,1440],{"diagonal_mm":685.8}])", kRefOut},
        {R"([[2560,1440],{"diagonal_mm":685.8},null,"deg90"])",
         R"({"native_pixels":{"width":2560,"height":1440},"physical":{"diagonal_mm":685.8},"rotation":"deg90"})"},
        {R"({"native_pixels":{"width":1920,"height":1080},"physical":{"dimensions_mm":{"width":600,"height":340,"note":1}},"aspect_ratio":[16,9],"rotation":{"deg270":null}})",
         R"({"native_pixels":{"width":1920,"height":1080},"physical":{"dimensions_mm":{"width":600.0,"height":340.0}},"aspect_ratio":{"width":16,"height":9},"rotation":"deg270"})"},
        {R"({"native_pixels":[1,1],"physical":{"dimensions_mm":[600.5,-1]}})",
         R"({"native_pixels":{"width":1,"height":1},"physical":{"dimensions_mm":{"width":600.5,"height":-1.0}},"rotation":"deg0"})"},
        {R"({"native_pixels":{"width":1920.0,"height":1080},"physical":{"diagonal_mm":1}})",
         "error: invalid type: a floating-point number, expected u32"},
        {R"({"native_pixels":{"width":1920,"height":1080,"depth":1},"physical":{"diagonal_mm":1}})",
         "error: unknown field `depth`"},
        {R"({"native_pixels":{"width":1,"width":1,"height":1},"physical":{"diagonal_mm":1}})",
         "error: duplicate field `width`"},
        {R"({"native_pixels":[1,1,1],"physical":{"diagonal_mm":1}})", "error: invalid length 3"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":1},"extra":0})", "error: unknown field `extra`"},
        {R"({"native_pixels":[1,1],"physical":"diagonal_mm"})", "error: invalid type: a string"},
        {R"({"native_pixels":[1,1],"physical":{}})", "error: invalid type: an object with 0 entries"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":1,"dimensions_mm":[1,1]}})",
         "error: invalid type: an object with 2 entries"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":"1"}})", "error: expected f64"},
        {R"({"native_pixels":[1,1],"physical":{"dimensions_mm":{"width":1}}})",
         "error: missing field `height`"},
        {R"({"native_pixels":[1,1],"physical":{"dimensions_mm":{"width":1,"height":2,"height":3}}})",
         "error: duplicate field `height`"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":1},"rotation":null})",
         "error: invalid type: null"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":1},"rotation":"Deg90"})",
         "error: unknown variant `Deg90`"},
        {R"({"native_pixels":[1,1],"physical":{"diagonal_mm":1},"rotation":{"deg90":{}}})",
         "error: expected unit variant `deg90`"},
        {R"({"physical":{"diagonal_mm":1}})", "error: missing field `native_pixels`"},
    };
    check(std::begin(cases), std::end(cases),
          [](const std::string& t) { return round_trip(t, read_display_geometry); });
}

TEST(GeometryJson, SizingRequestForms) {
    const std::string ref = kRef;
    const std::string out_prefix = std::string(R"({"reference":)") + kRefOut + R"(,"target":)" + kRefOut;
    // Builds a request from two copies of the reference display. The extra text must be empty or
    // start with a comma, since it is pasted straight before the closing brace.
    auto req = [&](const std::string& rest) { return "{\"reference\":" + ref + ",\"target\":" + ref + rest + "}"; };
    // With nothing but the two displays given, the strategy and the alignment of 2 are filled in,
    // and the missing refresh rate is written as null, unlike the aspect ratio, which is omitted.
    const std::string defaults =
        out_prefix + R"(,"strategy":"match_physical_size","alignment":2,"preferred_refresh_millihz":null})";
    // Owns its strings because these rows are put together at run time, while Case only points at
    // text.
    struct Row {
        std::string input, output;
    };
    // The object form of integer_scale takes a max_scale and drops it: 4 is accepted but written
    // back as the plain name. 0 and 9 get the range message, while 300 falls through to the
    // general "did not match" error. Null is refused for strategy and alignment but accepted for
    // the refresh rate.
    const Row rows[] = {
        {req(""), defaults},
        {req(R"(,"preferred_refresh_millihz":null)"), defaults},
        {"[" + ref + "," + ref + "]", defaults},
        {"[" + ref + "," + ref + R"(,"rounded_scale",8,60000])",
         out_prefix + R"(,"strategy":"rounded_scale","alignment":8,"preferred_refresh_millihz":60000})"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":4}})"),
         out_prefix + R"(,"strategy":"integer_scale","alignment":2,"preferred_refresh_millihz":null})"},
        {req(R"(,"strategy":{"integer_scale":[1],"x":1})"), "error: did not match any variant"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":8,"other":true}})"),
         out_prefix + R"(,"strategy":"integer_scale","alignment":2,"preferred_refresh_millihz":null})"},
        {req(R"(,"strategy":{"integer_scale":null})"),
         out_prefix + R"(,"strategy":"integer_scale","alignment":2,"preferred_refresh_millihz":null})"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":9}})"),
         "error: legacy max_scale must be between 1 and 8 at line 1, column"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":0}})"),
         "error: legacy max_scale must be between 1 and 8"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":300}})"),
         "error: data did not match any variant of untagged enum Compatible"},
        {req(R"(,"strategy":{"integer_scale":{"max_scale":4,"max_scale":4}})"),
         "error: data did not match any variant"},
        {req(R"(,"strategy":{"integer_scale":{}})"), "error: data did not match any variant"},
        {req(R"(,"strategy":"Integer_scale")"), "error: data did not match any variant"},
        {req(R"(,"strategy":null)"), "error: data did not match any variant"},
        {req(R"(,"alignment":null)"), "error: invalid type: null, expected u32"},
        {req(R"(,"alignment":2.0)"), "error: expected u32"},
        {req(R"(,"preferred_refresh_millihz":-1)"), "error: invalid value: integer `-1`"},
        {req(R"(,"scale":1)"), "error: unknown field `scale`"},
        {"[" + ref + "]", "error: invalid length 1"},
        {"[" + ref + "," + ref + ",null]", "error: data did not match any variant"},
    };
    for (const Row& r : rows) {
        // The pointers stay valid because the row outlives this Case, and &c to &c + 1 is a range
        // of one element.
        const Case c{r.input.c_str(), r.output.c_str()};
        check(&c, &c + 1, [](const std::string& t) { return round_trip(t, read_sizing_request); });
    }
}

TEST(GeometryJson, RotationNames) {
    EXPECT_EQ(rotation_debug_name(Rotation::Deg270), "Deg270");
    // The debug and file names differ in their first letter, and the reader accepts only the
    // lower-case one: "Deg90" is an unknown variant in the table above.
    EXPECT_EQ(rotation_file_name(Rotation::Deg180), "deg180");
    // A stream screen also takes {"deg90": {}}.
    auto r = json::read_document(R"({"deg90": {}})",
                                 [](const json::Value& v) { return read_rotation(v, true); });
    // Stops the test on failure, because the next line reads a value that exists only on success.
    // Without the flag set to true the same kind of input is an error, as a row of
    // DisplayGeometryForms shows.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Rotation::Deg90);
}

}  // namespace
}  // namespace orvo::config::geometry_test
