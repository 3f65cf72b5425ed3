/*
 * Checks the parts of the renderer that need no graphics device: error texts, the copy mode
 * setting, the choice between copying regions and whole frames, the scaler on the CPU, the text of
 * the shader and the input checks. Most tests walk a table of cases and name the failing case in
 * the message. The planner gets its rectangles from a scripted region source instead of a desktop
 * duplication. The scaler tests build small pictures in memory with blue, green, red and alpha
 * bytes, scale them and compare bytes or luminance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gpu_renderer/copy_mode.h"
#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/dirty_planner.h"
#include "gpu_renderer/draw_error.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/scaling_shader.h"
#include "gpu_renderer/test_log.h"

namespace orvo::gpu_renderer::gpu_renderer_test {
namespace {

// Two codes share the device-lost text, and one has a kind of its own. Other codes fall through to
// Failed, whose text carries the code as eight upper-case hex digits, padded with zeros. Zero is a
// Failed case too: the Windows worker passes 0 when a call succeeds but hands back no object.
TEST(DrawError, MapsFailedCallsOntoTheirTexts) {
    struct Case {
        std::uint32_t code;
        DrawError::Kind kind;
        const char* text;
    } cases[] = {
        {0x887A0005u, DrawError::Kind::DeviceLost, "D3D11 render device was lost"},
        {0x887A0007u, DrawError::Kind::DeviceLost, "D3D11 render device was lost"},
        {0x887A0026u, DrawError::Kind::DuplicationAccessLost, "desktop duplication access was lost"},
        {0x887A0001u, DrawError::Kind::Failed, "DXGI/D3D11 call failed: HRESULT(0x887A0001)"},
        {0x80004001u, DrawError::Kind::Failed, "DXGI/D3D11 call failed: HRESULT(0x80004001)"},
        {0u, DrawError::Kind::Failed, "DXGI/D3D11 call failed: HRESULT(0x00000000)"},
    };
    for (const auto& c : cases) {
        DrawError e = draw_error_from_hresult(c.code);
        EXPECT_EQ(e.kind(), c.kind) << std::hex << c.code;
        EXPECT_EQ(e.text(), c.text);
    }
}

// An unset variable and a blank one differ: unset means Dirty, while an empty or all-space value
// means Full. Spaces are trimmed and case is ignored for matching only. The error keeps the value
// as written, so " fast " comes back with its spaces, and a value with a byte that is not valid
// UTF-8 comes back quoted and escaped.
TEST(CopyMode, ReadsTheVariableLikeTheUserWroteIt) {
    struct Case {
        std::optional<std::string> value;
        std::optional<CopyMode> mode;  // nullopt: an error
        std::string error;
    } cases[] = {
        {std::nullopt, CopyMode::Dirty, ""},
        {"dirty", CopyMode::Dirty, ""},
        {"  Dirty \t", CopyMode::Dirty, ""},
        {"\xC2\xA0" "DIRTY" "\xE3\x80\x80", CopyMode::Dirty, ""},  // no-break and ideographic spaces
        {"full", CopyMode::Full, ""},
        {"FULL", CopyMode::Full, ""},
        {"", CopyMode::Full, ""},
        {" \t\n", CopyMode::Full, ""},
        {"fast", std::nullopt, "fast"},
        {" fast ", std::nullopt, " fast "},
        {"d\xC4\xB0rty", std::nullopt, "d\xC4\xB0rty"},  // only A-Z are lowered
        {"a\xFF\"b", std::nullopt, "\"a\\xff\\\"b\""},
    };
    for (const auto& c : cases) {
        auto mode = read_copy_mode(c.value);
        if (c.mode) {
            ASSERT_TRUE(mode.ok()) << c.value.value_or("<unset>");
            EXPECT_EQ(*mode, *c.mode) << c.value.value_or("<unset>");
        } else {
            // The one unset case has a mode, so each case that gets here holds a value and may be
            // dereferenced.
            ASSERT_FALSE(mode.ok()) << *c.value;
            EXPECT_EQ(mode.error(), c.error);
        }
    }
}

// A record is expected in two cases only: when dirty is asked for by name, which also turns
// statistics on, and when the value is invalid. The invalid value does not stop the renderer but
// falls back to Full with a warning. An unset variable gives Dirty without statistics and without
// a record.
TEST(CopyMode, WritesTheRecordThatBelongsToTheValue) {
    testing::open_test_log();
    struct Case {
        std::optional<std::string> value;
        CopyMode mode;
        bool statistics;
        std::string level;  // "" for no record
        std::string message;
    } cases[] = {
        {std::nullopt, CopyMode::Dirty, false, "", ""},
        {" Dirty ", CopyMode::Dirty, true, "INFO", "dirty source copy diagnostics enabled"},
        {"FULL", CopyMode::Full, false, "", ""},
        {"", CopyMode::Full, false, "", ""},
        {"fast", CopyMode::Full, false, "WARN", "invalid ORVO_RENDER_COPY_MODE=fast; using full source copy"},
    };
    for (const auto& c : cases) {
        platform::FakeEnvironment env;
        env.set(kCopyModeVariable, c.value);
        // The mark is taken before the choice is made, so that the records read below are those of
        // this case and not of earlier ones.
        auto mark = testing::record_mark();
        auto choice = choose_copy_mode(env);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.statistics, c.statistics);
        auto records = testing::records_since(mark);
        if (c.level.empty()) {
            EXPECT_TRUE(records.empty()) << c.value.value_or("<unset>");
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(diagnostics::level_name(records[0].level), c.level);
            EXPECT_EQ(records[0].stage, "copy-mode");
            EXPECT_EQ(records[0].mapping_session_id, "-");
            EXPECT_EQ(records[0].message, c.message);
        }
    }
}

// A region source that reports given rectangles, or fails.
struct FakeRegions : RegionSource {
    std::vector<MoveRect> moves;
    std::vector<Rect> dirty;
    std::uint32_t move_code = hr::kOk;
    std::uint32_t dirty_code = hr::kOk;
    std::uint32_t move_reported_extra = 0;  // to report a bad size
    Status get_move_rects(MoveRect* buf, std::uint32_t bytes, std::uint32_t& reported) override {
        // The size is reported even when the call then fails, and it is the full size however
        // small the buffer is. The extra bytes make it something other than a whole number of
        // rectangles.
        reported = static_cast<std::uint32_t>(moves.size() * sizeof(MoveRect)) + move_reported_extra;
        if (const Status status = Status::from_hresult(move_code); !status) return status;
        // Only rectangles that fit whole into the buffer are written, so a short buffer is never
        // overrun. The call still succeeds then, and the reported size is the only sign that some
        // are left out.
        for (std::size_t i = 0; i < moves.size() && (i + 1) * sizeof(MoveRect) <= bytes; ++i) buf[i] = moves[i];
        return {};
    }
    Status get_dirty_rects(Rect* buf, std::uint32_t bytes, std::uint32_t& reported) override {
        reported = static_cast<std::uint32_t>(dirty.size() * sizeof(Rect));
        if (const Status status = Status::from_hresult(dirty_code); !status) return status;
        for (std::size_t i = 0; i < dirty.size() && (i + 1) * sizeof(Rect) <= bytes; ++i) buf[i] = dirty[i];
        return {};
    }
    // The byte count that fits the scripted rectangles, moves and dirty ones together. Tests pass
    // it to the planner unless a case sets a different figure.
    std::uint32_t metadata() const {
        return static_cast<std::uint32_t>(moves.size() * sizeof(MoveRect) + dirty.size() * sizeof(Rect));
    }
};

// Gives n separate 2 by 2 squares, 16 to a row and 10 pixels apart. Number 128, the 129th, lies at
// (0, 80), still inside the 200 by 100 frame, and 129 squares cover only 516 pixels. So the count
// alone makes the planner give up on regions.
std::vector<Rect> distinct_tiles(int n) {
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) {
        int x = (i % 16) * 10, y = (i / 16) * 10;
        out.push_back({x, y, x + 2, y + 2});
    }
    return out;
}

TEST(DirtyPlanner, CopiesRegionsOnlyWhenThatIsSafe) {
    using Plan = DirtyPlanner::Plan;
    // Regions are used only while their summed area stays below half the frame: 100 by 99 is 9900
    // and passes, 100 by 100 is 10000 and does not. Two rectangles of 5000 each also reach the
    // limit, as the areas are added up.
    const std::uint32_t W = 200, H = 100;  // half = 10000 pixels
    struct Case {
        const char* name;
        std::vector<MoveRect> moves;
        std::vector<Rect> dirty;
        // The count and area that follow are compared only when the plan is Regions; for the other
        // plans they are just filler.
        Plan plan;
        std::size_t rects;
        std::uint64_t area;
        std::optional<std::uint32_t> metadata = std::nullopt;  // default: what the rects take
        std::uint32_t move_code = hr::kOk;
        std::uint32_t dirty_code = hr::kOk;
        std::uint32_t move_extra = 0;
    };
    // There are 200 entries, more than the 128 that are allowed, but all are equal. The case
    // passes only if repeats are dropped before the count and the area are taken: one rectangle,
    // 100 pixels.
    std::vector<Rect> repeated(200, Rect{5, 5, 15, 15});
    std::vector<Case> cases = {
        {"pointer only", {}, {}, Plan::Nothing, 0, 0, 0u},
        {"one dirty", {}, {{0, 0, 10, 10}}, Plan::Regions, 1, 100},
        {"move then dirty", {{MoveRect{50, 50, {0, 0, 20, 10}}}}, {{100, 50, 110, 60}}, Plan::Regions, 2, 300},
        {"repeats count once", {}, repeated, Plan::Regions, 1, 100},
        {"just under half", {}, {{0, 0, 100, 99}}, Plan::Regions, 1, 9900},
        {"exactly half", {}, {{0, 0, 100, 100}}, Plan::Full, 0, 0},
        {"halves adding up", {}, {{0, 0, 100, 50}, {100, 0, 200, 50}}, Plan::Full, 0, 0},
        {"128 distinct", {}, distinct_tiles(128), Plan::Regions, 128, 512},
        {"129 distinct", {}, distinct_tiles(129), Plan::Full, 0, 0},
        {"right beyond the frame", {}, {{190, 0, 201, 10}}, Plan::Full, 0, 0},
        {"bottom beyond the frame", {}, {{0, 90, 10, 101}}, Plan::Full, 0, 0},
        {"negative left", {}, {{-1, 0, 10, 10}}, Plan::Full, 0, 0},
        {"empty rect", {}, {{10, 10, 10, 20}}, Plan::Full, 0, 0},
        {"invalid move destination", {{MoveRect{0, 0, {0, 0, 0, 0}}}}, {}, Plan::Full, 0, 0},
        {"metadata too large", {}, {{0, 0, 1, 1}}, Plan::Full, 0, 0, 0x100001u},
        {"metadata at the limit", {}, {{0, 0, 1, 1}}, Plan::Regions, 1, 1, 0x100000u},
        {"move rects fail", {}, {{0, 0, 1, 1}}, Plan::Full, 0, 0, std::nullopt, 0x887A0001u},
        {"dirty rects fail", {}, {{0, 0, 1, 1}}, Plan::Full, 0, 0, std::nullopt, hr::kOk, 0x887A0001u},
        {"move size not a multiple", {{MoveRect{0, 0, {0, 0, 1, 1}}}}, {}, Plan::Full, 0, 0, 64u, hr::kOk,
         hr::kOk, 4},
        {"metadata without rects", {}, {}, Plan::Nothing, 0, 0, 32u},
    };
    // One planner serves all cases in turn, so rectangles left over from one case would show up as
    // a wrong count or area in a later one.
    DirtyPlanner planner;
    for (const auto& c : cases) {
        FakeRegions regions;
        regions.moves = c.moves;
        regions.dirty = c.dirty;
        regions.move_code = c.move_code;
        regions.dirty_code = c.dirty_code;
        regions.move_reported_extra = c.move_extra;
        // Where a case sets no metadata size, the true size of its rectangles is used. The cases
        // around 0x100000 set it by hand: that size is still accepted, one byte more forces a full
        // copy.
        auto outcome = planner.plan(W, H, c.metadata.value_or(regions.metadata()), regions);
        EXPECT_EQ(outcome.plan, c.plan) << c.name;
        if (outcome.plan == Plan::Regions) {
            EXPECT_EQ(planner.copy_list().size(), c.rects) << c.name;
            EXPECT_EQ(outcome.area, c.area) << c.name;
        }
    }
}

// The destination of the move comes first, then the dirty rectangles in the order given. The
// second dirty rectangle equals the move destination and is dropped, so three remain of four and
// its 100 pixels are counted once.
TEST(DirtyPlanner, WalksMovesBeforeDirtyRectsAndKeepsTheirOrder) {
    FakeRegions regions;
    regions.moves = {MoveRect{0, 0, {30, 30, 40, 40}}};
    regions.dirty = {{0, 0, 5, 5}, {30, 30, 40, 40}, {10, 0, 12, 2}};
    DirtyPlanner planner;
    auto outcome = planner.plan(100, 100, regions.metadata(), regions);
    ASSERT_EQ(outcome.plan, DirtyPlanner::Plan::Regions);
    std::vector<Rect> expected = {{30, 30, 40, 40}, {0, 0, 5, 5}, {10, 0, 12, 2}};
    EXPECT_EQ(planner.copy_list(), expected);
    EXPECT_EQ(outcome.area, 100u + 25u + 4u);
}

// ---- the CPU form of the shader ----

Image flat(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Image img(w, h);
    // Steps by four bytes, one pixel at a time, in the order blue, green, red, alpha.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = b;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = r;
        img.pixels[i + 3] = 255;
    }
    return img;
}

// The generator is fully specified by the C++ standard, so a seed gives the same bytes on every
// platform and a failure can be repeated. Alpha is overwritten with 255 afterwards, which makes
// the picture opaque like those of flat.
Image noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
    Image img(w, h);
    std::mt19937 rng(seed);
    for (auto& p : img.pixels) p = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// The ratio of source to target must be above 1.0001 and at most 2 on both axes. For example 3841
// / 1920 is about 2.0005 and is refused, and 3840x1080 to 1920x1080 is refused because its
// vertical ratio is 1.
TEST(CpuScaler, ChoosesTheAreaFilterOnlyForDownscalesUpToTwo) {
    struct Case {
        std::uint32_t sw, sh, tw, th;
        bool area;
    } cases[] = {
        {1920, 1080, 1920, 1080, false},  // 1:1
        {1280, 720, 1920, 1080, false},   // upscale
        {3840, 2160, 1920, 1080, true},   // exactly 2
        {3840, 2160, 2560, 1440, true},   // 1.5
        {3841, 2161, 1920, 1080, false},  // above 2
        {10001, 10001, 10000, 10000, false},  // 1.0001 is not above 1.0001
        {10002, 10002, 10000, 10000, true},
        {3840, 1080, 1920, 1080, false},  // in range on one axis only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uses_area_filter(c.sw, c.sh, c.tw, c.th), c.area) << c.sw << "x" << c.sh << "->" << c.tw << "x" << c.th;
    }
}

// All bytes must match, alpha included. Noise makes neighbouring pixels differ, so even a slight
// shift or blend would show.
TEST(CpuScaler, OneToOneIsExact) {
    Image src = noise(37, 23, 1);
    Image dst(37, 23);
    scale_image(src.view(), dst);
    EXPECT_EQ(dst.pixels, src.pixels);
}

TEST(CpuScaler, AreaFilterAtOneAndAHalfWeighsTheSpanExactly) {
    // Target pixel 0 covers source 0..1.5: texel 0 weighs 2/3, texel 1 1/3.
    Image src(3, 1);
    const std::uint8_t grey[3] = {0, 150, 255};
    for (int x = 0; x < 3; ++x) {
        auto* p = src.at(x, 0);
        p[0] = p[1] = p[2] = grey[x];
        p[3] = 255;
    }
    // Height 1.5 too, so the vertical axis is in range as well.
    Image tall(3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) std::copy(src.at(x, 0), src.at(x, 0) + 4, tall.at(x, y));
    }
    // Three pixels onto two is a ratio of 1.5 on both axes, which selects the area filter.
    Image dst(2, 2);
    scale_image(tall.view(), dst);
    // Grey stays grey through the fringe step; 0 * 2/3 + 150 * 1/3 = 50.
    EXPECT_NEAR(dst.at(0, 0)[0], 50, 1);
    // Blue and red start out equal and must stay exactly equal, while the grey level itself may be
    // off by one through rounding.
    EXPECT_EQ(dst.at(0, 0)[0], dst.at(0, 0)[2]);
    // Pixel 1 covers 1.5..3: texel 1 weighs 1/3, texel 2 2/3: 220.
    EXPECT_NEAR(dst.at(1, 0)[1], 220, 1);
}

// The sizes take both filters: 60x40 to 40x26 and to 30x20 use the area filter, while the same
// size, 25x16 (ratios 2.4 and 2.5) and the upscale do not. Weights that do not add up to one would
// brighten or darken a flat picture. Colours are listed blue first, so the last one is pure blue.
TEST(CpuScaler, FlatColoursKeepTheirColourAtEveryScale) {
    struct Case {
        std::uint32_t sw, sh, tw, th;
    } cases[] = {{60, 40, 60, 40}, {60, 40, 40, 26}, {60, 40, 30, 20}, {60, 40, 25, 16}, {60, 40, 90, 61}};
    for (const auto& c : cases) {
        for (auto colour : {std::array<std::uint8_t, 3>{128, 128, 128}, {20, 200, 90}, {255, 0, 0}}) {
            Image src = flat(c.sw, c.sh, colour[0], colour[1], colour[2]);
            Image dst(c.tw, c.th);
            scale_image(src.view(), dst);
            for (std::size_t i = 0; i < dst.pixels.size(); i += 4) {
                ASSERT_NEAR(dst.pixels[i], colour[0], 1);
                ASSERT_NEAR(dst.pixels[i + 1], colour[1], 1);
                ASSERT_NEAR(dst.pixels[i + 2], colour[2], 1);
                ASSERT_EQ(dst.pixels[i + 3], 255);
            }
        }
    }
}

TEST(CpuScaler, FringeStepLeavesSaturatedNeighbourhoodsAlone) {
    // Sub-pixel text on grey: alternating warm and cool columns whose
    // neighbourhood is nearly neutral lose part of their chroma; a
    // saturated red area (saturation far above 0.18) keeps its colour.
    Image stripes(30, 30);
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 30; ++x) {
            auto* p = stripes.at(x, y);
            bool warm = (x % 2) == 0;
            // Warm columns have a luminance of about 132.8 and cool ones about 127.2, so their
            // mean is 130. At ratio 1.5 a target pixel takes two thirds of one kind and one third
            // of the other, which gives about 130.9 or 129.1, inside the tolerance of 2 below.
            p[0] = warm ? 110 : 150;
            p[1] = 130;
            p[2] = warm ? 150 : 110;
            p[3] = 255;
        }
    }
    Image plain(20, 20);
    scale_image(stripes.view(), plain);
    // The fringe step keeps luminance: every pixel stays near grey 130.
    for (std::uint32_t x = 0; x < 20; ++x) {
        const auto* p = plain.at(x, 10);
        EXPECT_NEAR(0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2], 130.0, 2.0) << x;
        EXPECT_LT(std::abs(int(p[2]) - int(p[0])), 40) << x;  // chroma reduced, never grown
    }

    // Blue and green are 0 and red is 255. The three checks are exact, so even a small pull
    // towards grey would fail them.
    Image saturated = flat(30, 30, 0, 0, 255);
    Image out(20, 20);
    scale_image(saturated.view(), out);
    EXPECT_EQ(out.at(7, 7)[2], 255);
    EXPECT_EQ(out.at(7, 7)[1], 0);
    EXPECT_EQ(out.at(7, 7)[0], 0);
}

TEST(ScalingShader, ShipsItsEntryPointsAndRegistersInTheSubsetTheCompilersAccept) {
    // The code without its comments.
    std::string text;
    std::string_view source = scaling_shader_source();
    // Each line is cut at its first double slash; without one, find gives npos and substr keeps
    // the whole line. A name that stands only in a comment therefore does not count as present,
    // and a banned word in a comment does no harm.
    for (std::size_t i = 0; i < source.size();) {
        std::size_t end = source.find('\n', i);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(i, end - i);
        text.append(line.substr(0, line.find("//")));
        text += '\n';
        i = end + 1;
    }
    for (const char* needle : {"vertex_main", "pixel_main", "register(b0)", "register(t0)", "register(s0)",
                               "source_size", "target_size", "ScaleParameters", "VertexOutput", "TEXCOORD0",
                               "SV_POSITION"}) {
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    }
    // These are plain text searches, so a banned word also counts as part of a longer name.
    for (const char* banned : {"?", "smoothstep", "sqrt", "SampleLevel", "[unroll]"}) {
        EXPECT_EQ(text.find(banned), std::string::npos) << banned;
    }
}

// The first case breaks all the rules at once and must report the window, which shows that the
// window is checked first. A source rectangle counts as empty when an edge pair is equal or
// reversed, as in left 5 and right 4. The window value 1 is no real handle, which does no harm
// because the Windows worker returns at the input check before it uses the window.
TEST(GpuRendererInputs, AreCheckedInOrder) {
    std::atomic<bool> stop{false};
    struct Case {
        std::uintptr_t window;
        std::uint32_t w, h;
        Rect source;
        const char* text;
    } cases[] = {
        {0, 0, 0, {}, "GPU renderer target HWND is null"},
        {1, 0, 10, {0, 0, 10, 10}, "GPU renderer target dimensions must be non-zero"},
        {1, 10, 0, {0, 0, 10, 10}, "GPU renderer target dimensions must be non-zero"},
        {1, 10, 10, {0, 0, 0, 10}, "GPU renderer source rectangle is empty"},
        {1, 10, 10, {5, 5, 4, 10}, "GPU renderer source rectangle is empty"},
        {1, 10, 10, {0, 10, 10, 10}, "GPU renderer source rectangle is empty"},
    };
    for (const auto& c : cases) {
        GpuRendererInputs in;
        in.window = c.window;
        in.target_width = c.w;
        in.target_height = c.h;
        in.source = c.source;
        in.stop = &stop;
        auto result = run_gpu_renderer(in);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.text);
    }
    EXPECT_EQ(no_output_text({-1920, 0, 0, 1080}), "no DXGI output matches source rectangle (-1920, 0)-(0, 1080)");
}

}  // namespace
}  // namespace orvo::gpu_renderer::gpu_renderer_test
