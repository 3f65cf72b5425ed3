// Mouse capture for mirror windows: a click into a mirror window confines the
// system cursor to the virtual monitor, raw mouse motion drives a virtual
// cursor across the mirror's area, and moves, buttons and wheels are injected
// at the matching point of the virtual monitor. The keyboard is never
// redirected; a keyboard hook only watches for the release keys (F8, Print
// Screen, Win+Shift+S).
//
// How a renderer thread uses it (everything on that one thread, which owns
// the mirror window and must keep pumping messages: the low-level hooks run
// inside its message retrieval):
//
//   after CreateWindowExW + ShowWindow:
//       auto installed = install_input_hooks(window, target, source, module);
//       on error: destroy the window and end with installed.error() unchanged
//   in the window procedure, first of all:
//       if (auto r = handle_mirror_input_message(msg, lparam)) return *r;
//   in every loop pass, once the queue is drained, before waiting:
//       flush_pending_cursor_move();
//   on the stop path, before blocking on the draw worker:
//       release_capture();      // the hooks stay until teardown
//   in teardown, before DestroyWindow:
//       remove_input_hooks();
//
// Nothing here needs <windows.h>: handles are passed as their integer values
// (reinterpret_cast<std::uintptr_t>(hwnd)), messages as their numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/geometry.h"
#include "common/result.h"
#include "input/input_platform.h"

namespace orvo::input {

// Private message posted to a mirror window to end its capture; wParam 0,
// lParam one of the reasons below.
inline constexpr std::uint32_t kReleaseMessage = 0x8001;  // WM_APP + 1

enum ReleaseReason : std::intptr_t {
    kReleaseAsked = 0,            // release key, or another mirror took over
    kReleaseInjectionRejected = 1,
    kReleaseForeignInjection = 2,
    kReleaseAbsoluteInput = 3,
};

// The fixed upper half of the tag in every injected event's extra
// information; one value for every process and capture of the program.
inline constexpr std::uint32_t kInjectedTagConstant = 0x4F52564Fu;  // "ORVO"

// Installs the low-level mouse and keyboard hooks (for all threads of the
// desktop) on the calling thread and sets up its capture state for `window`,
// which covers `target` (the physical display) and shows `source` (the
// virtual display). Errors: "invalid rectangle extent {}..{}",
// "BCryptGenRandom failed: 0x{:08x}", "SetWindowsHookExW(mouse) failed: {}",
// "SetWindowsHookExW(keyboard) failed: {}"; no hook stays installed then.
Result<void, std::string> install_input_hooks(WindowHandle window, const Rect& target,
                                              const Rect& source, ModuleHandle module);

// The window procedure's first step. WM_INPUT, the release message and
// WM_LBUTTONDOWN are always handled (the result is 0, to be returned at
// once); any other message gives nothing and goes on to the window's own
// handling. Never throws.
std::optional<std::intptr_t> handle_mirror_input_message(std::uint32_t message,
                                                         std::intptr_t lparam) noexcept;

// Injects the virtual cursor's pending move, if any (all motion of one loop
// pass becomes one move). Never throws.
void flush_pending_cursor_move() noexcept;

// Ends this thread's capture, if any: held buttons are released on the
// virtual monitor, the clip and raw input registration are undone, and the
// cursor is put over the mirror at the matching spot. The hooks stay.
void release_capture() noexcept;

// release_capture, then drops this thread's capture state and unhooks both
// hooks. Safe to call when nothing is installed.
void remove_input_hooks() noexcept;

// Process-wide: ends `window`'s ownership of the capture (raw input
// registration removed, saved clip restored). True when it was the owner.
bool release_capture_ownership(WindowHandle window) noexcept;

// RegisterRawInputDevices for the generic mouse with `flags` on `target`
// (0 for none). Error: "RegisterRawInputDevices(mouse) failed: {}".
Result<void, std::string> register_raw_mouse(WindowHandle target, std::uint32_t flags);

// One INPUT_MOUSE event at the absolute coordinates of `point` (computed
// from the virtual screen at the moment), carrying `tag` as its extra
// information; a success when SendInput accepted it.
Status inject_mouse_event(Point point, std::uint32_t flags, std::uint32_t data, std::uint64_t tag);

// The current capture owner (0 when no mirror window captures).
WindowHandle capture_owner() noexcept;

// True when this thread's mirror window holds the capture.
bool is_capturing() noexcept;

}  // namespace orvo::input
