// The capture on a real window with real low-level hooks (needs a display).
// Events are observed through a hook of the test's own that sits behind the
// capture's hooks, so it sees exactly what they let through; every wait ends
// on a marker event seeing that hook, never on a sleep.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "input/cursor_mapping.h"
#include "input/input_capture.h"

namespace orvo::input::input_capture_win32_test {
namespace {

constexpr ULONG_PTR kMarkerInfo = 0x00000000CAFE0001ull;  // no program tag: foreign
constexpr ULONG_PTR kOwnMarkerInfo = static_cast<ULONG_PTR>(kInjectedTagConstant) << 32 | 0xCAFE0002u;
constexpr DWORD kMarkerKey = VK_F24;

struct SeenMouse {
    UINT message;
    POINT point;
    DWORD flags;
    ULONG_PTR extra;
};
struct SeenKey {
    UINT message;
    DWORD vk;
};
std::vector<SeenMouse> g_mouse;
std::vector<SeenKey> g_keys;
std::string g_warnings;

void capture_warning(std::string_view line) { g_warnings.append(line); }

LRESULT CALLBACK observe_mouse(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0) {
        const auto* s = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        g_mouse.push_back(SeenMouse{static_cast<UINT>(wparam), s->pt, s->flags, s->dwExtraInfo});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK observe_keys(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0) {
        const auto* s = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        g_keys.push_back(SeenKey{static_cast<UINT>(wparam), s->vkCode});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mirror_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (auto handled = handle_mirror_input_message(message, static_cast<std::intptr_t>(lparam)))
        return static_cast<LRESULT>(*handled);
    return DefWindowProcW(window, message, wparam, lparam);
}

// Takes this thread's pending messages as a message loop does (the hooks run
// inside, and a cursor move the capture holds back goes out).
void dispatch_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    flush_pending_cursor_move();
}

// Wine's server passes input by a low-level hook whose thread has not asked
// for its messages for five seconds (it counts that thread as hung). The
// first window of a process can take that long to come up on a loaded
// machine (Wine's desktop process starts then), so the thread asks right
// before it injects.
void send_input(INPUT in) {
    dispatch_messages();
    ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
}

void send_mouse(DWORD flags, LONG dx, LONG dy, ULONG_PTR extra) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    in.mi.dwExtraInfo = extra;
    send_input(in);
}

void send_key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    send_input(in);
}

// Pumps this thread's messages until `done` holds; the limit leaves room for
// a loaded two-core machine, and is reached only on a failure.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        dispatch_messages();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool saw_mouse_marker() {
    for (const auto& m : g_mouse)
        if (m.extra == kMarkerInfo) return true;
    return false;
}

// Everything sent before the marker has passed the hooks once it is seen.
bool mouse_settled() {
    g_mouse.clear();
    send_mouse(MOUSEEVENTF_MOVE, 0, 0, kMarkerInfo);
    return pump_until(saw_mouse_marker);
}

bool saw_key(UINT message, DWORD vk) {
    for (const auto& k : g_keys)
        if (k.message == message && k.vk == vk) return true;
    return false;
}

class RealCapture : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics::set_stderr_sink_for_test(&capture_warning);
        g_warnings.clear();
        module_ = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &mirror_proc;
        wc.hInstance = module_;
        wc.lpszClassName = L"ORVOInputTestMirror";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName,
                                  L"ORVO", WS_POPUP, kTarget.left, kTarget.top, kTarget.right - kTarget.left,
                                  kTarget.bottom - kTarget.top, nullptr, nullptr, module_, nullptr);
        if (window_ == nullptr) GTEST_SKIP() << "no window could be created (no display?)";
        ShowWindow(window_, SW_SHOW);
        // Read once the process has a window: before that, Wine can report
        // an empty clip (0,0,0,0) left by an earlier process's release,
        // where the capture itself, started from the window, sees the
        // whole screen.
        GetClipCursor(&clip_before_);
        // Installed first, so called after the capture's own hooks.
        observer_mouse_ = SetWindowsHookExW(WH_MOUSE_LL, &observe_mouse, module_, 0);
        observer_keys_ = SetWindowsHookExW(WH_KEYBOARD_LL, &observe_keys, module_, 0);
        ASSERT_NE(observer_mouse_, nullptr);
        ASSERT_NE(observer_keys_, nullptr);
        const auto installed = install_input_hooks(handle(), kTarget, kSource,
                                                   reinterpret_cast<ModuleHandle>(module_));
        ASSERT_TRUE(installed.ok()) << installed.error();
        ASSERT_TRUE(mouse_settled());
    }
    void TearDown() override {
        remove_input_hooks();
        if (observer_mouse_) UnhookWindowsHookEx(observer_mouse_);
        if (observer_keys_) UnhookWindowsHookEx(observer_keys_);
        if (window_) DestroyWindow(window_);
        UnregisterClassW(L"ORVOInputTestMirror", module_);
        diagnostics::set_stderr_sink_for_test(nullptr);
        EXPECT_EQ(capture_owner(), 0u);
    }

    WindowHandle handle() const { return reinterpret_cast<WindowHandle>(window_); }

    void start_capture(int x, int y) {
        g_mouse.clear();
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ASSERT_TRUE(pump_until([] { return is_capturing() || !g_warnings.empty(); }));
        ASSERT_TRUE(is_capturing()) << g_warnings;
    }

    // Screen 1920x1080 (one monitor under Wine): the mirror in the top-left
    // corner shows the rest of the top row.
    static constexpr Rect kTarget{0, 0, 640, 480};
    static constexpr Rect kSource{640, 0, 1920, 1080};

    HMODULE module_ = nullptr;
    HWND window_ = nullptr;
    HHOOK observer_mouse_ = nullptr;
    HHOOK observer_keys_ = nullptr;
    RECT clip_before_{};
};

TEST_F(RealCapture, OwnInjectionsPassAtTheMappedPointAndForeignOnesRelease) {
    start_capture(320, 240);
    // The press at the click went through our hook to the system at the
    // mapped point of the virtual display.
    ASSERT_TRUE(pump_until([] {
        for (const auto& m : g_mouse)
            if (m.message == WM_LBUTTONDOWN) return true;
        return false;
    }));
    const std::uint64_t tag_high = static_cast<std::uint64_t>(kInjectedTagConstant) << 32;
    bool saw_move = false;
    for (const auto& m : g_mouse) {
        EXPECT_EQ(m.extra & 0xFFFFFFFF00000000ull, tag_high);
        if (m.message == WM_MOUSEMOVE) {
            saw_move = true;
            EXPECT_EQ(m.point.x, 1280);
            EXPECT_EQ(m.point.y, 540);
        }
    }
    EXPECT_TRUE(saw_move);
    // Our own absolute moves and presses come back as raw input; they, and
    // the injections of another capture of the program, keep the capture.
    for (int i = 0; i < 2; ++i) {
        g_mouse.clear();
        send_mouse(MOUSEEVENTF_MOVE, 0, 0, kOwnMarkerInfo);
        ASSERT_TRUE(pump_until([] {
            for (const auto& m : g_mouse)
                if (m.extra == kOwnMarkerInfo) return true;
            return false;
        }));
        EXPECT_TRUE(is_capturing()) << g_warnings;
    }

    // The marker carries no program tag: outside input. It still passes.
    EXPECT_TRUE(mouse_settled());
    EXPECT_TRUE(pump_until([] { return !is_capturing(); }));
    EXPECT_EQ(g_warnings, "warning: input capture released after foreign injected mouse input\n");
    RECT clip{};
    GetClipCursor(&clip);
    EXPECT_EQ(clip.left, clip_before_.left);
    EXPECT_EQ(clip.top, clip_before_.top);
    EXPECT_EQ(clip.right, clip_before_.right);
    EXPECT_EQ(clip.bottom, clip_before_.bottom);
}

TEST_F(RealCapture, F8ReleasesAndIsSwallowedOnKeyDown) {
    start_capture(10, 470);
    g_keys.clear();
    send_key(VK_F8, false);
    send_key(kMarkerKey, false);
    send_key(kMarkerKey, true);
    ASSERT_TRUE(pump_until([] { return saw_key(WM_KEYUP, kMarkerKey); }));
    EXPECT_FALSE(saw_key(WM_KEYDOWN, VK_F8));
    ASSERT_TRUE(pump_until([] { return !is_capturing(); }));
    EXPECT_EQ(g_warnings, "");

    send_key(VK_F8, true);
    EXPECT_TRUE(pump_until([] { return saw_key(WM_KEYUP, VK_F8); }));
}

}  // namespace
}  // namespace orvo::input::input_capture_win32_test
