// The operating-system calls of the mouse capture, as thin as the calls
// themselves: user32's hooks, cursor clip, raw input, SendInput and metrics.
// The Win32 implementation is the real one; on host the simulated machine's
// input stands in. Failures come back with the thread's last-error code as
// read right after the call (which is cleared before it).
#pragma once

#include <cstdint>
#include <optional>

#include "input/cursor_mapping.h"
#include "input/input_capture.h"

namespace orvo::input {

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

// A call's outcome: whether it reported success, and the last-error code.
struct CallResult {
    bool ok = true;
    std::uint32_t code = 0;
};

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

class InputPlatform {
public:
    virtual ~InputPlatform() = default;

    // SetWindowsHookExW(WH_MOUSE_LL / WH_KEYBOARD_LL, ..., thread 0).
    // Returns the hook handle, or 0 with the last-error code.
    virtual std::uintptr_t set_mouse_hook(MouseHookProc proc, ModuleHandle module,
                                          std::uint32_t& code) = 0;
    virtual std::uintptr_t set_keyboard_hook(KeyHookProc proc, ModuleHandle module,
                                             std::uint32_t& code) = 0;
    virtual void unhook(std::uintptr_t hook) = 0;

    // ClipCursor (nullopt: no clip) and GetClipCursor.
    virtual CallResult clip_cursor(const std::optional<Rect>& rect) = 0;
    virtual CallResult get_clip_cursor(Rect& rect) = 0;

    // RegisterRawInputDevices: the generic mouse (page 1, usage 2).
    virtual CallResult register_raw_mouse(WindowHandle target, std::uint32_t flags) = 0;
    // GetRawInputData(handle, RID_INPUT, 48-byte buffer, header size 24).
    virtual RawInputReport read_raw_input(std::intptr_t handle) = 0;

    // SendInput with one record; returns how many events it inserted, and
    // the last-error code when that is not 1.
    virtual std::uint32_t send_input(const MouseInput& input, std::uint32_t& code) = 0;
    virtual VirtualScreen virtual_screen() = 0;
    virtual bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    virtual bool set_cursor_pos(std::int32_t x, std::int32_t y) = 0;
    // GetAsyncKeyState reports the key down.
    virtual bool key_down(std::uint32_t vk) = 0;
    // BCryptGenRandom with the system's preferred generator: the status.
    virtual std::int32_t random_bytes(std::uint8_t (&bytes)[8]) = 0;
};

// The capture's hook procedures, as the platform calls them.
HookVerdict low_level_mouse_proc(int code, std::uint32_t message, const MouseHookEvent& event) noexcept;
HookVerdict low_level_keyboard_proc(int code, std::uint32_t message, const KeyHookEvent& event) noexcept;

// One INPUT_MOUSE event at the absolute coordinates of `point` (computed
// from the virtual screen at the moment), carrying `tag` as its extra
// information; true when SendInput accepted it. `code` gets the last error
// otherwise.
bool inject_mouse_event(Point point, std::uint32_t flags, std::uint32_t data, std::uint64_t tag,
                        std::uint32_t* code = nullptr);

// The platform the capture uses: the real one in the Windows build, the
// simulated machine's shared input on host, unless a test set another.
InputPlatform& default_input_platform();
// Replaces it for the process (nullptr: back to the default). Only while no
// capture is installed.
void set_input_platform(InputPlatform* platform);

}  // namespace orvo::input
