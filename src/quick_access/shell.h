// The shell seam of the Quick Access window: where the tray icon and the
// cursor are, which monitor and work area lie there, which process owns the
// foreground window, and starting explorer.exe. Real Windows in
// shell_win32.cpp; the simulated machine has no shell (shell_sim.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/geometry.h"
#include "platform/fs.h"

namespace orvo::quick_access {

struct MonitorArea {
    Rect monitor;
    Rect work;
    friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

class ShellQueries {
public:
    virtual ~ShellQueries() = default;
    // The tray icon's rectangle (Shell_NotifyIconGetRect on the toolkit's
    // hidden tray window of this process), in physical pixels.
    virtual std::optional<Rect> tray_icon_rect() = 0;
    // The 1×1 rectangle at the cursor (GetCursorPos).
    virtual std::optional<Rect> cursor_anchor() = 0;
    // The monitor nearest to the point and its work area.
    virtual std::optional<MonitorArea> monitor_near(std::int32_t x, std::int32_t y) = 0;
    // The process of the foreground window; none without a foreground window.
    virtual std::optional<std::uint32_t> foreground_process_id() = 0;
    virtual std::uint32_t current_process_id() = 0;
    // SetForegroundWindow on a native window handle; the result is ignored.
    virtual void bring_to_front(std::uintptr_t native_window) = 0;
};

// Starting programs that the UI does not wait for.
class ShellLauncher {
public:
    virtual ~ShellLauncher() = default;
    // The Windows folder (GetSystemWindowsDirectoryW).
    virtual platform::OsResult<std::string> windows_directory() = 0;
    // Starts the program (a full path, never searched for) with the whole
    // command line; the process is not waited for and its handles are
    // closed at once.
    virtual platform::OsResult<void> start_detached(const std::string& program,
                                                    const std::string& command_line) = 0;
};

// The running system's shell. `tray_window_title` is the title of the hidden
// window that the toolkit makes for its tray icon.
ShellQueries& default_shell_queries(std::u16string_view tray_window_title);
ShellLauncher& default_shell_launcher();

// explorer.exe by its full path, with `target` (a folder or an address) as
// one quoted argument whatever it holds: explorer.exe splits an unquoted
// argument at commas.
struct ExplorerCommand {
    std::string program;
    std::string command_line;
    friend bool operator==(const ExplorerCommand&, const ExplorerCommand&) = default;
};
ExplorerCommand explorer_command(std::string_view windows_directory, std::string_view target);

// Starts explorer.exe with the target; the error is the system's text.
platform::OsResult<void> open_in_explorer(ShellLauncher& launcher, std::string_view target);

}  // namespace orvo::quick_access
