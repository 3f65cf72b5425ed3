// The core of the simulated machine: the clock that every simulated wait
// goes through, the fault plan that every simulated call consults (and that
// logs the calls in order), and actions the machine carries out after a
// delay (a driver bringing up monitors, a device callback).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/fault.h"
#include "sim/core/sim_calls.h"

namespace orvo::sim {

class Core {
public:
    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The clock of the simulated machine: the real one unless a test sets
    // another (a VirtualClock). The clock must outlive its use.
    platform::Clock& clock();
    void set_clock(platform::Clock* clock);

    platform::FaultPlan& faults() { return faults_; }

    // Records `call` in the call log and returns the code it must fail with.
    std::optional<std::uint32_t> hit(SimCall call) { return faults_.hit(std::string(call.name())); }

    // Schedules `action` for clock time now() + delay. Actions run, in the
    // order of their times, on the next run_due() at or after that time;
    // every simulated call runs the due actions first, so what a delay
    // brings about is seen by the first call made after it.
    std::uint64_t schedule(std::chrono::nanoseconds delay, std::function<void()> action);
    void cancel(std::uint64_t id);
    void run_due();
    std::size_t pending_actions() const;

    // Back to a fresh machine: real clock, no faults, no calls, no actions.
    void reset();

private:
    mutable std::mutex mutex_;
    platform::Clock* clock_ = nullptr;
    platform::FaultPlan faults_;
    struct Action {
        std::int64_t due;
        std::uint64_t id;
        std::function<void()> run;
    };
    std::multimap<std::int64_t, Action> actions_;
    std::uint64_t next_id_ = 1;
};

// The one simulated machine of the process.
Core& core();

}  // namespace orvo::sim
