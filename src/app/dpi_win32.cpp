/*
 * Makes the DPI calls through user32 functions looked up by name at each use, so the program also
 * starts where they do not exist. A failed set keeps its code in last_error_, which the caller
 * reads afterwards.
 */
#include <windows.h>

#include "app/dpi.h"

namespace orvo::app {
namespace {

// Looked up at run time: older systems and Wine lack some of them.
using SetContextFn = BOOL(WINAPI*)(HANDLE);
using GetThreadContextFn = HANDLE(WINAPI*)();
using GetAwarenessFn = int(WINAPI*)(HANDLE);

constexpr int kPerMonitorAwareness = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

FARPROC user32_proc(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) user32 = LoadLibraryW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : nullptr;
}

class Win32DpiCalls final : public DpiCalls {
public:
    bool set_process_dpi_awareness_context(DpiContext context) override {
        auto fn = reinterpret_cast<SetContextFn>(
            reinterpret_cast<void*>(user32_proc("SetProcessDpiAwarenessContext")));
        // A missing function is reported like an unknown context, so the caller goes on to its
        // other checks instead of failing at once.
        if (fn == nullptr) {
            last_error_ = ERROR_INVALID_PARAMETER;
            return false;
        }
        // Cleared so that a code left by an earlier call is not taken for this one's.
        SetLastError(0);
        if (fn(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(context)))) return true;
        last_error_ = GetLastError();
        return false;
    }
    std::uint32_t last_error() override { return last_error_; }
    bool is_per_monitor_aware() override {
        auto get_thread = reinterpret_cast<GetThreadContextFn>(
            reinterpret_cast<void*>(user32_proc("GetThreadDpiAwarenessContext")));
        auto get_awareness = reinterpret_cast<GetAwarenessFn>(
            reinterpret_cast<void*>(user32_proc("GetAwarenessFromDpiAwarenessContext")));
        if (get_thread == nullptr || get_awareness == nullptr) return false;
        // Versions 1 and 2 both give this awareness value, so either one counts.
        return get_awareness(get_thread()) == kPerMonitorAwareness;
    }

private:
    std::uint32_t last_error_ = 0;
};

}  // namespace

DpiCalls& default_dpi_calls() {
    static Win32DpiCalls calls;
    return calls;
}

}  // namespace orvo::app
