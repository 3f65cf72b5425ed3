// The operating-system calls of the mouse capture, as thin as the calls
// themselves: user32's hooks, cursor clip, raw input, SendInput and metrics.
// The Win32 implementation is the real one; on host the simulated machine's
// input stands in. Each call reports a Status; a failure keeps the thread's
// last-error code as read right after the call (which is cleared before it),
// so the capture can tell a failure that left no code.
#pragma once

#include <cstdint>
#include <optional>

#include "common/geometry.h"
#include "platform/os_error.h"

namespace orvo::input {

// An HWND / HINSTANCE as its integer value; 0 is "none".
using WindowHandle = std::uintptr_t;
using ModuleHandle = std::uintptr_t;

// The virtual screen (SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN,
// SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN).
struct VirtualScreen {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// SendInput's mouse event flags.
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

// The window messages of mouse input.
inline constexpr std::uint32_t kWmInput = 0x00FF;
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmMButtonDown = 0x0207;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmMouseWheel = 0x020A;
inline constexpr std::uint32_t kWmXButtonDown = 0x020B;
inline constexpr std::uint32_t kWmXButtonUp = 0x020C;
inline constexpr std::uint32_t kWmMouseHWheel = 0x020E;

// Held-button bits, as the capture and the simulated system keep them.
inline constexpr std::uint8_t kButtonLeft = 1;
inline constexpr std::uint8_t kButtonRight = 2;
inline constexpr std::uint8_t kButtonMiddle = 4;
inline constexpr std::uint8_t kButtonX1 = 8;
inline constexpr std::uint8_t kButtonX2 = 16;

// RegisterRawInputDevices flags.
inline constexpr std::uint32_t kRidevRemove = 0x00000001;
inline constexpr std::uint32_t kRidevInputSink = 0x00000100;

// What a low-level hook procedure decides about an event.
enum class HookVerdict { pass, swallow };

// MSLLHOOKSTRUCT, in our terms.
struct MouseHookEvent {
    Point point;                   // desktop coordinates
    std::uint32_t mouse_data = 0;  // high word: wheel delta or X button
    std::uint32_t flags = 0;       // kLlmhfInjected, ...
    std::uint64_t extra_info = 0;
};
inline constexpr std::uint32_t kLlmhfInjected = 0x00000001;

// KBDLLHOOKSTRUCT, in our terms.
struct KeyHookEvent {
    std::uint32_t vk = 0;
    std::uint32_t scan = 0;
    std::uint32_t flags = 0;
};

inline constexpr std::uint32_t kWmKeyDown = 0x0100;
inline constexpr std::uint32_t kWmKeyUp = 0x0101;
inline constexpr std::uint32_t kWmSysKeyDown = 0x0104;
inline constexpr std::uint32_t kWmSysKeyUp = 0x0105;
inline constexpr std::uint32_t kVkSnapshot = 0x2C;
inline constexpr std::uint32_t kVkS = 0x53;
inline constexpr std::uint32_t kVkLWin = 0x5B;
inline constexpr std::uint32_t kVkRWin = 0x5C;
inline constexpr std::uint32_t kVkF8 = 0x77;
inline constexpr std::uint32_t kVkLShift = 0xA0;
inline constexpr std::uint32_t kVkRShift = 0xA1;

// The hook procedures the platform calls (on the installing thread).
// `code` as the system passes it; a negative one is passed on at once.
using MouseHookProc = HookVerdict (*)(int code, std::uint32_t message,
                                      const MouseHookEvent& event);
using KeyHookProc = HookVerdict (*)(int code, std::uint32_t message, const KeyHookEvent& event);

// One raw input report read with GetRawInputData (48-byte buffer).
inline constexpr std::uint32_t kRawInputMouseSize = 48;
inline constexpr std::uint32_t kRimTypeMouse = 0;
inline constexpr std::uint16_t kMouseMoveAbsolute = 0x0001;
struct RawInputReport {
    std::uint32_t bytes = 0;  // GetRawInputData's result (0xFFFFFFFF: error)
    std::uint32_t type = 0;
    std::uint16_t mouse_flags = 0;
    std::int32_t last_x = 0;
    std::int32_t last_y = 0;
    std::uint32_t extra_info = 0;  // raw input keeps only the low 32 bits
};

// One INPUT_MOUSE record.
struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;
    std::uint64_t extra_info = 0;
    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

using platform::Status;

class InputPlatform {
public:
    virtual ~InputPlatform() = default;

    // SetWindowsHookExW(WH_MOUSE_LL / WH_KEYBOARD_LL, ..., thread 0): the
    // hook handle in `hook`; a null handle is a failure.
    virtual Status set_mouse_hook(MouseHookProc proc, ModuleHandle module,
                                  std::uintptr_t& hook) = 0;
    virtual Status set_keyboard_hook(KeyHookProc proc, ModuleHandle module,
                                     std::uintptr_t& hook) = 0;
    virtual void unhook(std::uintptr_t hook) = 0;

    // ClipCursor (nullopt: no clip) and GetClipCursor.
    virtual Status clip_cursor(const std::optional<Rect>& rect) = 0;
    virtual Status get_clip_cursor(Rect& rect) = 0;

    // RegisterRawInputDevices: the generic mouse (page 1, usage 2).
    virtual Status register_raw_mouse(WindowHandle target, std::uint32_t flags) = 0;
    // GetRawInputData(handle, RID_INPUT, 48-byte buffer, header size 24).
    virtual RawInputReport read_raw_input(std::intptr_t handle) = 0;

    // SendInput with one record: a success when it inserted the event.
    virtual Status send_input(const MouseInput& input) = 0;
    virtual VirtualScreen virtual_screen() = 0;
    virtual Status post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam) = 0;
    virtual Status set_cursor_pos(std::int32_t x, std::int32_t y) = 0;
    // GetAsyncKeyState reports the key down.
    virtual bool key_down(std::uint32_t vk) = 0;
    // BCryptGenRandom with the system's preferred generator: its NTSTATUS
    // (Status::from_hresult: negative ones fail).
    virtual Status random_bytes(std::uint8_t (&bytes)[8]) = 0;
};

// The capture's hook procedures, as the platform calls them.
HookVerdict low_level_mouse_proc(int code, std::uint32_t message, const MouseHookEvent& event) noexcept;
HookVerdict low_level_keyboard_proc(int code, std::uint32_t message, const KeyHookEvent& event) noexcept;

// The platform the capture uses: the real one in the Windows build, the
// simulated machine's shared input on host, unless a test set another.
InputPlatform& default_input_platform();
// Replaces it for the process (nullptr: back to the default). Only while no
// capture is installed.
void set_input_platform(InputPlatform* platform);

}  // namespace orvo::input
