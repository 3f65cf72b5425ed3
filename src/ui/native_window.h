// The native side of the UI's windows on Windows: no taskbar button, the
// desktop compositor's round corners, no transparency. Qt has no option for
// the corners and creates native windows lazily, so a hook sets these on
// every native window as Qt creates it. Elsewhere there is no native window
// to change and everything here does nothing.
#pragma once

#include <cstdint>

namespace orvo::ui {

// DwmSetWindowAttribute's signature; HWND as a pointer, HRESULT as long.
#if defined(_WIN32)
using DwmSetWindowAttributeFn = long(__stdcall*)(void* window, unsigned long attribute, const void* value,
                                                unsigned long size);
#else
using DwmSetWindowAttributeFn = long (*)(void* window, unsigned long attribute, const void* value,
                                         unsigned long size);
#endif

// DWMWA_WINDOW_CORNER_PREFERENCE and DWMWCP_ROUND (Windows 11; older
// systems refuse the attribute).
inline constexpr unsigned long kDwmWindowCornerPreference = 33;
inline constexpr int kDwmCornerRound = 2;

// What was set on one window.
struct NativeWindowSetup {
    bool tool_window = false;    // no taskbar button
    bool round_corners = false;  // the compositor took the preference
    bool opaque = false;         // not a layered (see-through) window
};

// The system's DwmSetWindowAttribute from System32's dwmapi.dll; null where
// there is none.
DwmSetWindowAttributeFn system_dwm_set_window_attribute();

// Sets the attributes on a Win32 window handle; a part the system refuses
// is left as it is and reported false. Nothing is set on a handle that is
// no window (and nothing anywhere but Windows).
NativeWindowSetup configure_native_window(std::uintptr_t native_window,
                                          DwmSetWindowAttributeFn set_attribute = system_dwm_set_window_attribute());

// From now on, every native window the toolkit's Windows back end creates
// gets configure_native_window. Needs the application object; once per
// process (later calls do nothing).
void install_native_window_hook();

}  // namespace orvo::ui
