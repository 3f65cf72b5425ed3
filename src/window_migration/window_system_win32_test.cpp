// Real windows of another process, under the Win32 window system: listed,
// filtered, moved with SetWindowPos/SetWindowPlacement and put back. The
// moves stay within one monitor (a "virtual" rectangle inside it), which is
// all that an X server under Wine offers. Wine neither maximizes windows
// without a window manager nor sets the placement of another process's
// window, so the placement calls are checked on a window of this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "eventually.h"
#include "window_migration/window_migration.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration::window_system_win32_test {
namespace {

// Checks window listing, moving and restoring against real windows. The first test starts a helper
// program through HelperProcess, migrates its windows by a fixed offset and restores them, reading
// positions with rect_of, which asks user32 directly and not the window system under test. The
// second test uses a window of its own for the placement and monitor calls, and the third passes a
// handle that names no window. HelperProcess works with two named events: the helper sets one when
// its windows are up, and the destructor sets the other to ask it to leave.
class HelperProcess {
public:
    bool start(std::string& error) {
        const std::string tag = std::to_string(GetCurrentProcessId());
        // The process id keeps test runs at the same time apart: process 4242 uses
        // orvo-wm-test-ready-4242.
        ready_name_ = "orvo-wm-test-ready-" + tag;
        quit_name_ = "orvo-wm-test-quit-" + tag;
        // Both events exist before the helper starts, so it can open them by name. They are
        // manual-reset and stay set once signalled.
        ready_ = CreateEventA(nullptr, TRUE, FALSE, ready_name_.c_str());
        quit_ = CreateEventA(nullptr, TRUE, FALSE, quit_name_.c_str());
        if (!ready_ || !quit_) {
            error = "CreateEventA failed";
            return false;
        }
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string dir(self);
        // Keeps the path up to and including its last separator: C:/t/a.exe has it at index 4 and
        // is cut to the 5 characters C:/t/ before the helper's name is added. With no separator,
        // npos + 1 wraps to 0 and dir becomes empty.
        dir.resize(dir.find_last_of("\\/") + 1);
        // The quotes keep a directory with spaces together as one argument. The event names
        // contain no spaces and need none.
        std::string command = "\"" + dir + "window_migration_test_windows.exe\" " + ready_name_ + " " + quit_name_;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_)) {
            error = "CreateProcessA failed: " + std::to_string(GetLastError());
            return false;
        }
        // Waiting on the process as well ends the wait at once if the helper exits early, instead
        // of after the full minute.
        HANDLE waits[2] = {ready_, info_.hProcess};
        // Its first window can wait for Wine's desktop process to start.
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 60000);
        // Both an early exit and a timeout end up here. After a timeout the helper is still
        // running, and the exit code in the message reads 259 (STILL_ACTIVE).
        if (w != WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(info_.hProcess, &code);
            error = "helper did not bring its windows up (exit code " + std::to_string(code) + ")";
            return false;
        }
        return true;
    }
    ~HelperProcess() {
        // Each handle is tested because start can fail at any step and the members begin as null.
        // A helper that ignores the quit event for ten seconds is terminated, so it does not
        // outlive the test.
        if (quit_) SetEvent(quit_);
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
        if (ready_) CloseHandle(ready_);
        if (quit_) CloseHandle(quit_);
    }
    DWORD pid() const { return info_.dwProcessId; }

private:
    std::string ready_name_, quit_name_;
    HANDLE ready_ = nullptr;
    HANDLE quit_ = nullptr;
    PROCESS_INFORMATION info_{};
};

Rect rect_of(WindowHandle h) {
    // Zeroed first, so a failed call yields an empty rectangle and not stray values.
    RECT r{};
    GetWindowRect(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)), &r);
    return {r.left, r.top, r.right, r.bottom};
}

// The null title matches any title, so the class name alone decides. The result is 0 when no such
// window exists.
WindowHandle find(const wchar_t* class_name) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(FindWindowW(class_name, nullptr)));
}

// The helper's windows follow a move once its thread has taken the message;
// the limit leaves room for a loaded two-core machine.
template <class Done>
bool wait_real(Done done) {
    return orvo::testing::eventually(done, std::chrono::seconds(30));
}

TEST(Win32WindowMigration, HelperWindowsAreFilteredMovedAndPutBack) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for real windows";
    // As a local object it is destroyed on every way out, so a failed assertion below also stops
    // the helper.
    HelperProcess helper;
    std::string error;
    ASSERT_TRUE(helper.start(error)) << error;

    auto env = default_window_migration_env();
    WindowSystem& windows = *env.windows;
    const WindowHandle normal = find(L"OrvoTestNormal");
    const WindowHandle tool_app = find(L"OrvoTestToolApp");
    ASSERT_NE(normal, 0u);
    ASSERT_NE(tool_app, 0u);

    const MonitorHandle monitor = windows.monitor_from_window(normal);
    ASSERT_NE(monitor, 0u);
    const auto info = windows.monitor_info(monitor);
    ASSERT_TRUE(info.has_value());
    const Rect target = info->monitor;
    // The "virtual monitor": an 800x600 rectangle inside the same monitor.
    const Rect virtual_rect{target.left + 200, target.top + 150, target.left + 1000, target.top + 750};

    auto listed = enumerate_candidate_windows(windows, monitor);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> helper_classes;
    // The listing covers the whole monitor, so windows of other processes are left out here.
    // Sorting then makes the comparison independent of the order in which the system lists
    // windows.
    for (auto& r : *listed)
        if (r.process_id == helper.pid()) helper_classes.push_back(r.class_name);
    std::sort(helper_classes.begin(), helper_classes.end());
    // Comparing the whole list catches a helper window that should have been filtered out as well
    // as one that is missing.
    EXPECT_EQ(helper_classes, (std::vector<std::string>{"OrvoTestNormal", "OrvoTestToolApp"}));

    const Rect normal_before = rect_of(normal);
    const Rect tool_before = rect_of(tool_app);

    auto migration = start_window_migration(env, target, virtual_rect);
    ASSERT_TRUE(migration) << migration.error();
    // The offsets come to 200 and 150. A window at (100, 80)-(400, 280) is therefore expected at
    // (300, 230)-(600, 430): moved, with its size kept.
    const std::int32_t dx = virtual_rect.left - target.left, dy = virtual_rect.top - target.top;
    const Rect normal_expected{normal_before.left + dx, normal_before.top + dy, normal_before.right + dx,
                               normal_before.bottom + dy};
    EXPECT_TRUE(wait_real([&] { return rect_of(normal) == normal_expected; }));
    EXPECT_TRUE(wait_real([&] { return rect_of(tool_app).left == tool_before.left + dx; }));

    auto restored = restore_window_placements(*migration);
    ASSERT_TRUE(restored) << restored.error();
    // Compared at once, without wait_real: the windows must already be back when
    // restore_window_placements returns.
    EXPECT_EQ(rect_of(normal), normal_before);
    EXPECT_EQ(rect_of(tool_app), tool_before);
}

LRESULT CALLBACK plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

TEST(Win32WindowMigration, PlacementAndMonitorCallsOnAWindowOfThisProcess) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for real windows";
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvoTestOwnWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"own", WS_OVERLAPPEDWINDOW, 100, 120, 300, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Shows the window without activating it, so the focus stays where it was.
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    const auto h = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
    auto windows = default_window_system();

    // Never a candidate: it belongs to this process.
    auto listed = enumerate_candidate_windows(*windows, windows->monitor_from_window(h));
    ASSERT_TRUE(listed) << listed.error();
    for (auto& r : *listed) EXPECT_NE(r.window, h);

    EXPECT_EQ(utf16_to_utf8(windows->class_name(h)), "OrvoTestOwnWindow");
    WindowPlacement p;
    ASSERT_TRUE(windows->get_window_placement(h, p).ok());
    // WINDOWPLACEMENT has three 4-byte fields, two 8-byte points and a 16-byte rectangle: 12 + 16
    // + 16 = 44.
    EXPECT_EQ(p.length, 44u);
    // Starting from a copy keeps the flags and show command, so only the normal position changes,
    // by 50 and 40 with the same size.
    WindowPlacement shifted = p;
    shifted.normal_position = {p.normal_position.left + 50, p.normal_position.top + 40,
                               p.normal_position.right + 50, p.normal_position.bottom + 40};
    ASSERT_TRUE(windows->set_window_placement(h, shifted).ok());
    WindowPlacement now;
    ASSERT_TRUE(windows->get_window_placement(h, now).ok());
    EXPECT_EQ(now.normal_position, shifted.normal_position);
    EXPECT_NE(windows->monitor_from_rect(rect_of(h)), 0u);
    // Negative coordinates are valid on monitors left of or above the primary one, so the
    // rectangle lies very far out to miss them all.
    EXPECT_EQ(windows->monitor_from_rect(Rect{-30000, -30000, -29000, -29000}), 0u);
    // A system that cannot answer the query counts as not cloaked here.
    EXPECT_FALSE(windows->cloaked(h).value_or(0));
    DestroyWindow(hwnd);
}

TEST(Win32WindowMigration, CallsOnAWindowThatIsGoneFailWithTheirCode) {
    auto windows = default_window_system();
    // The test relies on no window having this handle, which the is_window check below confirms.
    const WindowHandle gone = 0x7FFF0000;
    Rect r;
    EXPECT_FALSE(windows->get_window_rect(gone, r).ok());
    WindowPlacement p;
    EXPECT_FALSE(windows->get_window_placement(gone, p).ok());
    // 1400 is ERROR_INVALID_WINDOW_HANDLE. It shows that the system's code gets through although
    // set_window_pos clears the last error first.
    EXPECT_EQ(windows->set_window_pos(gone, 0, 0, 10, 10, win::kMoveFlags).code(), 1400u);
    EXPECT_FALSE(windows->is_window(gone));
    EXPECT_EQ(windows->thread_process(gone).thread_id, 0u);
    WindowPlacementRecord record;
    // Only the handle is filled in; the other fields keep their defaults.
    record.window = gone;
    EXPECT_FALSE(is_same_window(*windows, record));
}

}  // namespace
}  // namespace orvo::window_migration::window_system_win32_test
