// On host the objects are the simulated machine's, shared across processes
// like the Windows ones, so `orvo shutdown` in one process ends a UI in
// another.
#include <chrono>

#include "app/kernel_objects.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"

namespace orvo::app {
namespace {

// Holds the simulated mutex for as long as the caller keeps the handle, and the hold ends with
// this object.
class SimMutex final : public KernelHandle {
public:
    explicit SimMutex(sim::NamedHold hold) : hold_(std::move(hold)) {}

private:
    sim::NamedHold hold_;
};

class SimEvent final : public EventHandle {
public:
    explicit SimEvent(sim::NamedEvent event) : event_(std::move(event)) {}
    Status set() override {
        // A code configured for this call comes back before the event is touched, so a set that
        // fails this way wakes no listener.
        if (auto code = sim::core().hit("SetEvent")) return Status::failure(*code);
        auto done = event_.set();
        return done ? Status{} : Status::failure(done.error());
    }
    void wait() override {
        // Waits in slices of one hour; a slice that ends without the signal starts the next, so
        // the wait as a whole has no limit.
        while (!event_.wait_for(std::chrono::hours(1))) {
        }
    }

private:
    sim::NamedEvent event_;
};

// On an error `event` keeps what it held, and only the code travels back.
Status event_of(Result<sim::NamedEvent, std::uint32_t> opened, std::unique_ptr<EventHandle>& event) {
    if (!opened) return Status::failure(opened.error());
    event = std::make_unique<SimEvent>(std::move(*opened));
    return {};
}

}  // namespace

Status create_owned_mutex(std::string_view name, std::unique_ptr<KernelHandle>& handle, bool& already_existed) {
    if (auto code = sim::core().hit("CreateMutexW")) return Status::failure(*code);
    auto mutex = sim::create_named_mutex(name);
    if (!mutex) return Status::failure(mutex.error());
    handle = std::make_unique<SimMutex>(std::move(mutex->hold));
    // Reached only on success, and the handle is filled even when the mutex existed before, so
    // callers must check this flag as well as the status.
    already_existed = mutex->already_existed;
    return {};
}

Status create_auto_reset_event(std::string_view name, std::unique_ptr<EventHandle>& event) {
    if (auto code = sim::core().hit("CreateEventW")) return Status::failure(*code);
    return event_of(sim::create_named_event(name), event);
}

Status open_event_to_signal(std::string_view name, std::unique_ptr<EventHandle>& event) {
    if (auto code = sim::core().hit("OpenEventW")) return Status::failure(*code);
    return event_of(sim::open_named_event(name), event);
}

}  // namespace orvo::app
