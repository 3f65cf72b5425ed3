/*
 * Supplies the real clock and the conversion from FILETIME counts to Unix milliseconds. Waits are
 * measured on the steady clock, so setting the system time does not stretch or cut them, while
 * calendar time is read separately. One instance, created on first use, serves every caller of
 * default_clock.
 */
#include "platform/clock.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace orvo::platform {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep_for(std::chrono::nanoseconds d) override {
        if (d.count() > 0) std::this_thread::sleep_for(d);
    }
    std::uint64_t system_filetime() override {
#ifdef _WIN32
        FILETIME ft;
        GetSystemTimePreciseAsFileTime(&ft);
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
#else
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        constexpr std::uint64_t kEpochDelta = 116'444'736'000'000'000ull;
        if (ts.tv_sec < 0) return 0;
        // Seconds and nanoseconds both become 100 ns units: 1 s and 500 ns add 10,000,000 + 5.
        return kEpochDelta + static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000ull +
               static_cast<std::uint64_t>(ts.tv_nsec) / 100;
#endif
    }
};

}  // namespace

Clock& default_clock() {
    static SystemClock clock;
    return clock;
}

std::uint64_t filetime_to_unix_millis(std::uint64_t filetime) {
    constexpr std::uint64_t kEpochDelta = 116'444'736'000'000'000ull;  // 11,644,473,600 s
    if (filetime < kEpochDelta) return 0;
    const std::uint64_t units = filetime - kEpochDelta;
    // whole seconds * 1000 + whole milliseconds of the remainder
    return (units / 10'000'000ull) * 1000ull + (units % 10'000'000ull) / 10'000ull;
}

}  // namespace orvo::platform
