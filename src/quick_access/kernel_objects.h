// The seam of the UI's named kernel objects: a mutex created with initial
// ownership and an auto-reset event. Win32 in kernel_objects_win32.cpp; the
// simulated machine's named objects (shared across processes) on host.
#pragma once

#include <memory>
#include <string_view>

#include "platform/fs.h"

namespace orvo::quick_access {

// An open handle; destroying it closes the handle (a failure is ignored).
class KernelHandle {
public:
    virtual ~KernelHandle() = default;
};

struct CreatedMutex {
    std::unique_ptr<KernelHandle> handle;
    bool already_existed = false;  // ERROR_ALREADY_EXISTS after the create
};
// CreateMutexW with initial ownership and default security.
platform::OsResult<CreatedMutex> create_owned_mutex(std::string_view name);

class EventHandle : public KernelHandle {
public:
    virtual platform::OsResult<void> set() = 0;
    // Waits without a time limit; returns whatever the wait gave.
    virtual void wait() = 0;
};
// CreateEventW: auto-reset, not signalled, default security.
platform::OsResult<std::unique_ptr<EventHandle>> create_auto_reset_event(std::string_view name);
// OpenEventW with the right to modify the state only; ERROR_FILE_NOT_FOUND
// when no such event exists.
platform::OsResult<std::unique_ptr<EventHandle>> open_event_to_signal(std::string_view name);

}  // namespace orvo::quick_access
