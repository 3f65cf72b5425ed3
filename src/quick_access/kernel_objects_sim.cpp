// On host the objects are the simulated machine's, shared across processes
// like the Windows ones, so `orvo shutdown` in one process ends a UI in
// another.
#include <chrono>

#include "quick_access/kernel_objects.h"
#include "sim/core/named_objects.h"

namespace orvo::quick_access {
namespace {

class SimMutex final : public KernelHandle {
public:
    explicit SimMutex(sim::NamedHold hold) : hold_(std::move(hold)) {}

private:
    // Nothing here calls into the hold. It is kept as a member so that it lives exactly as long as
    // the handle and is destroyed with it.
    sim::NamedHold hold_;
};

class SimEvent final : public EventHandle {
public:
    explicit SimEvent(sim::NamedEvent event) : event_(std::move(event)) {}
    platform::OsResult<void> set() override {
        auto done = event_.set();
        if (!done) return fail(platform::win32_error(done.error()));
        return {};
    }
    void wait() override {
        // Each pass waits at most an hour, and a false result starts another. The caller gets out
        // only when wait_for gives true, so 3 hours without a signal are just three more passes.
        while (!event_.wait_for(std::chrono::hours(1))) {
        }
    }

private:
    sim::NamedEvent event_;
};

}  // namespace

platform::OsResult<CreatedMutex> create_owned_mutex(std::string_view name) {
    auto mutex = sim::create_named_mutex(name);
    if (!mutex) return fail(platform::win32_error(mutex.error()));
    // Only the hold is moved out, so the flag can still be read after it. A name already in use is
    // a success too: the caller learns of it from already_existed alone.
    return CreatedMutex{std::make_unique<SimMutex>(std::move(mutex->hold)), mutex->already_existed};
}

platform::OsResult<std::unique_ptr<EventHandle>> create_auto_reset_event(std::string_view name) {
    auto event = sim::create_named_event(name);
    if (!event) return fail(platform::win32_error(event.error()));
    return std::unique_ptr<EventHandle>(std::make_unique<SimEvent>(std::move(*event)));
}

platform::OsResult<std::unique_ptr<EventHandle>> open_event_to_signal(std::string_view name) {
    auto event = sim::open_named_event(name);
    if (!event) return fail(platform::win32_error(event.error()));
    return std::unique_ptr<EventHandle>(std::make_unique<SimEvent>(std::move(*event)));
}

}  // namespace orvo::quick_access
