// The capture's seam over user32 and bcrypt.
#include <windows.h>
#include <bcrypt.h>

#include <atomic>

#include "input/input_platform.h"
#include "platform/rect_win32.h"

namespace orvo::input {
namespace {

// One procedure pair for the whole process; every renderer thread's hooks
// reach the capture through them and it picks the thread's own state.
std::atomic<MouseHookProc> g_mouse_proc{nullptr};
std::atomic<KeyHookProc> g_key_proc{nullptr};

// Turns the system's low-level mouse record into a MouseHookEvent and lets the stored procedure
// decide. The record belongs to the system and is valid only during the call, so its fields are
// copied into the event. Negative codes must go straight to the next hook under the hook rules,
// and they do so without the procedure seeing them.
LRESULT CALLBACK mouse_trampoline(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && lparam != 0) {
        const auto* s = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        const MouseHookEvent event{Point{s->pt.x, s->pt.y}, s->mouseData, s->flags,
                                   static_cast<std::uint64_t>(s->dwExtraInfo)};
        // One load serves both the null test and the call. Returning 1 instead of calling the next
        // hook is what stops the event from reaching the rest of the system; with no procedure
        // stored, or another verdict, it travels on.
        if (auto proc = g_mouse_proc.load();
            proc && proc(code, static_cast<std::uint32_t>(wparam), event) == HookVerdict::swallow)
            return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Works as mouse_trampoline does, with its own procedure, so keys and mouse can be captured
// independently. The wparam carries the keyboard message, which tells a press from a release.
LRESULT CALLBACK keyboard_trampoline(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && lparam != 0) {
        const auto* s = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        const KeyHookEvent event{s->vkCode, s->scanCode, s->flags};
        if (auto proc = g_key_proc.load();
            proc && proc(code, static_cast<std::uint32_t>(wparam), event) == HookVerdict::swallow)
            return 1;
    }
    // The first argument is ignored by the system, so the trampoline needs no access to its own
    // hook handle.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

HWND hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// A BOOL result: a failure keeps the last error (cleared before the call).
Status status_of(BOOL ok) { return ok ? Status() : Status::last_error_failure(); }

// Writes the handle on failure too, as 0, which unhook accepts as nothing to do. A caller can
// therefore unhook without checking whether the install worked.
Status hook_status(HHOOK hook, std::uintptr_t& out) {
    out = reinterpret_cast<std::uintptr_t>(hook);
    return hook ? Status() : Status::last_error_failure();
}

class Win32InputPlatform final : public InputPlatform {
public:
    Status set_mouse_hook(MouseHookProc proc, ModuleHandle module, std::uintptr_t& hook) override {
        // Stored before the hook is installed, so the first event delivered already finds its
        // procedure. The slot is process-wide: a later call with another procedure redirects the
        // hooks that are already installed.
        g_mouse_proc.store(proc);
        // Without this, a call that fails without setting an error would be reported with a stale
        // code from some earlier call.
        SetLastError(0);
        return hook_status(SetWindowsHookExW(WH_MOUSE_LL, &mouse_trampoline,
                                             reinterpret_cast<HINSTANCE>(module), 0),
                           hook);
    }
    Status set_keyboard_hook(KeyHookProc proc, ModuleHandle module, std::uintptr_t& hook) override {
        g_key_proc.store(proc);
        SetLastError(0);
        return hook_status(SetWindowsHookExW(WH_KEYBOARD_LL, &keyboard_trampoline,
                                             reinterpret_cast<HINSTANCE>(module), 0),
                           hook);
    }
    void unhook(std::uintptr_t hook) override {
        if (hook != 0) UnhookWindowsHookEx(reinterpret_cast<HHOOK>(hook));
    }
    Status clip_cursor(const std::optional<Rect>& rect) override {
        RECT r{};
        if (rect) r = platform::to_win32_rect(*rect);
        SetLastError(0);
        // No rectangle becomes a null pointer, which frees the cursor. The zeroed RECT is never
        // passed in that case, as it would confine the cursor to an empty area instead.
        return status_of(ClipCursor(rect ? &r : nullptr));
    }
    Status get_clip_cursor(Rect& rect) override {
        RECT r{};
        SetLastError(0);
        const Status status = status_of(GetClipCursor(&r));
        // The caller's rectangle is written only on success and keeps its old value after a
        // failure.
        if (status) rect = platform::from_win32_rect(r);
        return status;
    }
    Status register_raw_mouse(WindowHandle target, std::uint32_t flags) override {
        RAWINPUTDEVICE device{};
        device.usUsagePage = 1;
        device.usUsage = 2;
        device.dwFlags = flags;
        device.hwndTarget = hwnd(target);
        // The size is that of a 64-bit build, with 2 + 2 + 4 bytes followed by an 8-byte handle; a
        // 32-bit build stops here.
        static_assert(sizeof(RAWINPUTDEVICE) == 16);
        SetLastError(0);
        return status_of(RegisterRawInputDevices(&device, 1, sizeof(device)));
    }
    RawInputReport read_raw_input(std::intptr_t handle) override {
        static_assert(sizeof(RAWINPUT) == kRawInputMouseSize && sizeof(RAWINPUTHEADER) == 24);
        RAWINPUT raw{};
        UINT size = sizeof(raw);
        RawInputReport report;
        // Returns the number of bytes copied, or -1 cast to UINT on failure, which includes a
        // packet larger than the buffer.
        report.bytes = GetRawInputData(reinterpret_cast<HRAWINPUT>(handle), RID_INPUT, &raw, &size,
                                       sizeof(RAWINPUTHEADER));
        // The failure value is the largest UINT, so the size comparison alone would let it
        // through. On either early return only bytes is filled in and the other fields keep their
        // defaults, so callers must check bytes before they read type or movement.
        if (report.bytes == static_cast<UINT>(-1) || report.bytes < kRawInputMouseSize) return report;
        report.type = raw.header.dwType;
        if (report.type == RIM_TYPEMOUSE) {
            report.mouse_flags = raw.data.mouse.usFlags;
            report.last_x = raw.data.mouse.lLastX;
            report.last_y = raw.data.mouse.lLastY;
            report.extra_info = static_cast<std::uint32_t>(raw.data.mouse.ulExtraInformation);
        }
        return report;
    }
    Status send_input(const MouseInput& input) override {
        INPUT record{};
        record.type = INPUT_MOUSE;
        record.mi.dx = input.dx;
        record.mi.dy = input.dy;
        record.mi.mouseData = input.mouse_data;
        record.mi.dwFlags = input.flags;
        // Zero lets the system supply the event's time stamp.
        record.mi.time = 0;
        record.mi.dwExtraInfo = static_cast<ULONG_PTR>(input.extra_info);
        static_assert(sizeof(INPUT) == 40);
        SetLastError(0);
        // SendInput returns how many events it inserted, so for this single record anything but 1
        // is a failure.
        return status_of(SendInput(1, &record, sizeof(record)) == 1);
    }
    VirtualScreen virtual_screen() override {
        // The origin may be negative: a 1920-pixel-wide monitor placed left of the primary gives a
        // left edge of -1920.
        return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                             GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }
    Status post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam) override {
        SetLastError(0);
        // Success means the message was queued, not that the window has handled it.
        return status_of(PostMessageW(hwnd(window), message, static_cast<WPARAM>(wparam),
                                      static_cast<LPARAM>(lparam)));
    }
    Status set_cursor_pos(std::int32_t x, std::int32_t y) override {
        SetLastError(0);
        return status_of(SetCursorPos(x, y));
    }
    bool key_down(std::uint32_t vk) override {
        // Only the top bit says the key is down now. A result of 0x8001 gives true, while 0x0001,
        // whose low bit refers to an earlier press, gives false.
        return (static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(vk))) & 0x8000u) != 0;
    }
    Status random_bytes(std::uint8_t (&bytes)[8]) override {
        // The null algorithm handle is allowed only together with the system-preferred flag. The
        // parameter is a reference to an array, so sizeof gives 8 and not the size of a pointer.
        return Status::from_hresult(static_cast<std::uint32_t>(
            BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG)));
    }
};

std::atomic<InputPlatform*> g_platform{nullptr};

}  // namespace

InputPlatform& default_input_platform() {
    // Made on the first call and kept for the life of the process; it holds no state, since the
    // hook procedures live in the globals above.
    static Win32InputPlatform real;
    InputPlatform* chosen = g_platform.load();
    return chosen ? *chosen : real;
}

// The pointer is borrowed and must outlive its use; null returns to the real platform. Hooks
// already installed through the earlier platform are not removed.
void set_input_platform(InputPlatform* platform) { g_platform.store(platform); }

}  // namespace orvo::input
