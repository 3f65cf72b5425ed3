// The clock every wait and poll goes through, so tests can drive time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orvo::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary start.
    virtual std::chrono::nanoseconds now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
    // A wait of `duration` of this clock spent blocked on something else
    // (a channel's timed receive): how long to block there. The real clock
    // blocks all of it; a virtual one moves its time on at once instead.
    virtual std::chrono::nanoseconds block_for(std::chrono::nanoseconds duration) { return duration; }
    // The system time as a FILETIME count: 100 ns units since 1601-01-01 UTC.
    virtual std::uint64_t system_filetime() = 0;
};

// The real clock (GetSystemTimePreciseAsFileTime on Windows).
Clock& default_clock();

// Virtual time: sleeping advances time at once, so a 15 s wait costs nothing.
// Shared by every thread that uses it; each sleep moves everyone's time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t filetime = 133'000'000'000'000'000ull)
        : filetime_start_(filetime) {}
    std::chrono::nanoseconds now() override { return std::chrono::nanoseconds(ns_.load()); }
    void sleep_for(std::chrono::nanoseconds d) override {
        sleeps_.fetch_add(1);
        if (d.count() > 0) ns_.fetch_add(d.count());
    }
    std::chrono::nanoseconds block_for(std::chrono::nanoseconds d) override {
        sleep_for(d);
        return std::chrono::nanoseconds(0);
    }
    std::uint64_t system_filetime() override {
        return filetime_start_ + static_cast<std::uint64_t>(ns_.load() / 100);
    }
    void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }
    std::uint64_t sleep_count() const { return sleeps_.load(); }

private:
    std::uint64_t filetime_start_;
    std::atomic<std::int64_t> ns_{0};
    std::atomic<std::uint64_t> sleeps_{0};
};

// FILETIME count to milliseconds since the Unix epoch: 0 before the epoch.
std::uint64_t filetime_to_unix_millis(std::uint64_t filetime);

}  // namespace orvo::platform
