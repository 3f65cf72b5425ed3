// The UI's native windows on Windows (run on the Windows platform, under Wine
// on the test display): no taskbar button, opaque, the corner preference
// asked for and a refusal survived, raised to the front, and placed by
// physical pixels next to an icon rectangle.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

#include "quick_access/placement.h"
#include "quick_access/shell.h"
#include "ui/native_window.h"
#include "ui/qt_runner.h"
#include "ui/ui_test_support.h"
#include "ui/window_host.h"

#include <windows.h>

namespace orvo::ui::native_window_test {
namespace {

class NativeWindow : public testing::QuickAccessWindowTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("windows")) {
            GTEST_SKIP() << "needs the Windows platform (ORVO_UI_TEST_PLATFORM=windows)";
        }
        QuickAccessWindowTest::SetUp();
    }
    static HWND handle(QWindow& window) { return reinterpret_cast<HWND>(window.winId()); }
    static LONG_PTR ex_style(QWindow& window) { return GetWindowLongPtrW(handle(window), GWL_EXSTYLE); }
};

TEST_F(NativeWindow, EveryToolkitWindowHasNoTaskbarButtonAndIsOpaque) {
    // A plain top-level window would get a taskbar button; the hook takes it away.
    QWindow plain;
    plain.resize(200, 100);
    plain.show();
    testing::process_events(50);
    ASSERT_TRUE(IsWindow(handle(plain)));
    w().show();
    testing::process_events(50);
    for (QWindow* window : {static_cast<QWindow*>(&plain), static_cast<QWindow*>(&w())}) {
        SCOPED_TRACE(window->title().toStdString());
        const LONG_PTR style = ex_style(*window);
        EXPECT_NE(style & WS_EX_TOOLWINDOW, 0);
        EXPECT_EQ(style & WS_EX_APPWINDOW, 0);
        EXPECT_EQ(style & WS_EX_LAYERED, 0);
        EXPECT_FALSE(window->format().hasAlpha());
    }
}

struct CornerCall {
    unsigned long attribute = 0;
    int value = -1;
    unsigned long size = 0;
    int calls = 0;
};
CornerCall g_corner;
long g_corner_answer = 0;

long __stdcall recording_set_attribute(void*, unsigned long attribute, const void* value, unsigned long size) {
    g_corner = CornerCall{attribute, *static_cast<const int*>(value), size, g_corner.calls + 1};
    return g_corner_answer;
}

TEST_F(NativeWindow, CornerPreferenceIsAskedForAndARefusalChangesNothingElse) {
    QWindow window;
    window.resize(120, 80);
    window.show();
    testing::process_events(50);
    const auto id = static_cast<std::uintptr_t>(window.winId());

    struct Case {
        const char* what;
        DwmSetWindowAttributeFn set;
        long answer;
        bool round;
    };
    const Case cases[] = {
        {"Windows 11 takes it", recording_set_attribute, 0, true},
        {"an older system refuses the attribute", recording_set_attribute, static_cast<long>(E_INVALIDARG), false},
        {"no compositor entry point at all", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_corner = {};
        g_corner_answer = c.answer;
        const NativeWindowSetup setup = configure_native_window(id, c.set);
        EXPECT_EQ(setup.round_corners, c.round);
        EXPECT_TRUE(setup.tool_window);
        EXPECT_TRUE(setup.opaque);
        if (c.set) {
            EXPECT_EQ(g_corner.calls, 1);
            EXPECT_EQ(g_corner.attribute, 33u);  // DWMWA_WINDOW_CORNER_PREFERENCE
            EXPECT_EQ(g_corner.value, 2);        // DWMWCP_ROUND
            EXPECT_EQ(g_corner.size, sizeof(int));
        }
    }
    // The system's own entry point (Wine's answer is whatever it is) and a
    // handle that is no window never fail loudly.
    const NativeWindowSetup real = configure_native_window(id);
    EXPECT_TRUE(real.tool_window);
    std::printf("system corner preference taken: %s\n", real.round_corners ? "yes" : "no");
    const NativeWindowSetup none = configure_native_window(3);
    EXPECT_FALSE(none.tool_window || none.round_corners || none.opaque);
}

TEST_F(NativeWindow, ComesToTheFrontAndLandsNextToTheIconInPhysicalPixels) {
    QuickWindowHost host(&w());
    host.show();
    testing::process_events(50);
    const auto hwnd = static_cast<std::uintptr_t>(w().winId());
    quick_access::ShellQueries& shell = quick_access::default_shell_queries(kTrayWindowTitle);
    shell.bring_to_front(hwnd);
    // The limits leave room for a loaded two-core machine.
    testing::wait_until([&] { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()) == hwnd; }, 10000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetForegroundWindow()), hwnd);

    // An icon rectangle near the bottom right of the real monitor, as the
    // shell would give it; the window goes where the arithmetic says.
    const auto area = shell.monitor_near(10, 10);
    ASSERT_TRUE(area);
    const Rect icon{area->monitor.right - 60, area->monitor.bottom - 40, area->monitor.right - 36,
                    area->monitor.bottom - 16};
    const auto [width, height] = host.physical_size();
    const Rect want = quick_access::flyout_rect(icon, *area, width, height);
    host.move_to(want.left, want.top);
    RECT got{};
    testing::wait_until(
        [&] { return GetWindowRect(reinterpret_cast<HWND>(hwnd), &got) && got.left == want.left && got.top == want.top; },
        10000);
    ASSERT_TRUE(GetWindowRect(reinterpret_cast<HWND>(hwnd), &got));
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right - got.left, width);
    EXPECT_EQ(got.bottom - got.top, height);
    EXPECT_LE(got.right, area->work.right);
    EXPECT_LE(got.bottom, area->work.bottom);
}

// The shell asks for the tray icon's rectangle through the toolkit's own tray
// window, found by its title among this process's top-level windows (its
// class name carries the toolkit's version). Wine gives no icon rectangle,
// to Qt or to us, so what is checked here is that the window is there to be
// found.
TEST_F(NativeWindow, TheToolkitsTrayWindowHasTheTitleTheShellLooksFor) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray on this desktop";
    QSystemTrayIcon icon;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    icon.setIcon(QIcon(pixmap));
    icon.show();
    const std::wstring title(kTrayWindowTitle.begin(), kTrayWindowTitle.end());
    HWND found = nullptr;
    testing::wait_until(
        [&] {
            for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, nullptr, title.c_str())) != nullptr;) {
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner == GetCurrentProcessId()) found = w;
            }
            return found != nullptr;
        },
        10000);
    EXPECT_NE(found, nullptr);
    icon.hide();
}

}  // namespace
}  // namespace orvo::ui::native_window_test
