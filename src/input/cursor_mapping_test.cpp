/*
 * Checks the cursor geometry and the mouse event tables against values worked out by hand. Most
 * tests walk a table of cases and print the failing input, so a broken row can be found from the
 * message. The rows concentrate on the edges: first and last pixels, points just outside,
 * degenerate sizes and coordinates at the 32-bit limits. One test instead goes through every pixel
 * of several screen widths and applies the system's mapping back to prove the round trip.
 */
#include "input/cursor_mapping.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace orvo::input::cursor_mapping_test {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// The extreme coordinates, used to show that sums and differences saturate or are rejected instead
// of wrapping.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A 1920x1080 mirror showing a 3840x2160 virtual display right of it.
const Transform kMirror = mirror_transform(Rect{0, 0, 1920, 1080}, Rect{1920, 0, 5760, 2160});

TEST(CursorMapping, MapsMirrorPointsOntoTheVirtualDisplay) {
    struct Case {
        Transform transform;
        std::int32_t x, y;
        std::optional<Point> expected;
    };
    // A target one pixel wide has only column 0, which meets the source's first column, 300. Its
    // last row, 49, still reaches the source's last, 40 + 99 = 139.
    const Transform narrow{0, 0, 1, 50, 300, 40, 100, 100};
    // With a single source pixel, every target point falls on the source origin.
    const Transform one_pixel_source{0, 0, 800, 600, -7, -9, 1, 1};
    // A target origin other than zero is subtracted first: x = 89 is offset 99, the last column,
    // and meets source column 199.
    const Transform offset{-10, 5, 100, 100, 0, 0, 200, 200};
    // The source starts five pixels below the upper limit, so adding offset 99 on x has to stop at
    // kMax.
    const Transform near_limit{0, 0, 100, 100, kMax - 5, kMin + 5, 100, 100};
    const Case cases[] = {
        {kMirror, 0, 0, Point{1920, 0}},
        {kMirror, 1919, 1079, Point{5759, 2159}},
        {kMirror, 959, 539, Point{3838, 1078}},
        {kMirror, -1, 0, std::nullopt},
        {kMirror, 0, -1, std::nullopt},
        {kMirror, 1920, 0, std::nullopt},
        {kMirror, 0, 1080, std::nullopt},
        {narrow, 0, 49, Point{300, 139}},
        {narrow, 1, 0, std::nullopt},
        {one_pixel_source, 799, 599, Point{-7, -9}},
        {offset, -10, 5, Point{0, 0}},
        {offset, 89, 104, Point{199, 199}},
        {offset, kMax, 5, std::nullopt},   // x - target x overflows
        {Transform{10, 0, 100, 100, 0, 0, 100, 100}, kMin, 0, std::nullopt},
        {near_limit, 99, 0, Point{kMax, kMin + 5}},  // saturates instead of wrapping
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_point_to_source(c.transform, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(CursorMapping, TransformExtentsAreLimited) {
    // The target's width and the source's height both span 2^32 - 1 and are cut to kMax, while the
    // other two extents stay exact at 10 and 200.
    const Transform t = mirror_transform(Rect{kMin, -5, kMax, 5}, Rect{-100, kMin, 100, kMax});
    EXPECT_EQ(t.target_width, kMax);
    EXPECT_EQ(t.target_height, 10);
    EXPECT_EQ(t.source_x, -100);
    EXPECT_EQ(t.source_y, kMin);
    EXPECT_EQ(t.source_width, 200);
    EXPECT_EQ(t.source_height, kMax);
    // The last column and row meet the source's last ones.
    EXPECT_EQ(map_point_to_source(t, kMax - 1, 9), (Point{99, kMin + kMax - 1}));
}

TEST(CursorMapping, MotionStopsAtTheMirrorEdges) {
    struct Case {
        Point cursor;
        std::int32_t dx, dy;
        Rect target;
        Point expected;
    };
    // The mirror lies away from the desktop's origin, yet the expected points run from {0, 0} to
    // {99, 49}, which shows that its position plays no part in the motion.
    const Rect mirror{100, 200, 200, 250};  // 100 x 50
    const Case cases[] = {
        {{10, 10}, 5, -3, mirror, {15, 7}},
        {{10, 10}, -50, -50, mirror, {0, 0}},
        {{10, 10}, 1000, 1000, mirror, {99, 49}},
        {{99, 49}, kMax, kMax, mirror, {99, 49}},  // no wrap-around
        {{0, 0}, kMin, kMin, mirror, {0, 0}},
        {{0, 0}, 7, 7, Rect{5, 5, 5, 4}, {0, 0}},  // empty extents count as 1
        {{5, 5}, 1, 1, Rect{kMin, kMin, kMax, kMax}, {6, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_motion(c.cursor, c.dx, c.dy, c.target), c.expected) << c.dx << "," << c.dy;
    }
}

TEST(CursorMapping, AbsoluteCoordinates) {
    struct Case {
        Point point;
        VirtualScreen screen;
        Point expected;
    };
    // The width matches a 1920 pixel screen with a 3840 pixel display to its right, so x = 1920 is
    // the first column of that display.
    const VirtualScreen wide{0, 0, 5760, 2160};
    const Case cases[] = {
        {{1920, 0}, wide, {21846, 0}},
        {{5759, 2159}, wide, {65525, 65506}},
        {{3838, 1078}, wide, {43668, 32708}},
        {{50, 50}, VirtualScreen{100, 100, 1920, 1080}, {0, 0}},  // origin right of the point
        {{6000, 9000}, wide, {65535, 65535}},                     // beyond the screen
        {{kMin, kMax}, wide, {0, 65535}},
        {{0, 0}, VirtualScreen{-1920, -100, 3840, 1180}, {32768, 5554}},
        {{3, 3}, VirtualScreen{0, 0, 0, -5}, {65535, 65535}},     // degenerate sizes count as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(absolute_coordinates(c.point, c.screen), c.expected) << c.point.x << "," << c.point.y;
    }
}

// The system maps a normalised coordinate back as floor(a * size / 65536);
// every pixel must come back as itself.
TEST(CursorMapping, AbsoluteCoordinatesLandOnEveryPixel) {
    for (const std::int32_t width : {1920, 2560, 3840, 7680}) {
        // The second origin puts half of the screen at negative coordinates, as with a monitor to
        // the left of the primary one.
        for (const std::int32_t origin : {0, -width / 2}) {
            const VirtualScreen screen{origin, origin, width, width};
            int wrong = 0;
            // Mismatches are counted and checked once per screen, so a fault gives one message
            // rather than thousands. For width 1920, pixel 1 gives 35, and 35 * 1920 / 65536
            // truncates back to 1.
            for (std::int32_t pixel = 0; pixel < width; ++pixel) {
                const Point a = absolute_coordinates(Point{origin + pixel, origin + pixel}, screen);
                const std::int64_t back = static_cast<std::int64_t>(a.x) * width / 65536;
                // Both axes get the same origin, size and pixel, so y has to equal x and only x
                // needs mapping back.
                if (back != pixel || a.y != a.x) ++wrong;
            }
            EXPECT_EQ(wrong, 0) << "width " << width << " origin " << origin;
        }
    }
}

TEST(CursorMapping, HookMessagesAreInjectedAgain) {
    struct Case {
        std::uint32_t message;
        std::uint32_t hook_data;
        std::optional<InjectedButtonEvent> expected;
    };
    // The flags are written as numbers, which checks the values of the constants as well as the
    // choice of event. 0xC000 is the absolute and virtual desk pair, so 0xC002 is that pair plus
    // left down. An X button number of 3 expects an event without a button bit.
    const Case cases[] = {
        {kWmLButtonDown, 0, InjectedButtonEvent{0xC002, 0, kButtonLeft, 0}},
        {kWmLButtonUp, 0, InjectedButtonEvent{0xC004, 0, 0, kButtonLeft}},
        {kWmRButtonDown, 0, InjectedButtonEvent{0xC008, 0, kButtonRight, 0}},
        {kWmRButtonUp, 0, InjectedButtonEvent{0xC010, 0, 0, kButtonRight}},
        {kWmMButtonDown, 0, InjectedButtonEvent{0xC020, 0, kButtonMiddle, 0}},
        {kWmMButtonUp, 0, InjectedButtonEvent{0xC040, 0, 0, kButtonMiddle}},
        {kWmXButtonDown, 0x00010000, InjectedButtonEvent{0xC080, 1, kButtonX1, 0}},
        {kWmXButtonUp, 0x00020000, InjectedButtonEvent{0xC100, 2, 0, kButtonX2}},
        {kWmXButtonDown, 0x00030000, InjectedButtonEvent{0xC080, 3, 0, 0}},
        {kWmMouseWheel, 0x00780000, InjectedButtonEvent{0xC800, 120, 0, 0}},
        {kWmMouseWheel, 0xFF880000, InjectedButtonEvent{0xC800, 0xFFFFFF88u, 0, 0}},  // toward the user
        {kWmMouseHWheel, 0xFFF00000, InjectedButtonEvent{0xD000, 0xFFFFFFF0u, 0, 0}},
        {kWmMouseMove, 0, std::nullopt},
        {0x0203 /* WM_LBUTTONDBLCLK */, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event_for_hook_message(c.message, c.hook_data), c.expected) << std::hex << c.message;
    }
}

TEST(CursorMapping, HeldButtonsAreReleasedInOrder) {
    InjectedButtonEvent out[5];
    // 0x1F holds all five button bits. The count is asserted first, because the entries compared
    // below are only written when all five are released.
    ASSERT_EQ(release_events(0x1F, out), 5);
    const std::uint32_t flags[5] = {0xC004, 0xC010, 0xC040, 0xC100, 0xC100};
    // Both X releases carry the same flag, so only the data, 1 or 2, tells them apart.
    const std::uint32_t data[5] = {0, 0, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].flags, flags[i]);
        EXPECT_EQ(out[i].mouse_data, data[i]);
    }
    // The order follows the function's own table and not the order in which the mask is written,
    // so the right button comes out before the second X button.
    ASSERT_EQ(release_events(kButtonX2 | kButtonRight, out), 2);
    EXPECT_EQ(out[0].flags, 0xC010u);
    EXPECT_EQ(out[1].mouse_data, 2u);
    EXPECT_EQ(release_events(0, out), 0);
}

}  // namespace
}  // namespace orvo::input::cursor_mapping_test
