// The host build's shell is the simulated machine's desktop: its cursor, its
// monitors with their taskbars, and its foreground window. The tray icon's
// rectangle is the toolkit's to report (the binding asks it first); the sim
// has no explorer.exe.
#include <algorithm>
#include <limits>

#include "quick_access/shell.h"
#include "sim/input/sim_input.h"
#include "sim/machine/machine.h"

namespace orvo::quick_access {
namespace {

std::shared_ptr<sim::SimWindows> desktop() {
    if (auto windows = sim::machine().windows()) return windows;
    return sim::shared_sim_windows();
}

std::int64_t distance_squared(const Rect& r, std::int32_t x, std::int32_t y) {
    const std::int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    const std::int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

class SimShell final : public ShellQueries, public ShellLauncher {
public:
    std::optional<Rect> tray_icon_rect() override { return std::nullopt; }

    std::optional<Rect> cursor_anchor() override {
        const auto p = sim::shared_input().cursor();
        return Rect{p.x, p.y, p.x + 1, p.y + 1};
    }

    // MonitorFromPoint with MONITOR_DEFAULTTONEAREST.
    std::optional<MonitorArea> monitor_near(std::int32_t x, std::int32_t y) override {
        auto windows = desktop();
        const auto monitors = windows->monitors();
        const sim::SimMonitor* nearest = nullptr;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const auto& m : monitors) {
            const std::int64_t d = distance_squared(m.rect, x, y);
            if (d < best) {
                best = d;
                nearest = &m;
            }
        }
        if (!nearest) return std::nullopt;
        const auto info = windows->monitor_info(nearest->handle);
        if (!info) return std::nullopt;
        return MonitorArea{info->monitor, info->work};
    }

    std::optional<std::uint32_t> foreground_process_id() override {
        auto windows = desktop();
        const auto foreground = windows->foreground_window();
        if (foreground == 0) return std::nullopt;
        return windows->thread_process(foreground).process_id;
    }

    std::uint32_t current_process_id() override { return desktop()->current_process_id(); }

    // This process's window takes the foreground from whichever had it.
    void bring_to_front(std::uintptr_t) override { desktop()->set_foreground_window(0); }

    platform::OsResult<std::string> windows_directory() override {
        return fail(platform::win32_error(platform::win32::kNotSupported));
    }
    platform::OsResult<void> start_detached(const std::string&, const std::string&) override {
        return fail(platform::win32_error(platform::win32::kNotSupported));
    }
};

SimShell& sim_shell() {
    static SimShell shell;
    return shell;
}

}  // namespace

ShellQueries& default_shell_queries(std::u16string_view) { return sim_shell(); }
ShellLauncher& default_shell_launcher() { return sim_shell(); }

}  // namespace orvo::quick_access
