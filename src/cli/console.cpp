/*
 * Carries a stop request from whichever thread sees it first to the thread that waits for it. The
 * reader thread or a console event calls request(), which wakes wait(). The other direction uses
 * the same mutex and condition variable: mark_restored() releases wait_restored().
 */
#include "cli/console.h"

#include <thread>

namespace orvo::cli {

// A later request is dropped together with its error, so cause and error always belong together.
void StopSignal::request(StopCause cause, std::optional<platform::OsError> error) {
    {
        std::lock_guard lock(mutex_);
        if (cause_) return;
        cause_ = cause;
        error_ = std::move(error);
    }
    cv_.notify_all();
}

// A request made before the wait returns at once; an empty result means the limit passed.
std::optional<StopCause> StopSignal::wait(std::optional<std::chrono::nanoseconds> limit) {
    std::unique_lock lock(mutex_);
    if (limit) {
        cv_.wait_for(lock, *limit, [&] { return cause_.has_value(); });
    } else {
        cv_.wait(lock, [&] { return cause_.has_value(); });
    }
    return cause_;
}

std::optional<platform::OsError> StopSignal::read_error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<StopCause> StopSignal::cause() const {
    std::lock_guard lock(mutex_);
    return cause_;
}

void StopSignal::mark_restored() {
    {
        std::lock_guard lock(mutex_);
        restored_ = true;
    }
    cv_.notify_all();
}

// Returns false on timeout. restored_ is never cleared, so a signal serves one run.
bool StopSignal::wait_restored(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return restored_; });
}

void start_stdin_reader(Console& console, std::shared_ptr<StopSignal> signal) {
    // Detached: a run stopped by a console event leaves it blocked in the
    // read until the process ends; it owns what it touches.
    std::thread([&console, signal = std::move(signal)] {
        try {
            auto line = console.read_line();
            if (line) {
                signal->request(StopCause::enter);
            } else {
                signal->request(StopCause::read_error, line.error());
            }
        } catch (...) {
            // An exception leaving the thread would end the process, so it becomes a read error.
            signal->request(StopCause::read_error,
                            platform::OsError{platform::ErrorKind::other, 0, "standard input read failed"});
        }
    }).detach();
}

}  // namespace orvo::cli
