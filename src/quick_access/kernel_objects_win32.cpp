/*
 * Makes named objects through Win32: the UTF-8 name is converted to UTF-16, and a null handle
 * becomes the last error before a wrapper is built. A valid handle goes into one class that serves
 * mutexes and events alike and closes it on destruction. A mutex is returned as a plain
 * KernelHandle, so its holder is offered neither set nor wait.
 */
#include <windows.h>

#include "common/text.h"
#include "quick_access/kernel_objects.h"

namespace orvo::quick_access {
namespace {

std::u16string wide(std::string_view name) { return utf8_to_utf16(name); }
// The pointer borrows the string's buffer, so callers keep the string in a local until the API
// call returns.
LPCWSTR as_wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

class Win32Handle : public EventHandle {
public:
    explicit Win32Handle(HANDLE handle) : handle_(handle) {}
    ~Win32Handle() override { CloseHandle(handle_); }
    platform::OsResult<void> set() override {
        if (!SetEvent(handle_)) return fail(platform::win32_error(GetLastError()));
        return {};
    }
    void wait() override { WaitForSingleObject(handle_, INFINITE); }

private:
    HANDLE handle_;
};

}  // namespace

platform::OsResult<CreatedMutex> create_owned_mutex(std::string_view name) {
    const std::u16string w = wide(name);
    HANDLE handle = CreateMutexW(nullptr, TRUE, as_wide(w));
    if (handle == nullptr) return fail(platform::win32_error(GetLastError()));
    // Read before any other call can overwrite the last error. For an existing name the handle is
    // valid, but initial ownership is not granted.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return CreatedMutex{std::make_unique<Win32Handle>(handle), existed};
}

platform::OsResult<std::unique_ptr<EventHandle>> create_auto_reset_event(std::string_view name) {
    const std::u16string w = wide(name);
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, as_wide(w));
    if (handle == nullptr) return fail(platform::win32_error(GetLastError()));
    return std::unique_ptr<EventHandle>(std::make_unique<Win32Handle>(handle));
}

platform::OsResult<std::unique_ptr<EventHandle>> open_event_to_signal(std::string_view name) {
    const std::u16string w = wide(name);
    // This access right is enough for set(); waiting would need SYNCHRONIZE as well.
    HANDLE handle = OpenEventW(EVENT_MODIFY_STATE, FALSE, as_wide(w));
    if (handle == nullptr) return fail(platform::win32_error(GetLastError()));
    return std::unique_ptr<EventHandle>(std::make_unique<Win32Handle>(handle));
}

}  // namespace orvo::quick_access
