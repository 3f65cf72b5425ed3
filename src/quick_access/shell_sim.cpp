// The simulated machine has no shell: no tray icon, cursor or foreground
// window to ask about (the toolkit's binding gives its own), and no
// explorer.exe.
#include "quick_access/shell.h"

namespace orvo::quick_access {
namespace {

class SimShell final : public ShellQueries, public ShellLauncher {
public:
    std::optional<Rect> tray_icon_rect() override { return std::nullopt; }
    std::optional<Rect> cursor_anchor() override { return std::nullopt; }
    std::optional<MonitorArea> monitor_near(std::int32_t, std::int32_t) override { return std::nullopt; }
    std::optional<std::uint32_t> foreground_process_id() override { return std::nullopt; }
    std::uint32_t current_process_id() override { return platform::current_process_id(); }
    void bring_to_front(std::uintptr_t) override {}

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
