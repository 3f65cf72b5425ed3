// The geometry between a mirror window and its virtual monitor, and the
// mouse events the capture injects. Plain integer functions.
#pragma once

#include <cstdint>
#include <optional>

#include "common/geometry.h"
#include "input/input_capture.h"

namespace orvo::input {

// Target (the mirror's area) and source (the virtual display), each as
// origin and size; sizes are at least 1 and below 2^31.
struct Transform {
    std::int32_t target_x = 0, target_y = 0, target_width = 1, target_height = 1;
    std::int32_t source_x = 0, source_y = 0, source_width = 1, source_height = 1;
};

// A rectangle's horizontal or vertical extent, limited to 2^31 - 1.
std::int32_t limited_extent(std::int32_t start, std::int32_t end);

// The mirror-relative transform of a mirror over `target` showing `source`.
Transform mirror_transform(const Rect& target, const Rect& source);

// A point of the target onto the source: the first and last column and row
// meet the source's first and last, linear and truncating in between.
// Nothing for a point outside the target.
std::optional<Point> map_point_to_source(const Transform& transform, std::int32_t x,
                                         std::int32_t y);

// Relative motion of the virtual cursor: saturating, then held inside the
// target's extent.
Point apply_motion(Point cursor, std::int32_t delta_x, std::int32_t delta_y,
                   const Rect& target);

// The virtual screen (SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN,
// SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN).
struct VirtualScreen {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Normalised 0..65535 coordinates for MOUSEEVENTF_ABSOLUTE |
// MOUSEEVENTF_VIRTUALDESK. Chosen so that the system's own mapping back,
// floor(a * width / 65536), lands on exactly the intended pixel.
Point absolute_coordinates(Point point, const VirtualScreen& screen);

// Mouse event flags and messages.
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseXDown = 0x0080;
inline constexpr std::uint32_t kMouseXUp = 0x0100;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHWheel = 0x1000;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;
inline constexpr std::uint32_t kMouseAbsoluteDesk = kMouseAbsolute | kMouseVirtualDesk;

inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmMButtonDown = 0x0207;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmMouseWheel = 0x020A;
inline constexpr std::uint32_t kWmXButtonDown = 0x020B;
inline constexpr std::uint32_t kWmXButtonUp = 0x020C;
inline constexpr std::uint32_t kWmMouseHWheel = 0x020E;

// Held-button bits.
inline constexpr std::uint8_t kButtonLeft = 1;
inline constexpr std::uint8_t kButtonRight = 2;
inline constexpr std::uint8_t kButtonMiddle = 4;
inline constexpr std::uint8_t kButtonX1 = 8;
inline constexpr std::uint8_t kButtonX2 = 16;

// One event to inject again for a hooked mouse message.
struct InjectedButtonEvent {
    std::uint32_t flags = 0;       // includes kMouseAbsoluteDesk
    std::uint32_t mouse_data = 0;
    std::uint8_t press = 0;        // button bit added once accepted
    std::uint8_t release = 0;      // button bit removed once accepted
    friend bool operator==(const InjectedButtonEvent&, const InjectedButtonEvent&) = default;
};

// The re-injection of a hooked button or wheel message (`hook_mouse_data`
// as the hook reports it); nothing for other messages.
std::optional<InjectedButtonEvent> event_for_hook_message(std::uint32_t message,
                                                          std::uint32_t hook_mouse_data);

// The release events for a held-button mask, in the order left, right,
// middle, first X, second X. Returns how many were written (at most 5).
int release_events(std::uint8_t held, InjectedButtonEvent (&out)[5]);

}  // namespace orvo::input
