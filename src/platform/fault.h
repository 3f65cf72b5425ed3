// Fault injection for the simulated and wrapped seams: any named call can be
// made to fail once, a number of times, or always, with a chosen code; calls
// are recorded in order so tests can assert the orders that matter.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform {

class FaultPlan {
public:
    static constexpr int kAlways = -1;

    // Makes `call` fail `times` times (kAlways: every time) with `code`,
    // after letting `skip` calls succeed first.
    void fail(const std::string& call, std::uint32_t code, int times = 1, int skip = 0);
    void fail_always(const std::string& call, std::uint32_t code) { fail(call, code, kAlways); }
    void clear(const std::string& call);
    void clear_all();

    // Records the call and returns the code it must fail with, if any.
    std::optional<std::uint32_t> hit(const std::string& call);

    std::vector<std::string> calls() const;
    std::size_t count(const std::string& call) const;
    void clear_calls();

private:
    struct Fault {
        std::uint32_t code;
        int remaining;
        int skip;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    std::vector<std::string> calls_;
};

}  // namespace orvo::platform
