/*
 * Answers the shell queries and starts programs through Win32 calls. Queries that find nothing
 * give an empty optional, while the launcher passes on the system's error. Text is UTF-8 at the
 * launcher's interface and UTF-16 towards Windows, so it is converted here. One object of each
 * kind is made on first use and shared by later callers.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "common/text.h"
#include "platform/rect_win32.h"
#include "quick_access/shell.h"

namespace orvo::quick_access {
namespace {

using platform::from_win32_rect;

class Win32Shell final : public ShellQueries {
public:
    explicit Win32Shell(std::u16string tray_title) : tray_title_(std::move(tray_title)) {}

    std::optional<Rect> tray_icon_rect() override {
        const DWORD self = GetCurrentProcessId();
        // Also the place from which each search goes on: null begins at the top, and a foreign
        // window found last makes the next search continue after it instead of finding it again.
        HWND window = nullptr;
        // The toolkit's tray window is a hidden top-level window (a message-only
        // one would miss the taskbar's restart broadcast) whose class name
        // carries the toolkit's version, so it is found by its title; other
        // processes may have windows of the same title.
        while ((window = FindWindowExW(nullptr, window, nullptr,
                                       reinterpret_cast<LPCWSTR>(tray_title_.c_str()))) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == self) break;
        }
        if (window == nullptr) return std::nullopt;
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;  // 40 bytes on x64
        id.hWnd = window;
        id.uID = 0;  // the toolkit's one icon per window
        RECT rect{};
        // The window can exist while the shell has no icon for it; that gives no rectangle either.
        if (FAILED(Shell_NotifyIconGetRect(&id, &rect))) return std::nullopt;
        return from_win32_rect(rect);
    }

    std::optional<Rect> cursor_anchor() override {
        POINT p{};
        if (!GetCursorPos(&p)) return std::nullopt;
        // Right and bottom are exclusive: a cursor at (100, 200) gives {100, 200, 101, 201}, one
        // pixel and not an empty rectangle.
        return Rect{p.x, p.y, p.x + 1, p.y + 1};
    }

    std::optional<MonitorArea> monitor_near(std::int32_t x, std::int32_t y) override {
        // The flag makes a point outside every monitor give the closest one.
        HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
        if (monitor == nullptr) return std::nullopt;
        MONITORINFO info{};
        info.cbSize = sizeof info;  // 40 bytes
        if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return MonitorArea{from_win32_rect(info.rcMonitor), from_win32_rect(info.rcWork)};
    }

    std::optional<std::uint32_t> foreground_process_id() override {
        HWND window = GetForegroundWindow();
        // Windows can have no foreground window for a moment, for instance while one is losing
        // activation.
        if (window == nullptr) return std::nullopt;
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        return owner;
    }

    std::uint32_t current_process_id() override { return GetCurrentProcessId(); }

    void bring_to_front(std::uintptr_t native_window) override {
        if (native_window != 0) SetForegroundWindow(reinterpret_cast<HWND>(native_window));
    }

private:
    // An owned copy, because the search needs a terminated string, which a view does not promise,
    // and the object outlives the caller's text.
    std::u16string tray_title_;
};

class Win32Launcher final : public ShellLauncher {
public:
    platform::OsResult<std::string> windows_directory() override {
        wchar_t buffer[MAX_PATH + 1];
        const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
        // On success the length leaves out the terminator, so it is at most MAX_PATH; a buffer
        // that is too small gives the size needed, which is larger.
        if (length == 0 || length > MAX_PATH) return fail(platform::win32_error(GetLastError()));
        return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    }

    platform::OsResult<void> start_detached(const std::string& program,
                                            const std::string& command_line) override {
        const std::u16string wide_program = utf8_to_utf16(program);
        // Not const, because CreateProcessW may write into the command line it is given.
        std::u16string wide_line = utf8_to_utf16(command_line);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Naming the program apart from the command line keeps Windows from searching for it. The
        // child inherits no handles and takes this process's environment and current folder.
        if (!CreateProcessW(reinterpret_cast<LPCWSTR>(wide_program.c_str()),
                            reinterpret_cast<LPWSTR>(wide_line.data()), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process)) {
            return fail(platform::win32_error(GetLastError()));
        }
        // Closing the handles does not end the child; held open, they would keep its kernel
        // objects after it exits.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    }
};

}  // namespace

ShellQueries& default_shell_queries(std::u16string_view tray_window_title) {
    // The title counts on the first call alone; later calls get the same object whatever they
    // pass.
    static Win32Shell shell{std::u16string(tray_window_title)};
    return shell;
}

ShellLauncher& default_shell_launcher() {
    static Win32Launcher launcher;
    return launcher;
}

}  // namespace orvo::quick_access
