// Threads a stop left to end by themselves still use what the process's
// exit destroys (the log; on host the simulated machine), so the exit waits
// for them. One that has neither ended nor finished a step of its work
// within the limit is taken as hung: the process then ends at once with
// exit code 1, after a warning on standard error and an ERROR record that
// say which thread it was, and after ending what such threads started
// outside the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::diagnostics {

class LeftThreads {
public:
    // What a thread of this kind may have started outside the process
    // (child processes); ended when the exit gives up on any left thread.
    using EndOutsideWork = void (*)() noexcept;
    // `module` and `message` go into the record of a hung exit.
    LeftThreads(std::string_view module, std::string_view message, std::chrono::nanoseconds exit_limit,
                EndOutsideWork end_outside_work = nullptr);
    LeftThreads(const LeftThreads&) = delete;
    LeftThreads& operator=(const LeftThreads&) = delete;

    // Around the body of every such thread, `ended` as its last act.
    void started();
    void ended();
    // Before a thread is left to end by itself: from then on the exit
    // waits. Call it after everything the thread touches was made, so the
    // wait runs before any of it is destroyed.
    void leaving_one();
    // In place of detaching a thread left to end by itself (leaving_one
    // included): the exit joins it once every thread of this kind has
    // ended, so none is still running its last steps while the process's
    // end takes down what they use.
    void leave(std::thread thread);
    // A thread of this kind finished a step of its work (one call of a
    // queue it works off): it is not hung, and the exit's limit starts
    // again from here.
    void progress();
    void set_exit_limit(std::chrono::nanoseconds limit);

    // The exit's wait; false when a thread is still running and none made
    // progress within the limit.
    bool wait_for_all();
    void report_hung() const noexcept;
    void end_outside_work() const noexcept;
    // Joins the threads left so far; only once wait_for_all has seen them end.
    void join_left();

private:
    std::string module_;
    std::string message_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
    std::uint64_t progress_ = 0;
    std::vector<std::thread> left_;
    std::chrono::nanoseconds limit_;
    EndOutsideWork end_outside_work_;
};

}  // namespace orvo::diagnostics
