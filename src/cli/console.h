// The console of the `orvo` process: whole lines on standard output and
// standard error (lines from several threads never interleave), one line
// read from standard input, and the console's stop events (Ctrl+C,
// Ctrl+Break, closing the console; SIGINT, SIGTERM and SIGHUP on host).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/os_error.h"

namespace orvo::cli {

class Console {
public:
    virtual ~Console() = default;
    // Writes the line and one line feed in one piece.
    virtual void out_line(std::string_view line) = 0;
    virtual void err_line(std::string_view line) = 0;
    // Writes text as it is (the usage text).
    virtual void err_text(std::string_view text) = 0;
    // Reads one line from standard input; end of input counts as a line.
    virtual Result<void, platform::OsError> read_line() = 0;
};

// The process's console. On Windows standard output and error are switched
// to binary mode first, so a line ends in one line feed.
Console& default_console();

// The command line as UTF-8 texts, the program path first.
std::vector<std::string> process_arguments(int argc, char** argv);

// Why a run stops waiting.
enum class StopCause { enter, end_of_input, console_event, read_error };

// Shared between the waiting main thread, the standard-input reader and the
// console event handler; the first request wins.
class StopSignal {
public:
    void request(StopCause cause, std::optional<platform::OsError> error = std::nullopt);
    // Waits for a request, at most `limit` when given; returns the cause.
    std::optional<StopCause> wait(std::optional<std::chrono::nanoseconds> limit);
    std::optional<platform::OsError> read_error() const;
    std::optional<StopCause> cause() const;

    // The run has put everything back (a console close event waits for it).
    void mark_restored();
    bool wait_restored(std::chrono::nanoseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<StopCause> cause_;
    std::optional<platform::OsError> error_;
    bool restored_ = false;
};

// Routes the console's stop events into the signal for as long as the
// returned guard lives; without a guard they end the process as usual.
class ConsoleStopGuard {
public:
    explicit ConsoleStopGuard(std::shared_ptr<StopSignal> signal);
    ~ConsoleStopGuard();
    ConsoleStopGuard(const ConsoleStopGuard&) = delete;
    ConsoleStopGuard& operator=(const ConsoleStopGuard&) = delete;

private:
    std::shared_ptr<StopSignal> signal_;
    std::shared_ptr<void> route_;  // on host, the signals' route
};

// Starts a detached reader of one standard-input line that requests the
// stop when the line (or the end of input, or a read error) arrives.
void start_stdin_reader(Console& console, std::shared_ptr<StopSignal> signal);

}  // namespace orvo::cli
