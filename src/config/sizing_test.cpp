/*
 * Runs the size calculation, the ratio fit and the physical measurement against tables of worked
 * results. Small builders at the top assemble displays and requests. Success rows compare the size
 * and scale; some failure rows break two rules at once to pin which check reports first. The fit
 * and the physical size are also called on their own, which helps trace a wrong result to one
 * step.
 */
#include "config/sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvo::config::sizing_test {
namespace {

// Sides are those of the unturned display; the rotation is just stored, and the calculation swaps
// pixels and millimetres itself.
DisplayGeometry dims(std::uint32_t w, std::uint32_t h, double mm_w, double mm_h,
                     Rotation rotation = Rotation::Deg0) {
    return DisplayGeometry{{w, h}, DimensionsMm{mm_w, mm_h}, std::nullopt, rotation};
}

// With no aspect ratio, the pixel ratio decides how the diagonal splits into width and height.
DisplayGeometry diagonal(std::uint32_t w, std::uint32_t h, double mm) {
    return DisplayGeometry{{w, h}, DiagonalMm{mm}, std::nullopt, Rotation::Deg0};
}

SizingRequest request(DisplayGeometry ref, DisplayGeometry tgt,
                      SizingStrategy strategy = SizingStrategy::MatchPhysicalSize,
                      std::uint32_t alignment = 2) {
    return SizingRequest{ref, tgt, strategy, alignment, std::nullopt};
}

// About 597.7 mm wide, or 4.28 pixels per millimetre; on the 1428 mm target this asks for about
// 6115.97 pixels.
const DisplayGeometry kRef1440 = diagonal(2560, 1440, 685.8);
const DisplayGeometry kTarget4k = dims(3840, 2160, 1428, 803);
const DisplayGeometry kTarget4kPortrait = dims(3840, 2160, 1428, 803, Rotation::Deg90);

TEST(Sizing, ReproducesTheWorkedExamples) {
    struct Case {
        const char* name;
        SizingRequest req;
        std::uint32_t width, height, target_width, target_height;
        double scale;
    };
    using S = SizingStrategy;
    // From 6115.97 wanted pixels q is about 1.593: matching rounds up to 6144, quarter steps give
    // 1.5 and whole steps 2. Turned to Deg90, the target is 803 mm wide, so about 3439.2 pixels
    // are wanted and 3456 fits. Alignment 256 needs a 16:9 count divisible by 256, hence 256 x 16
    // = 4096. In the last row the width equals the 32-bit maximum and is still accepted.
    const Case cases[] = {
        {"match", request(kRef1440, kTarget4k), 6144, 3456, 3840, 2160, 1.6},
        {"rounded", request(kRef1440, kTarget4k, S::RoundedScale), 5760, 3240, 3840, 2160, 1.5},
        {"integer", request(kRef1440, kTarget4k, S::IntegerScale), 7680, 4320, 3840, 2160, 2.0},
        {"match deg90", request(kRef1440, kTarget4kPortrait), 3456, 6144, 2160, 3840, 1.6},
        {"rounded deg90", request(kRef1440, kTarget4kPortrait, S::RoundedScale), 3240, 5760, 2160,
         3840, 1.5},
        {"integer deg90", request(kRef1440, kTarget4kPortrait, S::IntegerScale), 4320, 7680, 2160,
         3840, 2.0},
        {"same display", request(dims(1920, 1080, 600, 340), dims(1920, 1080, 600, 340)), 1920,
         1080, 1920, 1080, 1.0},
        {"alignment 256", request(dims(1920, 1080, 600, 340), dims(1920, 1080, 600, 340),
                                  S::MatchPhysicalSize, 256),
         4096, 2304, 1920, 1080, 4096.0 / 1920.0},
        // q = 1.125: q x 4 = 4.5 rounds away from zero to 5, s = 1.25.
        {"rounded half", request(dims(1152, 648, 512, 288), dims(1024, 576, 512, 288), S::RoundedScale),
         1280, 720, 1024, 576, 1.25},
        // q = 0.25: the integer scale rounds to 0 and is raised to 1.
        {"integer below half", request(dims(256, 144, 512, 288), dims(1024, 576, 512, 288),
                                       S::IntegerScale),
         1024, 576, 1024, 576, 1.0},
        // q = 0.0625: the rounded scale is raised to 0.25.
        {"rounded floor", request(dims(64, 36, 512, 288), dims(1024, 576, 512, 288), S::RoundedScale),
         256, 144, 1024, 576, 0.25},
        {"largest width", request(dims(4294967295u, 1, 10, 10), dims(3, 1, 10, 10),
                                  S::MatchPhysicalSize, 1),
         4294967295u, 1431655765u, 3, 1, 1431655765.0},
    };
    for (const Case& c : cases) {
        auto r = calculate_virtual_mode(c.req);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->virtual_width, c.width) << c.name;
        EXPECT_EQ(r->virtual_height, c.height) << c.name;
        EXPECT_EQ(r->target_width, c.target_width) << c.name;
        EXPECT_EQ(r->target_height, c.target_height) << c.name;
        EXPECT_DOUBLE_EQ(r->scale_x, c.scale) << c.name;
        // Width and height scale alike because the fit keeps the exact ratio.
        EXPECT_DOUBLE_EQ(r->scale_y, r->scale_x) << c.name;
    }
}

TEST(Sizing, CopiesThePreferredRefresh) {
    SizingRequest req = request(kRef1440, kTarget4k);
    // The value is only carried to the result and does not affect the size.
    req.preferred_refresh_millihz = 119880;
    auto r = calculate_virtual_mode(req);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->preferred_refresh_millihz, 119880u);
}

TEST(Sizing, ReportsTheFirstFailingCheck) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Takes the request by value, so each row changes its own copy and base stays valid.
    auto with = [](SizingRequest r, auto change) {
        change(r);
        return r;
    };
    struct Case {
        SizingRequest req;
        const char* message;
    };
    const SizingRequest base = request(kRef1440, kTarget4k);
    // Where a row breaks two rules, the message shows which is checked first: alignment before
    // refresh, refresh before pixels. 512 is a power of two but above the limit. In the last row
    // 3:1 allows the odd width 4294967295, but alignment 2 asks for the next count, whose width
    // 4294967298 no longer fits in 32 bits.
    const Case cases[] = {
        {with(base, [](SizingRequest& r) { r.alignment = 3; r.preferred_refresh_millihz = 0; }),
         "alignment must be a power of two between 1 and 256"},
        {with(base, [](SizingRequest& r) { r.alignment = 0; }),
         "alignment must be a power of two between 1 and 256"},
        {with(base, [](SizingRequest& r) { r.alignment = 512; }),
         "alignment must be a power of two between 1 and 256"},
        {with(base, [](SizingRequest& r) { r.preferred_refresh_millihz = 0; r.target.native_pixels = {}; }),
         "preferred refresh must be non-zero when present"},
        {with(base, [](SizingRequest& r) { r.reference.native_pixels.height = 0; }),
         "display pixel dimensions must be non-zero"},
        {with(base, [](SizingRequest& r) { r.target.native_pixels.width = 0; }),
         "display pixel dimensions must be non-zero"},
        // The reference's physical checks come before the target's.
        {with(base, [](SizingRequest& r) {
             r.reference.aspect_ratio = AspectRatio{16, 0};
             r.target.physical = DiagonalMm{9};
         }),
         "aspect ratio dimensions must be non-zero"},
        {with(base, [](SizingRequest& r) { r.target.aspect_ratio = AspectRatio{16, 0}; }),
         "aspect ratio dimensions must be non-zero"},
        {with(base, [](SizingRequest& r) { r.target.physical = DiagonalMm{9}; }),
         "diagonal must be finite and between 10 and 10000 mm"},
        {with(base, [&](SizingRequest& r) { r.reference.physical = DiagonalMm{nan}; }),
         "diagonal must be finite and between 10 and 10000 mm"},
        {with(base, [](SizingRequest& r) { r.target.physical = DimensionsMm{9.99, 803}; }),
         "physical width must be finite and between 10 and 10000 mm"},
        // Rotation exchanges the sides before the range checks.
        {with(base, [](SizingRequest& r) {
             // After the swap the width is 10001 and the height 600, so the error names the width.
             r.target.physical = DimensionsMm{600, 10001};
             r.target.rotation = Rotation::Deg270;
         }),
         "physical width must be finite and between 10 and 10000 mm"},
        {with(base, [&](SizingRequest& r) { r.target.physical = DimensionsMm{600, nan}; }),
         "physical height must be finite and between 10 and 10000 mm"},
        // Wanted 0.01 px: the first fit fails even though the strategy
        // would replace the width.
        {request(dims(1, 1, 10000, 10000), dims(100, 100, 100, 100), SizingStrategy::IntegerScale),
         "calculated dimension is outside the supported range"},
        {request(dims(4294967295u, 1, 10, 10), dims(3, 1, 10, 10)), "calculated dimension overflowed"},
    };
    for (const Case& c : cases) {
        auto r = calculate_virtual_mode(c.req);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(Sizing, FitKeepsTheRatioAndRoundsUp) {
    struct Case {
        double wanted;
        std::uint32_t w, h, alignment;
        std::uint32_t out_w, out_h;  // 0: fails
    };
    // 6115.97 needs 383 steps of 16:9, and 384 for even sides. At exactly 16 one step is enough,
    // giving 16 x 9; alignment 2 rejects the odd 9 and takes two steps, 32 x 18. 4294967296 is one
    // above the largest accepted width.
    const Case cases[] = {
        {6115.97, 3840, 2160, 2, 6144, 3456},
        {16.0, 16, 9, 1, 16, 9},
        {16.0, 16, 9, 2, 32, 18},
        {0.999, 16, 9, 1, 0, 0},
        {std::numeric_limits<double>::infinity(), 16, 9, 1, 0, 0},
        {4294967296.0, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        auto r = fit_virtual_dimensions(c.wanted, c.w, c.h, c.alignment);
        // A failing row checks the refusal alone, not its message.
        if (c.out_w == 0) {
            EXPECT_FALSE(r.ok()) << c.wanted;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.wanted << " " << r.error().message();
        EXPECT_EQ(r->width, c.out_w) << c.wanted;
        EXPECT_EQ(r->height, c.out_h) << c.wanted;
    }
}

TEST(Sizing, DiagonalSplitsByTheAspectRatio) {
    DisplayGeometry g = diagonal(1920, 1200, 685.8);
    // The pixels are 16:10, so a 16:9 split shows that the given ratio takes precedence.
    g.aspect_ratio = AspectRatio{16, 9};
    auto mm = physical_size_mm(g);
    ASSERT_TRUE(mm.ok());
    EXPECT_DOUBLE_EQ(mm->width_mm, 16 * 685.8 / std::hypot(16.0, 9.0));
    EXPECT_DOUBLE_EQ(mm->height_mm, 685.8 * 9 / std::hypot(16.0, 9.0));
    // The same display turned must give the two sides exchanged.
    g.rotation = Rotation::Deg90;
    auto turned = physical_size_mm(g);
    ASSERT_TRUE(turned.ok());
    EXPECT_DOUBLE_EQ(turned->width_mm, mm->height_mm);
    // debug() wraps the message in the type name and quotes, and escapes the quotes inside it.
    EXPECT_EQ(GeometryError("x \"y\"").debug(), "GeometryError(\"x \\\"y\\\"\")");
}

}  // namespace
}  // namespace orvo::config::sizing_test
