// The Quick Access window's Windows attributes: a tool window without a
// taskbar button, opaque, with the system's rounded corners.
#include "ui/native_window.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

#include <windows.h>

namespace orvo::ui {

DwmSetWindowAttributeFn system_dwm_set_window_attribute() {
    // Only the system's copy: never a dwmapi.dll beside the program.
    static const DwmSetWindowAttributeFn found = [] {
        HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (dwm == nullptr) return DwmSetWindowAttributeFn{};
        return reinterpret_cast<DwmSetWindowAttributeFn>(
            reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    }();
    return found;
}

NativeWindowSetup configure_native_window(std::uintptr_t native_window, DwmSetWindowAttributeFn set_attribute) {
    NativeWindowSetup done;
    HWND window = reinterpret_cast<HWND>(native_window);
    if (window == nullptr || !IsWindow(window)) return done;

    // A tool window without WS_EX_APPWINDOW gets no taskbar button; the
    // frame is recomputed so the change takes effect on a shown window too.
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR wanted = (style | WS_EX_TOOLWINDOW) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    if (wanted != style) {
        SetLastError(0);
        if (SetWindowLongPtrW(window, GWL_EXSTYLE, wanted) != 0 || GetLastError() == 0) {
            SetWindowPos(window, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
    }
    const LONG_PTR now = GetWindowLongPtrW(window, GWL_EXSTYLE);
    done.tool_window = (now & WS_EX_TOOLWINDOW) != 0 && (now & WS_EX_APPWINDOW) == 0;
    // Qt makes a window layered only when asked for translucency, which the
    // toolkit set-up rules out; the window's own drawing relies on the
    // style, so it is reported, not changed.
    done.opaque = (now & WS_EX_LAYERED) == 0;

    if (set_attribute != nullptr) {
        const int preference = kDwmCornerRound;
        done.round_corners = set_attribute(window, kDwmWindowCornerPreference, &preference, sizeof preference) >= 0;
    }
    return done;
}

namespace {

// Sees every event of the application; acts on a window's native surface
// coming into being.
class NativeWindowHook final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            auto* window = qobject_cast<QWindow*>(watched);
            // Only the Windows back end's ids are window handles.
            if (window && QGuiApplication::platformName() == QLatin1String("windows")) {
                (void)configure_native_window(static_cast<std::uintptr_t>(window->winId()));
            }
        }
        return false;
    }
};

}  // namespace

void install_native_window_hook() {
    static QPointer<NativeWindowHook> hook;
    if (hook || !qGuiApp) return;
    hook = new NativeWindowHook(qGuiApp);
    qGuiApp->installEventFilter(hook);
}

}  // namespace orvo::ui
