// Every call of the simulated machine that consults its fault plan, by the
// name a fault gives it. A call site names its call through SimCall, which
// only compiles for a name in this list, so a machine description can refuse
// a fault that no call would ever fire.
#pragma once

#include <string_view>

namespace orvo::sim {

inline constexpr std::string_view kSimCalls[] = {
    // displays
    "GetDisplayConfigBufferSizes",
    "QueryDisplayConfig",
    "DisplayConfigGetDeviceInfo(source)",
    "DisplayConfigGetDeviceInfo(target)",
    "DisplayConfigGetDeviceInfo(adapter)",
    "SetupDiGetClassDevsW",
    "SetupDiOpenDeviceInterfaceW",
    "SetupDiGetDeviceInterfaceDetailW",
    "SetupDiGetDeviceInstanceIdW",
    "RegQueryValueExW(EDID)",
    "EnumDisplaySettingsExW",
    "ChangeDisplaySettingsExW(stage)",
    "ChangeDisplaySettingsExW(dynamic)",
    "ChangeDisplaySettingsExW(apply)",
    // the virtual-display device
    "SwDeviceCreate",
    "SwDeviceClose",
    // the session gate
    "OpenProcessToken",
    "GetTokenInformation(size)",
    "GetTokenInformation",
    "ConvertSidToStringSidW",
    "LocalFree(SID)",
    "ConvertStringSecurityDescriptorToSecurityDescriptorW",
    "LocalFree(security descriptor)",
    "CreateFileMappingW",
    "MapViewOfFile",
    "UnmapViewOfFile",
    "CloseHandle",
    // kernel objects
    "CreateMutexW",
    "CreateEventW",
    "OpenEventW",
    "SetEvent",
    // top-level windows
    "EnumWindows",
    "IsWindow",
    "IsWindowVisible",
    "IsIconic",
    "IsZoomed",
    "IsHungAppWindow",
    "GetDesktopWindow",
    "GetShellWindow",
    "GetWindowThreadProcessId",
    "GetClassNameW",
    "DwmGetWindowAttribute",
    "GetWindowLongPtrW",
    "GetWindowRect",
    "GetWindowPlacement",
    "SetWindowPlacement",
    "SetWindowPos",
    "ShowWindowAsync",
    "MonitorFromWindow",
    "MonitorFromRect",
    "GetMonitorInfoW",
    // the mirror window
    "RegisterClassW",
    "CreateWindowExW",
    "GetModuleHandleW",
    "MsgWaitForMultipleObjectsEx",
    // frames
    "DuplicateOutput",
    "AcquireNextFrame",
    "GetFrameDirtyRects",
    "GetFrameMoveRects",
    "Present",
    // input
    "SetWindowsHookExW(mouse)",
    "SetWindowsHookExW(keyboard)",
    "UnhookWindowsHookEx",
    "ClipCursor",
    "GetClipCursor",
    "RegisterRawInputDevices",
    "GetRawInputData",
    "SendInput",
    "PostMessageW",
    "SetCursorPos",
    "BCryptGenRandom",
};

constexpr bool is_sim_call(std::string_view name) {
    for (const auto call : kSimCalls)
        if (call == name) return true;
    return false;
}

// The name of a simulated call, checked against kSimCalls as it compiles.
class SimCall {
public:
    consteval SimCall(const char* name) : name_(name) {  // NOLINT: a literal stands for its call
        if (!is_sim_call(name_)) unknown_simulated_call();
    }
    std::string_view name() const { return name_; }

private:
    // Not constexpr: reaching it makes the constant evaluation fail.
    static void unknown_simulated_call() {}
    std::string_view name_;
};

}  // namespace orvo::sim
