// The window system through user32 and the Desktop Window Manager.
#include <windows.h>
#include <dwmapi.h>

#include <exception>

#include "platform/os_error.h"
#include "platform/rect_win32.h"
#include "window_migration/window_system.h"

namespace orvo::window_migration {

namespace {

// Carries out the WindowSystem interface with direct user32 and DWM calls, converting between the
// program's integer handles, rectangles and Status values and the system's own types and
// last-error codes. A listing passes an EnumState through EnumWindows to enum_proc, which calls
// the visitor and keeps an exception until the system call has returned. Nothing is cached, so
// each query asks the system again, and the class has no fields, so one instance can serve all
// callers of default_window_system.
HWND to_hwnd(WindowHandle h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
WindowHandle from_hwnd(HWND h) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(h)); }
HMONITOR to_hmonitor(MonitorHandle h) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(h)); }
MonitorHandle from_hmonitor(HMONITOR h) { return static_cast<MonitorHandle>(reinterpret_cast<std::uintptr_t>(h)); }

using platform::from_win32_rect;
using platform::Status;
using platform::to_win32_rect;

// Lives on the stack of enum_windows and only borrows the visitor. That is enough because
// EnumWindows makes all its callbacks before it returns.
struct EnumState {
    const std::function<bool(WindowHandle)>* visit;
    std::exception_ptr failure;
};

BOOL CALLBACK enum_proc(HWND window, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    try {
        // A false from the visitor ends the listing, and EnumWindows then returns FALSE itself,
        // just as it does when it fails.
        return (*state->visit)(from_hwnd(window)) ? TRUE : FALSE;
    } catch (...) {
        // Exceptions must not cross the system's frames.
        state->failure = std::current_exception();
        return FALSE;
    }
}

class Win32WindowSystem final : public WindowSystem {
public:
    Status enum_windows(const std::function<bool(WindowHandle)>& visit) override {
        EnumState state{&visit, nullptr};
        // Since a stop by the visitor and a failure both return FALSE, the last error has to tell
        // them apart. Without this reset, a stop could report a code left by an earlier call.
        SetLastError(0);
        const BOOL ok = EnumWindows(enum_proc, reinterpret_cast<LPARAM>(&state));
        const Status status = ok ? Status{} : Status::unless_no_error(GetLastError());
        // Rethrown only now that the system's frames are gone. An exception takes precedence over
        // the status, which is then dropped.
        if (state.failure) std::rethrow_exception(state.failure);
        return status;
    }
    bool is_window(WindowHandle w) override { return IsWindow(to_hwnd(w)) != FALSE; }
    bool is_window_visible(WindowHandle w) override { return IsWindowVisible(to_hwnd(w)) != FALSE; }
    bool is_iconic(WindowHandle w) override { return IsIconic(to_hwnd(w)) != FALSE; }
    bool is_zoomed(WindowHandle w) override { return IsZoomed(to_hwnd(w)) != FALSE; }
    bool is_hung(WindowHandle w) override { return IsHungAppWindow(to_hwnd(w)) != FALSE; }
    WindowHandle desktop_window() override { return from_hwnd(GetDesktopWindow()); }
    WindowHandle shell_window() override { return from_hwnd(GetShellWindow()); }
    WindowThreadProcess thread_process(WindowHandle w) override {
        DWORD pid = 0;
        const DWORD tid = GetWindowThreadProcessId(to_hwnd(w), &pid);
        // Thread id 0 means the call failed, so the caller gets an empty result and can test
        // thread_id.
        if (tid == 0) return {};
        return {tid, pid};
    }
    std::u16string class_name(WindowHandle w) override {
        wchar_t buffer[256] = {};
        const int n = GetClassNameW(to_hwnd(w), buffer, 256);
        if (n <= 0) return {};
        // The count n leaves out the terminator: "OrvoTestNormal" gives 14. wchar_t has 16 bits on
        // Windows, so the units can be read as char16_t unchanged. A name longer than 255 units
        // arrives cut.
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
    }
    std::optional<std::uint32_t> cloaked(WindowHandle w) override {
        DWORD value = 0;
        // A failed query stays distinct from a value of 0, which means the window is not cloaked.
        if (FAILED(DwmGetWindowAttribute(to_hwnd(w), DWMWA_CLOAKED, &value, sizeof value))) return std::nullopt;
        return value;
    }
    std::uint64_t ex_style(WindowHandle w) override {
        return static_cast<std::uint64_t>(GetWindowLongPtrW(to_hwnd(w), GWL_EXSTYLE));
    }
    Status get_window_rect(WindowHandle w, Rect& rect) override {
        RECT r{};
        // The caller's rect is written only on success and keeps its old value after a failure.
        if (!GetWindowRect(to_hwnd(w), &r)) return Status::last_error_failure();
        rect = from_win32_rect(r);
        return {};
    }
    Status get_window_placement(WindowHandle w, WindowPlacement& placement) override {
        WINDOWPLACEMENT wp{};
        // The system checks this size, so it must be set before the call.
        wp.length = sizeof wp;
        if (!GetWindowPlacement(to_hwnd(w), &wp)) return Status::last_error_failure();
        placement.length = wp.length;
        placement.flags = wp.flags;
        placement.show_cmd = wp.showCmd;
        placement.min_position = {wp.ptMinPosition.x, wp.ptMinPosition.y};
        placement.max_position = {wp.ptMaxPosition.x, wp.ptMaxPosition.y};
        // For windows without the tool window style, these are workspace coordinates, counted from
        // the work area. With a taskbar at the top or left they differ from what get_window_rect
        // reports.
        placement.normal_position = from_win32_rect(wp.rcNormalPosition);
        return {};
    }
    Status set_window_placement(WindowHandle w, const WindowPlacement& placement) override {
        WINDOWPLACEMENT wp{};
        // The size comes from the structure itself and not from placement.length, so a placement
        // filled in by hand works too.
        wp.length = sizeof wp;
        wp.flags = placement.flags;
        wp.showCmd = placement.show_cmd;
        wp.ptMinPosition = {placement.min_position.x, placement.min_position.y};
        wp.ptMaxPosition = {placement.max_position.x, placement.max_position.y};
        wp.rcNormalPosition = to_win32_rect(placement.normal_position);
        if (!SetWindowPlacement(to_hwnd(w), &wp)) return Status::last_error_failure();
        return {};
    }
    Status set_window_pos(WindowHandle w, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, std::uint32_t flags) override {
        SetLastError(0);
        // A null insert-after handle equals HWND_TOP, so the window is raised unless flags holds
        // SWP_NOZORDER.
        if (SetWindowPos(to_hwnd(w), nullptr, x, y, width, height, flags)) return {};
        return Status::unless_no_error(GetLastError());
    }
    // Posts the request to the window's thread and returns without waiting, so a hung window does
    // not block the caller. The new state may not be visible yet on return.
    void show_window_async(WindowHandle w, int command) override { ShowWindowAsync(to_hwnd(w), command); }
    MonitorHandle monitor_from_window(WindowHandle w) override {
        // A window that touches no monitor gives 0 here, not the nearest monitor.
        return from_hmonitor(MonitorFromWindow(to_hwnd(w), MONITOR_DEFAULTTONULL));
    }
    MonitorHandle monitor_from_rect(const Rect& rect) override {
        const RECT r = to_win32_rect(rect);
        return from_hmonitor(MonitorFromRect(&r, MONITOR_DEFAULTTONULL));
    }
    std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) override {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(to_hmonitor(monitor), &info)) return std::nullopt;
        return MonitorInfo{from_win32_rect(info.rcMonitor), from_win32_rect(info.rcWork)};
    }
    std::uint32_t current_process_id() override { return GetCurrentProcessId(); }
};

}  // namespace

std::shared_ptr<platform::Clock> default_window_clock() {
    // The deleter does nothing because the clock belongs to the platform layer. The last copy of
    // the pointer must not destroy it.
    return std::shared_ptr<platform::Clock>(&platform::default_clock(), [](platform::Clock*) {});
}

std::shared_ptr<WindowSystem> default_window_system() {
    // Created once, on the first call, and never deleted, so it stays usable while other static
    // objects are being destroyed at exit.
    static auto* system = new std::shared_ptr<WindowSystem>(std::make_shared<Win32WindowSystem>());
    return *system;
}

}  // namespace orvo::window_migration
