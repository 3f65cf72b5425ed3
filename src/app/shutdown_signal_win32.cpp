/*
 * Opens the UI's shutdown event by name, sets it and closes the handle again, telling an absent
 * event apart from a real failure.
 */
#include <windows.h>

#include <fmt/format.h>

#include "app/shutdown_signal.h"
#include "platform/os_error.h"

namespace orvo::app {

Result<bool, std::string> signal_shutdown() {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\ORVOShutdown-v1");
    if (event == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return false;
        return fail(fmt::format("OpenEventW(shutdown) failed: {}", platform::system_error_text(code)));
    }
    const BOOL set = SetEvent(event);
    // Saved before CloseHandle, which could replace the last error that the message below reports.
    const DWORD code = set ? 0 : GetLastError();
    CloseHandle(event);
    if (!set) return fail(fmt::format("SetEvent(shutdown) failed: {}", platform::system_error_text(code)));
    return true;
}

}  // namespace orvo::app
