// The seam of the process's named kernel objects: a mutex created with
// initial ownership and an auto-reset event. Win32 in kernel_objects_win32.cpp;
// on host the simulated machine's named objects, shared across processes.
#pragma once

#include <memory>
#include <string_view>

#include "platform/os_error.h"

namespace orvo::app {

using platform::Status;

// An open handle; destroying it closes the handle (a failure is ignored).
class KernelHandle {
public:
    virtual ~KernelHandle() = default;
};

class EventHandle : public KernelHandle {
public:
    // SetEvent.
    virtual Status set() = 0;
    // Waits without a time limit; returns whatever the wait gave.
    virtual void wait() = 0;
};

// CreateMutexW with initial ownership and default security;
// `already_existed` when the system reported ERROR_ALREADY_EXISTS.
Status create_owned_mutex(std::string_view name, std::unique_ptr<KernelHandle>& handle, bool& already_existed);
// CreateEventW: auto-reset, not signalled, default security.
Status create_auto_reset_event(std::string_view name, std::unique_ptr<EventHandle>& event);
// OpenEventW with the right to modify the state only; ERROR_FILE_NOT_FOUND
// when no such event exists.
Status open_event_to_signal(std::string_view name, std::unique_ptr<EventHandle>& event);

}  // namespace orvo::app
