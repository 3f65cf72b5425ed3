// The simulated desktop's windows: top-level windows of several processes,
// the shell's own windows, monitors with work areas, asynchronous moves
// applied after a per-window delay, hung windows, monitors that disappear
// and scripted user actions over time. Every call can be made to fail
// through its FaultPlan, named after the Win32 call it stands for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/os_error.h"
#include "window_migration/window_system.h"

namespace orvo::sim {

using window_migration::MonitorHandle;
using window_migration::WindowHandle;
using window_migration::WindowPlacement;

enum class TaskbarEdge { none, bottom, top, left, right };

struct SimMonitor {
    MonitorHandle handle = 0;  // 0: the desktop picks one
    Rect rect;
    bool primary = false;
    TaskbarEdge taskbar = TaskbarEdge::bottom;
    std::int32_t taskbar_thickness = 40;
};

// A top-level window to open.
struct SimWindowSpec {
    std::string class_name = "AppWindow";
    std::uint32_t process_id = 4000;
    std::uint32_t thread_id = 4001;
    Rect rect{100, 100, 500, 400};  // the normal (restored) frame, screen coordinates
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    std::uint64_t ex_style = 0;
    std::uint32_t cloaked = 0;
    bool hung = false;                 // never applies asynchronous changes
    bool frozen = false;               // accepts every change and applies none
    std::chrono::nanoseconds async_delay = std::chrono::milliseconds(30);
};

// What a test sees of one window.
struct SimWindowView {
    WindowHandle handle = 0;
    std::string class_name;
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    Rect rect;         // the outer frame now
    Rect normal_rect;  // the restored frame, screen coordinates
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    MonitorHandle monitor = 0;
};

class SimWindows final {
public:
    // Without a clock the desktop keeps virtual time of its own.
    explicit SimWindows(std::shared_ptr<platform::Clock> clock = nullptr);

    platform::Clock& clock() { return *clock_; }
    std::shared_ptr<platform::Clock> shared_clock() const { return clock_; }

    // Monitors; the taskbar windows follow. Returns the handles in order.
    std::vector<MonitorHandle> set_monitors(std::vector<SimMonitor> monitors);
    std::vector<SimMonitor> monitors() const;
    Rect work_area(MonitorHandle monitor) const;
    // Removes a monitor; the system moves its windows to the primary one.
    void remove_monitor(MonitorHandle monitor);
    // Gives every monitor a new handle (as after a topology change).
    std::vector<MonitorHandle> renumber_monitors();

    // Opens a window on top of the z-order; `reuse` hands it an old handle.
    WindowHandle open_window(const SimWindowSpec& spec, WindowHandle reuse = 0);
    void close_window(WindowHandle window);
    // User actions, applied at once.
    void user_move(WindowHandle window, const Rect& rect);
    void user_show(WindowHandle window, int command);
    void set_hung(WindowHandle window, bool hung);
    void set_frozen(WindowHandle window, bool frozen);
    void set_cloaked(WindowHandle window, std::uint32_t cloaked);
    // The user brings a window to the front (it becomes the foreground
    // window, on top of the z-order); 0 leaves no foreground window, as
    // when a window of this process takes the focus.
    void set_foreground_window(WindowHandle window);
    // GetForegroundWindow: 0 when there is none.
    WindowHandle foreground_window();
    // Runs `action` once the clock has reached `when`.
    void at(std::chrono::nanoseconds when, std::function<void(SimWindows&)> action);
    // Called before every window call with its Win32 name and window.
    void set_call_hook(std::function<void(std::string_view call, WindowHandle window)> hook);

    std::optional<SimWindowView> window(WindowHandle window);
    std::vector<WindowHandle> z_order();
    // Asynchronous changes not applied yet.
    std::size_t pending_changes();
    void set_current_process_id(std::uint32_t pid);
    WindowHandle shell_tray_window(MonitorHandle monitor);

    // The window calls, as window migration makes them (through
    // window_system_sim.cpp).
    platform::Status enum_windows(const std::function<bool(WindowHandle)>& visit);
    bool is_window(WindowHandle window);
    bool is_window_visible(WindowHandle window);
    bool is_iconic(WindowHandle window);
    bool is_zoomed(WindowHandle window);
    bool is_hung(WindowHandle window);
    WindowHandle desktop_window();
    WindowHandle shell_window();
    window_migration::WindowThreadProcess thread_process(WindowHandle window);
    std::u16string class_name(WindowHandle window);
    std::optional<std::uint32_t> cloaked(WindowHandle window);
    std::uint64_t ex_style(WindowHandle window);
    platform::Status get_window_rect(WindowHandle window, Rect& rect);
    platform::Status get_window_placement(WindowHandle window, WindowPlacement& placement);
    platform::Status set_window_placement(WindowHandle window, const WindowPlacement& placement);
    platform::Status set_window_pos(WindowHandle window, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height,
                                    std::uint32_t flags);
    void show_window_async(WindowHandle window, int command);
    MonitorHandle monitor_from_window(WindowHandle window);
    MonitorHandle monitor_from_rect(const Rect& rect);
    std::optional<window_migration::MonitorInfo> monitor_info(MonitorHandle monitor);
    std::uint32_t current_process_id();

private:
    struct Window;
    struct Pending;
    struct Scripted;
    struct Impl;
    std::shared_ptr<platform::Clock> clock_;
    std::unique_ptr<Impl> impl_;

public:
    ~SimWindows();
};

}  // namespace orvo::sim
