// On Windows the colour settings are the user's: the app mode and the
// accent colour in the registry. Qt 6.4 reads neither (the palette's window
// colour does not follow the dark app mode), so they are read here, again
// whenever the shell announces a colour change.
#include <windows.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "ui/color_scheme.h"

namespace orvo::ui {
namespace {

constexpr wchar_t kListenerClass[] = L"OrvoColorSettingsListener";
// Sent to top-level windows when the colorization colour changes.
constexpr UINT kDwmColorizationChanged = 0x0320;

std::optional<DWORD> read_dword(const wchar_t* key, const wchar_t* value) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

LRESULT CALLBACK listener_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* source = reinterpret_cast<WindowsColorScheme*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (source) {
        const bool colour_set = message == WM_SETTINGCHANGE && lparam &&
                                lstrcmpiW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0;
        if (colour_set || message == kDwmColorizationChanged) source->refresh();
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window: broadcasts reach top-level windows only, and
// the tray process may have none shown.
HWND make_listener(WindowsColorScheme* source) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = listener_proc;
    cls.hInstance = instance;
    cls.lpszClassName = kListenerClass;
    // A second source in the process finds the class registered already.
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kListenerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(source));
    return window;
}

}  // namespace

WindowsColorScheme::WindowsColorScheme(WindowsColorKeys keys, QObject* parent)
    : ColorSchemeSource(parent), keys_(keys) {
    listener_ = reinterpret_cast<std::uintptr_t>(make_listener(this));
    refresh();
    if (qApp) qApp->installEventFilter(this);
}

WindowsColorScheme::~WindowsColorScheme() {
    if (listener_) DestroyWindow(reinterpret_cast<HWND>(listener_));
}

bool WindowsColorScheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    return false;
}

void WindowsColorScheme::refresh() {
    ColorScheme scheme = ColorScheme::unset;
    if (const auto light = read_dword(keys_.personalize, L"AppsUseLightTheme")) {
        scheme = *light == 0 ? ColorScheme::dark : ColorScheme::light;
    } else if (qGuiApp) {
        // No app mode (an older Windows): the palette says what it can.
        scheme = palette_scheme();
    }
    std::optional<Rgb> accent;
    if (const auto abgr = read_dword(keys_.dwm, L"AccentColor")) {
        accent = Rgb{static_cast<std::uint8_t>(*abgr), static_cast<std::uint8_t>(*abgr >> 8),
                     static_cast<std::uint8_t>(*abgr >> 16)};
    } else if (const auto argb = read_dword(keys_.dwm, L"ColorizationColor")) {
        accent = rgb_hex(*argb & 0xFFFFFFu);
    }
    if (scheme == scheme_ && accent == accent_) return;
    scheme_ = scheme;
    accent_ = accent;
    Q_EMIT changed();
}

ColorSchemeSource& platform_color_scheme() {
    // Lives until the process ends, like the settings it follows.
    static auto* source = new WindowsColorScheme();
    return *source;
}

}  // namespace orvo::ui
