// The owner of a Win32 kernel object handle (event, mutex, file, pipe,
// process): the one owning-handle template with CloseHandle as its close.
#pragma once

#include <windows.h>

#include "platform/owned_handle.h"

namespace orvo::platform {

struct Win32KernelObjects {
    void close(HANDLE handle) { CloseHandle(handle); }
};

class KernelHandle {
public:
    KernelHandle() = default;
    // Takes what a creating call returned; its failure values (null and
    // INVALID_HANDLE_VALUE) leave the owner empty.
    explicit KernelHandle(HANDLE handle) { reset(handle); }

    HANDLE get() const { return owner_.handle(); }
    explicit operator bool() const { return owner_.is_open(); }
    // Closes the handle held, then takes `handle` as the constructor does.
    void reset(HANDLE handle = nullptr) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            owner_ = Owner();
        else
            owner_ = Owner(objects(), handle);
    }

private:
    using Owner = OwnedHandle<Win32KernelObjects, HANDLE, &Win32KernelObjects::close>;
    static Win32KernelObjects& objects() {
        static Win32KernelObjects instance;
        return instance;
    }
    Owner owner_;
};

}  // namespace orvo::platform
