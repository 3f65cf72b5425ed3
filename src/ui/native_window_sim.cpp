// Elsewhere than on Windows a native window has no attributes to set.
#include "ui/native_window.h"

namespace orvo::ui {

DwmSetWindowAttributeFn system_dwm_set_window_attribute() { return nullptr; }
NativeWindowSetup configure_native_window(std::uintptr_t, DwmSetWindowAttributeFn) { return {}; }
void install_native_window_hook() {}

}  // namespace orvo::ui
