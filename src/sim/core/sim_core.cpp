/*
 * Delayed actions wait in a multimap keyed by due time in clock nanoseconds and run on whichever
 * thread calls run_due(); no timer fires them. One mutex guards the clock pointer, the actions and
 * the next id.
 */
#include "sim/core/sim_core.h"

namespace orvo::sim {

platform::Clock& Core::clock() {
    std::lock_guard lock(mutex_);
    return clock_ ? *clock_ : platform::default_clock();
}

void Core::set_clock(platform::Clock* clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock;
}

std::uint64_t Core::schedule(std::chrono::nanoseconds delay, std::function<void()> action) {
    // Read before locking, since clock() takes the same non-recursive mutex.
    const std::int64_t due = (clock().now() + delay).count();
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    actions_.emplace(due, Action{due, id, std::move(action)});
    return id;
}

void Core::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // The key is the time, so finding an id takes a scan; an id already run changes nothing.
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if (it->second.id == id) {
            actions_.erase(it);
            return;
        }
    }
}

void Core::run_due() {
    // One at a time and without the lock: an action may schedule others or
    // call back into the machine.
    for (;;) {
        // Read anew each round: an action run at 100 ms that schedules another with zero delay has
        // it run in this same call.
        const std::int64_t now = clock().now().count();
        std::function<void()> run;
        {
            std::lock_guard lock(mutex_);
            auto it = actions_.begin();
            if (it == actions_.end() || it->first > now) return;
            run = std::move(it->second.run);
            actions_.erase(it);
        }
        if (run) run();
    }
}

std::size_t Core::pending_actions() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
}

void Core::reset() {
    faults_.clear_all();
    faults_.clear_calls();
    std::lock_guard lock(mutex_);
    clock_ = nullptr;
    // next_id_ keeps counting, so an id from before the reset cannot cancel a later action.
    actions_.clear();
}

Core& core() {
    static Core instance;
    return instance;
}

}  // namespace orvo::sim
