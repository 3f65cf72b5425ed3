#include "virtual_display/virtual_display.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "common/text.h"
#include "platform/os_error.h"

namespace orvo::virtual_display {
namespace {

// What the callback reports: the new instance id, or a failing HRESULT.
using CreationResult = std::variant<std::string, std::uint32_t>;

// Shared by the waiting thread and the system's callback: each holds one
// reference, so a callback after the waiter gave up finds it intact.
struct CreationState {
    std::mutex mutex;  // the creation mutex, over the slot
    std::condition_variable signal;
    std::optional<CreationResult> slot;
};

// The callback's reference travels as the context pointer.
using CallbackReference = std::shared_ptr<CreationState>;

bool failed(std::uint32_t hresult) { return (hresult & 0x80000000u) != 0; }

// Waits for a slice: on the real clock on the condition variable; a test's
// clock is moved by its own sleep, with a short real wait so the callback
// thread can run.
void wait_slice(platform::Clock& clock, std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds slice) {
    if (&clock == &platform::default_clock()) {
        signal.wait_for(lock, slice);
        return;
    }
    signal.wait_for(lock, std::chrono::milliseconds(1));
    lock.unlock();  // the callback may come while the clock sleeps
    clock.sleep_for(slice);
    lock.lock();
}

}  // namespace

std::string WindowsError::message() const { return platform::system_error_text(hresult); }

SwDeviceParams virtual_display_device_params() {
    SwDeviceParams p;
    p.enumerator = u"ORVO";
    p.parent = u"HTREE\\ROOT\\0";
    p.cb_size = 72;
    p.instance_id = u"VirtualDisplay-01";
    p.hardware_ids = std::u16string(u"ORVO\\IndirectDisplay") + u'\0' + u'\0';
    p.compatible_ids.clear();
    p.container_id = DeviceGuid{0x71D2C4B2, 0x0E4E, 0x4A65, {0x93, 0xC5, 0x80, 0xC9, 0xC6, 0x16, 0xF4, 0x2C}};
    // SWDeviceCapabilitiesRemovable | SilentInstall | DriverRequired
    p.capabilities = 0x1 | 0x2 | 0x8;
    p.description = u"ORVO Virtual Display";
    p.location = u"Software device";
    return p;
}

Result<VirtualDisplayDevice, WindowsError> create_virtual_display_device(SoftwareDeviceSystem& system,
                                                                         const std::atomic<bool>& cancel,
                                                                         DeviceWaitLimits limits) {
    const SwDeviceParams params = virtual_display_device_params();
    auto state = std::make_shared<CreationState>();
    auto* callback_reference = new CallbackReference(state);
    SwDeviceHandle handle = 0;
    if (const auto created = system.create(params, callback_reference, handle); !created.ok()) {
        delete callback_reference;  // no callback will come
        return fail(WindowsError{created.code()});
    }
    VirtualDisplayDevice device(system, handle);

    platform::Clock& clock = system.clock();
    const auto deadline = clock.now() + limits.timeout;
    enum class Outcome { reported, cancelled, timed_out } outcome;
    std::optional<CreationResult> result;
    {
        std::unique_lock lock(state->mutex);
        for (;;) {
            if (state->slot) {
                result = std::move(state->slot);
                state->slot.reset();
                outcome = Outcome::reported;
                break;
            }
            if (cancel.load()) {
                outcome = Outcome::cancelled;
                break;
            }
            const auto now = clock.now();
            if (now >= deadline) {
                outcome = Outcome::timed_out;
                break;
            }
            wait_slice(clock, state->signal, lock, std::min(deadline - now, limits.slice));
        }
    }
    switch (outcome) {
        case Outcome::cancelled:
            device.close();
            return fail(WindowsError{kHresultCancelled});
        case Outcome::timed_out:
            device.close();
            return fail(WindowsError{kHresultTimeout});
        case Outcome::reported:
            break;
    }
    if (const auto* hresult = std::get_if<std::uint32_t>(&*result)) {
        device.close();
        return fail(WindowsError{*hresult});
    }
    return device;  // the instance id is not needed further
}

Result<VirtualDisplayDevice, WindowsError> create_virtual_display_device(const std::atomic<bool>& cancel) {
    return create_virtual_display_device(default_software_device_system(), cancel);
}

void on_virtual_device_created(SwDeviceHandle, std::uint32_t hresult, void* context,
                               const char16_t* instance_id) {
    if (!context) return;
    std::unique_ptr<CallbackReference> reference(static_cast<CallbackReference*>(context));
    CreationResult result;
    if (failed(hresult)) {
        result = hresult;
    } else if (auto text = instance_id ? strict_utf16_to_utf8(instance_id) : std::nullopt) {
        result = std::move(*text);
    } else {
        result = kHresultInvalidArg;
    }
    CreationState& state = **reference;
    {
        std::lock_guard lock(state.mutex);
        state.slot = std::move(result);
    }
    state.signal.notify_one();
    // `reference` goes out of scope here: the callback's share is released.
}

}  // namespace orvo::virtual_display
