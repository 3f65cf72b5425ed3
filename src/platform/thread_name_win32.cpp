/*
 * Names the calling thread through a function found at run time, so the program still loads where
 * kernel32 lacks it.
 */
#include <windows.h>

#include "common/text.h"
#include "platform/thread_name.h"

namespace orvo::platform {

void set_current_thread_name(const char* name) noexcept {
    // SetThreadDescription exists from Windows 10 1607 on: look it up.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!set) return;
    // The conversion allocates and may throw; an exception leaving this noexcept function would
    // end the process.
    try {
        const std::u16string wide = utf8_to_utf16(name);
        set(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
    } catch (...) {
    }
}

}  // namespace orvo::platform
