/*
 * Keeps the exit of the process from running past threads that were left behind. The first call of
 * leaving_one installs an exit handler, and a kind enters a shared registry once; the handler then
 * goes through the registered kinds, waiting on the counters that started, ended and progress
 * change under the kind's mutex. When a kind has no thread running, its left threads are joined;
 * otherwise the process ends on the spot.
 */
#include "diagnostics/left_threads.h"

#include <cstdlib>
#include <vector>

#include "diagnostics/diagnostics.h"

namespace orvo::diagnostics {
namespace {

// Never destroyed: the exit walks it after static objects may be gone.
struct Registry {
    std::mutex mutex;
    std::vector<LeftThreads*> kinds;
};
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

void wait_at_exit() {
    std::vector<LeftThreads*> kinds;
    {
        // Copied under the lock and walked without it: a wait can last long, and leaving_one needs
        // this mutex.
        std::lock_guard lock(registry().mutex);
        kinds = registry().kinds;
    }
    for (auto* kind : kinds) {
        if (kind->wait_for_all()) {
            kind->join_left();
            continue;
        }
        // Whatever the threads left behind started must not outlive us.
        for (auto* other : kinds) other->end_outside_work();
        kind->report_hung();
        // Runs no further exit handlers or static destructors, so nothing is destroyed under the
        // thread that still runs.
        std::_Exit(EXIT_FAILURE);
    }
}

}  // namespace

LeftThreads::LeftThreads(std::string_view module, std::string_view message, std::chrono::nanoseconds exit_limit,
                         EndOutsideWork end_outside_work)
    : module_(module), message_(message), limit_(exit_limit), end_outside_work_(end_outside_work) {}

void LeftThreads::started() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void LeftThreads::ended() {
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
}

void LeftThreads::leaving_one() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(wait_at_exit); });
    std::lock_guard lock(registry().mutex);
    for (auto* kind : registry().kinds)
        if (kind == this) return;
    registry().kinds.push_back(this);
}

void LeftThreads::leave(std::thread thread) {
    leaving_one();
    std::lock_guard lock(mutex_);
    left_.push_back(std::move(thread));
}

void LeftThreads::join_left() {
    std::vector<std::thread> left;
    {
        std::lock_guard lock(mutex_);
        // Taken out first so the joins run without mutex_, which ended() has to lock.
        left.swap(left_);
    }
    for (auto& thread : left)
        if (thread.joinable()) thread.join();
}

void LeftThreads::progress() {
    std::lock_guard lock(mutex_);
    ++progress_;
    ended_.notify_all();
}

void LeftThreads::set_exit_limit(std::chrono::nanoseconds limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

bool LeftThreads::wait_for_all() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A step renews the limit: with 5 s and steps at 4 s and 8 s, the wait gives up at 13 s.
        const std::uint64_t seen = progress_;
        if (!ended_.wait_for(lock, limit_, [&] { return running_ == 0 || progress_ != seen; })) return false;
        if (running_ == 0) return true;
    }
}

void LeftThreads::end_outside_work() const noexcept {
    if (end_outside_work_) end_outside_work_();
}

void LeftThreads::report_hung() const noexcept {
    print_warning(message_);
    // An ERROR record reaches the disk before log_event returns: the log
    // says why this run ended as it did.
    try {
        log_event(LogLevel::error, module_, "exit", std::nullopt, message_);
    } catch (...) {
    }
}

}  // namespace orvo::diagnostics
