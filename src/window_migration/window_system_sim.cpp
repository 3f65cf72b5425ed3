// The window system on the simulated machine: each call goes to the
// simulated desktop as it is.
#include "window_migration/window_system_sim.h"

#include "sim/machine/machine.h"
#include "sim/windows/sim_windows.h"

namespace orvo::window_migration {
namespace {

// Forwards every call of the WindowSystem interface to one SimWindows object, so code written
// against the interface runs on simulated windows. The adapter keeps no window state and
// translates nothing: handles, rectangles and statuses pass through unchanged in both directions.
// sim_window_system wraps a desktop that the caller chooses, while default_window_system and
// default_window_clock each ask sim::machine() for its desktop when they are called.
class SimWindowSystem final : public WindowSystem {
public:
    explicit SimWindowSystem(std::shared_ptr<sim::SimWindows> desktop) : desktop_(std::move(desktop)) {}

    // The visitor is handed on without a wrapper, so what a false result or an exception from it
    // does is decided by the desktop.
    platform::Status enum_windows(const std::function<bool(WindowHandle)>& visit) override {
        return desktop_->enum_windows(visit);
    }
    bool is_window(WindowHandle window) override { return desktop_->is_window(window); }
    bool is_window_visible(WindowHandle window) override { return desktop_->is_window_visible(window); }
    bool is_iconic(WindowHandle window) override { return desktop_->is_iconic(window); }
    bool is_zoomed(WindowHandle window) override { return desktop_->is_zoomed(window); }
    bool is_hung(WindowHandle window) override { return desktop_->is_hung(window); }
    WindowHandle desktop_window() override { return desktop_->desktop_window(); }
    WindowHandle shell_window() override { return desktop_->shell_window(); }
    WindowThreadProcess thread_process(WindowHandle window) override { return desktop_->thread_process(window); }
    std::u16string class_name(WindowHandle window) override { return desktop_->class_name(window); }
    std::optional<std::uint32_t> cloaked(WindowHandle window) override { return desktop_->cloaked(window); }
    std::uint64_t ex_style(WindowHandle window) override { return desktop_->ex_style(window); }
    platform::Status get_window_rect(WindowHandle window, Rect& rect) override {
        return desktop_->get_window_rect(window, rect);
    }
    platform::Status get_window_placement(WindowHandle window, WindowPlacement& placement) override {
        return desktop_->get_window_placement(window, placement);
    }
    platform::Status set_window_placement(WindowHandle window, const WindowPlacement& placement) override {
        return desktop_->set_window_placement(window, placement);
    }
    platform::Status set_window_pos(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height, std::uint32_t flags) override {
        return desktop_->set_window_pos(window, x, y, width, height, flags);
    }
    void show_window_async(WindowHandle window, int command) override { desktop_->show_window_async(window, command); }
    MonitorHandle monitor_from_window(WindowHandle window) override { return desktop_->monitor_from_window(window); }
    MonitorHandle monitor_from_rect(const Rect& rect) override { return desktop_->monitor_from_rect(rect); }
    std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) override { return desktop_->monitor_info(monitor); }
    std::uint32_t current_process_id() override { return desktop_->current_process_id(); }

private:
    // Shared ownership keeps the desktop alive for as long as this adapter, even after the caller
    // drops its own pointer. The methods dereference it without a check, so it must not be null.
    std::shared_ptr<sim::SimWindows> desktop_;
};

}  // namespace

std::shared_ptr<WindowSystem> sim_window_system(std::shared_ptr<sim::SimWindows> desktop) {
    return std::make_shared<SimWindowSystem>(std::move(desktop));
}

// Each call makes a new adapter. That costs no consistency, because the desktop pointer is all an
// adapter holds: two of them over one desktop answer alike.
std::shared_ptr<WindowSystem> default_window_system() { return sim_window_system(sim::machine().windows()); }

// Takes the clock from the desktop, where the Win32 counterpart of this function hands out
// platform::default_clock().
std::shared_ptr<platform::Clock> default_window_clock() { return sim::machine().windows()->shared_clock(); }

}  // namespace orvo::window_migration
