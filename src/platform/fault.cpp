/*
 * Answers each named call from a table of planned failures and logs it, under one mutex so that
 * threads can share a plan. A hit is logged first, then uses up a skip or a failure. Log and table
 * are cleared separately.
 */
#include "platform/fault.h"

#include <algorithm>

namespace orvo::platform {

void FaultPlan::fail(const std::string& call, std::uint32_t code, int times, int skip) {
    std::lock_guard lock(mutex_);
    // Planning the same call again replaces the old entry with whatever skips and failures it had
    // left.
    faults_[call] = Fault{code, times, skip};
}

void FaultPlan::clear(const std::string& call) {
    std::lock_guard lock(mutex_);
    faults_.erase(call);
}

void FaultPlan::clear_all() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<std::uint32_t> FaultPlan::hit(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    auto it = faults_.find(call);
    if (it == faults_.end()) return std::nullopt;
    Fault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    // Copied first, since the erase destroys the entry `f` refers to. With times 2 and skip 1, the
    // first call passes, the second and third fail, and the fourth passes again.
    const std::uint32_t code = f.code;
    if (f.remaining != kAlways && --f.remaining <= 0) faults_.erase(it);
    return code;
}

std::vector<std::string> FaultPlan::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FaultPlan::count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
}

void FaultPlan::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace orvo::platform
