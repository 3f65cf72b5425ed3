/*
 * Implements the kernel-object seam with Win32 calls: names arrive as UTF-8, are widened for the
 * call, and the returned HANDLE goes into a wrapper that owns it. A null HANDLE becomes a Status
 * made from the thread's last error, which must therefore be read before another call can change
 * it.
 */
#include <windows.h>

#include "app/kernel_objects.h"
#include "common/text.h"
#include "platform/kernel_handle_win32.h"

namespace orvo::app {
namespace {

class Win32Mutex final : public KernelHandle {
public:
    explicit Win32Mutex(HANDLE handle) : handle_(handle) {}

private:
    platform::KernelHandle handle_;
};

class Win32Event final : public EventHandle {
public:
    explicit Win32Event(HANDLE handle) : handle_(handle) {}
    Status set() override { return SetEvent(handle_.get()) ? Status{} : Status::last_error_failure(); }
    void wait() override { WaitForSingleObject(handle_.get(), INFINITE); }

private:
    platform::KernelHandle handle_;
};

std::u16string wide(std::string_view name) { return utf8_to_utf16(name); }
// Valid because wchar_t has 16 bits on Windows; the pointer lasts only as long as `text`, hence
// the named local `w` in each caller.
LPCWSTR as_wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

Status event_of(HANDLE handle, std::unique_ptr<EventHandle>& event) {
    if (handle == nullptr) return Status::last_error_failure();
    event = std::make_unique<Win32Event>(handle);
    return {};
}

}  // namespace

Status create_owned_mutex(std::string_view name, std::unique_ptr<KernelHandle>& handle, bool& already_existed) {
    const std::u16string w = wide(name);
    HANDLE created = CreateMutexW(nullptr, TRUE, as_wide(w));
    if (created == nullptr) return Status::last_error_failure();
    // Read before the wrapper is allocated, since later calls may overwrite the last error. The
    // handle is valid in either case.
    already_existed = GetLastError() == ERROR_ALREADY_EXISTS;
    handle = std::make_unique<Win32Mutex>(created);
    return {};
}

Status create_auto_reset_event(std::string_view name, std::unique_ptr<EventHandle>& event) {
    const std::u16string w = wide(name);
    return event_of(CreateEventW(nullptr, FALSE, FALSE, as_wide(w)), event);
}

Status open_event_to_signal(std::string_view name, std::unique_ptr<EventHandle>& event) {
    const std::u16string w = wide(name);
    return event_of(OpenEventW(EVENT_MODIFY_STATE, FALSE, as_wide(w)), event);
}

}  // namespace orvo::app
