// The UI's native windows on Windows (run on the Windows platform, under Wine
// on the test display): no taskbar button, opaque, the corner preference
// asked for and a refusal survived, raised to the front, and placed by
// physical pixels next to an icon rectangle.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "quick_access/placement.h"
#include "quick_access/shell.h"
#include "quick_access/ui_runner.h"
#include "quick_access/ui_worker.h"
#include "test_support.h"
#include "ui/native_window.h"
#include "ui/qt_runner.h"
#include "ui/ui_test_support.h"
#include "ui/window_host.h"

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <vector>
#include <deque>
#include <mutex>
#include <thread>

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

// A worker that takes its jobs and does nothing until the runner's Shutdown.
quick_access::SpawnUiWorker idle_worker() {
    struct Queue final : quick_access::JobSender {
        std::mutex mutex;
        std::condition_variable arrived;
        bool shutdown = false;
        bool send(quick_access::UiJob job) override {
            std::lock_guard lock(mutex);
            if (std::holds_alternative<quick_access::UiJob::Shutdown>(job.value)) shutdown = true;
            arrived.notify_all();
            return true;
        }
    };
    return [](quick_access::UiContext) {
        auto queue = std::make_shared<Queue>();
        quick_access::UiWorker worker;
        worker.jobs = queue;
        worker.stop = std::make_shared<std::atomic<bool>>(false);
        worker.thread = std::thread([queue] {
            std::unique_lock lock(queue->mutex);
            queue->arrived.wait(lock, [&] { return queue->shutdown; });
        });
        return worker;
    };
}

// Opened from the tray where the shell gives no icon rectangle (as under
// Wine), the window opens at the cursor. The click that opens a page lies on
// the window itself: the page change places the window again, and must not
// move it there from under the click. Under Wine the first move of the shown
// window handed the foreground to the desktop's window, another program's,
// and the auto-hide then hid the window.
TEST_F(NativeWindow, AFirstPageChangeKeepsTheWindowInPlaceAndInFront) {
    orvo::testing::TempDir appdata;
    platform::FakeEnvironment environment;
    environment.set("LOCALAPPDATA", appdata.path());
    quick_access::UiRunOptions options;
    options.show_window = true;
    options.storage.environment = &environment;
    options.instance_mutex = "Local\\ORVOUi-page-change-" + std::to_string(GetCurrentProcessId());
    options.shutdown_event = "Local\\ORVOShutdown-page-change-" + std::to_string(GetCurrentProcessId());
    options.spawn_worker = idle_worker();
    quick_access::ShellQueries& system = quick_access::default_shell_queries(kTrayWindowTitle);
    const auto area = system.monitor_near(10, 10);
    ASSERT_TRUE(area);
    // Where a tray icon would be.
    ASSERT_TRUE(SetCursorPos(area->work.right - 40, area->work.bottom - 12));

    QtUiToolkit toolkit;
    const auto steps = [&] {
        QQuickWindow& window = toolkit.root()->window->window();
        quick_access::QuickAccessWindow& view = *toolkit.root()->view;
        const HWND hwnd = reinterpret_cast<HWND>(window.winId());
        ASSERT_TRUE(testing::wait_until([&] { return window.isVisible() && GetForegroundWindow() == hwnd; }, 20000))
            << "the shown window comes to the front";
        RECT opened{};
        ASSERT_TRUE(GetWindowRect(hwnd, &opened));
        const std::vector<std::pair<const char*, std::function<void()>>> changes = {
            {"the diagnostics page opened", [&] { view.invoke_show_diagnostics(); }},
            {"back to the mapping page", [&] { view.invoke_close_diagnostics_page(); }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            // The pointer on the page's button, near the window's top.
            ASSERT_TRUE(SetCursorPos(opened.left + 60, opened.top + 120));
            testing::process_events(100);
            change();
            // A hide or a lost foreground would come within a few auto-hide ticks.
            EXPECT_FALSE(testing::wait_until(
                [&] { return !window.isVisible() || GetForegroundWindow() != hwnd; }, 3000))
                << "hidden or no longer in front";
            RECT now{};
            ASSERT_TRUE(GetWindowRect(hwnd, &now));
            EXPECT_EQ(now.left, opened.left);
            EXPECT_EQ(now.top, opened.top);
        }
    };
    EXPECT_TRUE(testing::run_ui_with_steps(toolkit, options, steps, 120000));
}

}  // namespace
}  // namespace orvo::ui::native_window_test
