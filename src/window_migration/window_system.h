// The window system as window migration sees it: top-level windows, their
// placement and the monitors they sit on. One implementation calls Win32
// (window_system_win32.cpp); the simulated desktop (src/sim/windows) stands
// in for it on host. Calls mirror the Win32 ones they wrap; a failure comes
// back as a Status with its Win32 code so the texts are built above the seam.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/geometry.h"
#include "platform/clock.h"
#include "platform/os_error.h"

namespace orvo::window_migration {

// HWND and HMONITOR as plain integers; 0 is "none".
using WindowHandle = std::uint64_t;
using MonitorHandle = std::uint64_t;

// A WINDOWPLACEMENT (44 bytes on Win32). For a window without
// WS_EX_TOOLWINDOW the positions are in workspace coordinates: offset from
// screen coordinates by the work area of the monitor they lie on.
struct WindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t show_cmd = 0;
    Point min_position;
    Point max_position;
    Rect normal_position;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The ShowWindow commands, extended styles and SetWindowPos flags in use.
namespace win {
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwShowMaximized = 3;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwRestore = 9;
inline constexpr std::uint64_t kWsExToolWindow = 0x00000080;
inline constexpr std::uint64_t kWsExAppWindow = 0x00040000;
inline constexpr std::uint64_t kWsExNoActivate = 0x08000000;
inline constexpr std::uint32_t kSwpNoZOrder = 0x0004;
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;
inline constexpr std::uint32_t kSwpNoOwnerZOrder = 0x0200;
inline constexpr std::uint32_t kSwpAsyncWindowPos = 0x4000;
// Every move of a migrated window: asynchronous, no activation, z-order kept.
inline constexpr std::uint32_t kMoveFlags =
    kSwpAsyncWindowPos | kSwpNoOwnerZOrder | kSwpNoActivate | kSwpNoZOrder;
}  // namespace win

struct WindowThreadProcess {
    std::uint32_t thread_id = 0;  // 0 when the window does not exist
    std::uint32_t process_id = 0;
};

struct MonitorInfo {
    Rect monitor;
    Rect work;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // EnumWindows: visits the top-level windows in z-order until `visit`
    // returns false. Fails only when EnumWindows returned FALSE with a
    // non-zero last error (the last error is cleared first): a visit that
    // stops the listing leaves FALSE and no error.
    virtual platform::Status enum_windows(const std::function<bool(WindowHandle)>& visit) = 0;

    virtual bool is_window(WindowHandle window) = 0;
    virtual bool is_window_visible(WindowHandle window) = 0;
    virtual bool is_iconic(WindowHandle window) = 0;
    virtual bool is_zoomed(WindowHandle window) = 0;
    // IsHungAppWindow.
    virtual bool is_hung(WindowHandle window) = 0;
    virtual WindowHandle desktop_window() = 0;
    virtual WindowHandle shell_window() = 0;
    // GetWindowThreadProcessId.
    virtual WindowThreadProcess thread_process(WindowHandle window) = 0;
    // GetClassNameW into 256 UTF-16 units; empty when the call returns 0.
    virtual std::u16string class_name(WindowHandle window) = 0;
    // DwmGetWindowAttribute(DWMWA_CLOAKED): the value, or nothing when the
    // call fails.
    virtual std::optional<std::uint32_t> cloaked(WindowHandle window) = 0;
    // GetWindowLongPtrW(GWL_EXSTYLE).
    virtual std::uint64_t ex_style(WindowHandle window) = 0;

    virtual platform::Status get_window_rect(WindowHandle window, Rect& rect) = 0;
    virtual platform::Status get_window_placement(WindowHandle window, WindowPlacement& placement) = 0;
    virtual platform::Status set_window_placement(WindowHandle window, const WindowPlacement& placement) = 0;
    // SetWindowPos with no insert-after window; FALSE counts as failed only
    // with a non-zero last error (cleared before the call).
    virtual platform::Status set_window_pos(WindowHandle window, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height,
                                            std::uint32_t flags) = 0;
    // ShowWindowAsync; its result says nothing about success.
    virtual void show_window_async(WindowHandle window, int command) = 0;

    // MonitorFromWindow / MonitorFromRect with MONITOR_DEFAULTTONULL.
    virtual MonitorHandle monitor_from_window(WindowHandle window) = 0;
    virtual MonitorHandle monitor_from_rect(const Rect& rect) = 0;
    // GetMonitorInfoW.
    virtual std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) = 0;

    // GetCurrentProcessId.
    virtual std::uint32_t current_process_id() = 0;
};

// The window system of this process: Win32 in the windows build, the
// process-wide simulated desktop on host.
std::shared_ptr<WindowSystem> default_window_system();
// The clock that goes with it: the system clock, or the simulated
// desktop's own.
std::shared_ptr<platform::Clock> default_window_clock();

}  // namespace orvo::window_migration
