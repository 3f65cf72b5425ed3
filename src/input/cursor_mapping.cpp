/*
 * Converts points between a mirror window, the display it shows and the system's normalised mouse
 * coordinates, and turns hooked mouse messages into events to inject. A Transform built from two
 * rectangles drives the point mapping, while relative motion works on the target rectangle
 * directly. Sums, differences and products are formed in 64 bits and then narrowed, mostly by
 * clamping, so that extreme coordinates stop at a limit instead of wrapping. The button functions
 * exchange bits: each event names the bit it presses or releases, and the release list is chosen
 * by the same bits. No state is kept between calls.
 */
#include "input/cursor_mapping.h"

#include <algorithm>
#include <limits>

namespace orvo::input {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

// One axis of the point mapping; the offset is already inside the target.
std::int64_t map_axis(std::int64_t offset, std::int32_t target_size, std::int32_t source_size) {
    // Using the last index, size - 1, on both sides makes the end pixels meet. Offset 959 of 1920
    // onto 3840 gives 959 * 3839 / 1919 = 1918, truncated. A target one pixel wide divides by 1
    // and yields 0.
    const std::uint64_t source_last = source_size > 0 ? static_cast<std::uint64_t>(source_size) - 1 : 0;
    const std::uint64_t target_last =
        std::max<std::uint64_t>(target_size > 1 ? static_cast<std::uint64_t>(target_size) - 1 : 1, 1);
    // Both factors are below 2^31, so the product stays below 2^62 and cannot overflow.
    const std::uint64_t scaled = static_cast<std::uint64_t>(offset) * source_last / target_last;
    return static_cast<std::int64_t>(std::min(scaled, source_last));
}

// Inverse of the system's floor(a * size / 65536): the smallest a that lands
// on the offset's pixel, held in 0..65535.
std::int32_t absolute_axis(std::int32_t coordinate, std::int32_t origin, std::int32_t size) {
    const std::int64_t extent = size < 1 ? 1 : size;
    const std::int64_t offset = static_cast<std::int64_t>(coordinate) - origin;
    if (offset <= 0) return 0;
    // Rounds up, because rounding down could land one pixel short. Offset 1920 of 5760 gives
    // 21846, which maps back to 1920, whereas 21845 would map back to 1919.
    const std::int64_t value = (offset * 65536 + extent - 1) / extent;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, 65535));
}

std::int32_t clamp_axis(std::int32_t value, std::int32_t delta, std::int32_t extent) {
    // An extent below 1 counts as 1, which leaves 0 as the only position and keeps the clamp's
    // upper bound from falling below its lower one.
    const std::int64_t limit = extent < 1 ? 1 : extent;
    const std::int64_t moved = static_cast<std::int64_t>(saturate(static_cast<std::int64_t>(value) + delta));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, limit - 1));
}

}  // namespace

std::int32_t limited_extent(std::int32_t start, std::int32_t end) {
    // The subtraction is done in 64 bits, since an edge pair from -2^31 to 2^31 - 1 spans 2^32 -
    // 1, which is then cut to 2^31 - 1.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(end) - start, kInt32Max));
}

Transform mirror_transform(const Rect& target, const Rect& source) {
    Transform t;
    // A zero target origin means that points must be given relative to the mirror's top left
    // corner. The target's position on the desktop is dropped and only its size is used.
    t.target_x = 0;
    t.target_y = 0;
    t.target_width = limited_extent(target.left, target.right);
    t.target_height = limited_extent(target.top, target.bottom);
    t.source_x = source.left;
    t.source_y = source.top;
    t.source_width = limited_extent(source.left, source.right);
    t.source_height = limited_extent(source.top, source.bottom);
    return t;
}

std::optional<Point> map_point_to_source(const Transform& t, std::int32_t x, std::int32_t y) {
    const std::int64_t dx = static_cast<std::int64_t>(x) - t.target_x;
    const std::int64_t dy = static_cast<std::int64_t>(y) - t.target_y;
    if (dx < kInt32Min || dx > kInt32Max || dy < kInt32Min || dy > kInt32Max) return std::nullopt;
    // The far edges are exclusive: in a width of 1920, offset 1919 is mapped and 1920 is rejected.
    // An extent of zero or less rejects every point.
    if (dx < 0 || dy < 0 || dx >= t.target_width || dy >= t.target_height) return std::nullopt;
    const std::int64_t sx = map_axis(dx, t.target_width, t.source_width);
    const std::int64_t sy = map_axis(dy, t.target_height, t.source_height);
    // The source origin plus the offset may pass the 32-bit range for a display near the
    // coordinate limit, so the sum saturates.
    return Point{saturate(t.source_x + sx), saturate(t.source_y + sy)};
}

// The cursor is relative to the target's corner, not to the desktop, so the result lies in 0 to
// extent - 1 on each axis.
Point apply_motion(Point cursor, std::int32_t delta_x, std::int32_t delta_y,
                   const Rect& target) {
    const std::int64_t width = static_cast<std::int64_t>(target.right) - target.left;
    const std::int64_t height = static_cast<std::int64_t>(target.bottom) - target.top;
    return Point{clamp_axis(cursor.x, delta_x, saturate(width)),
                 clamp_axis(cursor.y, delta_y, saturate(height))};
}

Point absolute_coordinates(Point point, const VirtualScreen& screen) {
    return Point{absolute_axis(point.x, screen.x, screen.width),
                 absolute_axis(point.y, screen.y, screen.height)};
}

std::optional<InjectedButtonEvent> event_for_hook_message(std::uint32_t message,
                                                          std::uint32_t hook_mouse_data) {
    // The high word holds the X button's number or the wheel's distance, depending on the message.
    // As a wheel value 0xFF88 is -120 and becomes 0xFFFFFF88.
    const auto high = static_cast<std::uint16_t>(hook_mouse_data >> 16);
    // Wheel deltas travel sign-extended in mouseData.
    const auto wheel = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(high)));
    // A number other than 1 or 2 gives no bit: the X event is still returned with that number as
    // data, but it changes no held button.
    const std::uint8_t x_bit = high == 1 ? kButtonX1 : high == 2 ? kButtonX2 : 0;
    auto event = [](std::uint32_t flag, std::uint32_t data, std::uint8_t press, std::uint8_t release) {
        return InjectedButtonEvent{flag | kMouseAbsoluteDesk, data, press, release};
    };
    switch (message) {
        case kWmLButtonDown: return event(kMouseLeftDown, 0, kButtonLeft, 0);
        case kWmLButtonUp: return event(kMouseLeftUp, 0, 0, kButtonLeft);
        case kWmRButtonDown: return event(kMouseRightDown, 0, kButtonRight, 0);
        case kWmRButtonUp: return event(kMouseRightUp, 0, 0, kButtonRight);
        case kWmMButtonDown: return event(kMouseMiddleDown, 0, kButtonMiddle, 0);
        case kWmMButtonUp: return event(kMouseMiddleUp, 0, 0, kButtonMiddle);
        case kWmXButtonDown: return event(kMouseXDown, high, x_bit, 0);
        case kWmXButtonUp: return event(kMouseXUp, high, 0, x_bit);
        case kWmMouseWheel: return event(kMouseWheel, wheel, 0, 0);
        case kWmMouseHWheel: return event(kMouseHWheel, wheel, 0, 0);
        default: return std::nullopt;
    }
}

int release_events(std::uint8_t held, InjectedButtonEvent (&out)[5]) {
    static constexpr InjectedButtonEvent kOrder[5] = {
        {kMouseLeftUp | kMouseAbsoluteDesk, 0, 0, kButtonLeft},
        {kMouseRightUp | kMouseAbsoluteDesk, 0, 0, kButtonRight},
        {kMouseMiddleUp | kMouseAbsoluteDesk, 0, 0, kButtonMiddle},
        {kMouseXUp | kMouseAbsoluteDesk, 1, 0, kButtonX1},
        {kMouseXUp | kMouseAbsoluteDesk, 2, 0, kButtonX2},
    };
    int count = 0;
    for (const auto& event : kOrder) {
        // Entries past the returned count are left untouched. A mask of 18 writes the right
        // button's release first, then the second X button's, and returns 2.
        if (held & event.release) out[count++] = event;
    }
    return count;
}

}  // namespace orvo::input
