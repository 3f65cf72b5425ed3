// The virtual-monitor software device: created for the outside ORVO
// indirect-display driver to bind to, waited for (10 s at most, cancellable),
// and removed again when its handle is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/owned_handle.h"
#include "common/result.h"
#include "virtual_display/software_device_system.h"

namespace orvo::virtual_display {

inline constexpr std::uint32_t kHresultCancelled = 0x800704C7u;  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
inline constexpr std::uint32_t kHresultTimeout = 0x800705B4u;    // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
inline constexpr std::uint32_t kHresultInvalidArg = 0x80070057u; // E_INVALIDARG

// A Windows error carrying an HRESULT.
struct WindowsError {
    std::uint32_t hresult = 0;
    // The display form: the system's message for the HRESULT followed by it
    // in parentheses, or the HRESULT alone ("0x800705B4").
    std::string message() const;
    friend bool operator==(const WindowsError&, const WindowsError&) = default;
};

// The owned software device; destroying it closes it (SwDeviceClose), which
// removes the device and the driver's monitors with it.
using VirtualDisplayDevice =
    platform::OwnedHandle<SoftwareDeviceSystem, SwDeviceHandle, &SoftwareDeviceSystem::close>;

// The device's fixed parameters (enumerator "ORVO", instance
// "VirtualDisplay-01", hardware id ORVO\IndirectDisplay, ...).
SwDeviceParams virtual_display_device_params();

struct DeviceWaitLimits {
    std::chrono::nanoseconds timeout = std::chrono::seconds(10);
    std::chrono::nanoseconds slice = std::chrono::milliseconds(50);
};

// Creates the device and waits for the system to report it: fails with
// kHresultCancelled when `cancel` is set during the wait, kHresultTimeout
// after the limit, or the HRESULT the system reports; the device is closed
// on every failure.
Result<VirtualDisplayDevice, WindowsError> create_virtual_display_device(const std::atomic<bool>& cancel);
Result<VirtualDisplayDevice, WindowsError> create_virtual_display_device(SoftwareDeviceSystem& system,
                                                                         const std::atomic<bool>& cancel,
                                                                         DeviceWaitLimits limits = {});

// The completion callback: called by the system, on its own thread, once
// per successful SwDeviceCreate, with the context that call was given.
void on_virtual_device_created(SwDeviceHandle handle, std::uint32_t hresult, void* context,
                               const char16_t* instance_id);

}  // namespace orvo::virtual_display
