// What the UI benchmarks share: a session of their own (app-data and
// runtime folders, a name space for the simulated machine's named objects),
// the programs run as a user runs them with their standard error read line
// by line as it comes, and a process's CPU time and memory from /proc.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::ui::bench {

using Clock = std::chrono::steady_clock;

// The line Qt's software render loop logs for every frame it draws, with
// the logging rule below on.
inline constexpr std::string_view kFrameRendered = "Frame rendered with 'software' renderloop";
inline constexpr const char* kFrameLoggingRule = "qt.scenegraph.time.renderloop.debug=true";

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The variables a program of the session runs with: offscreen, frames
    // logged, its own folders and name space.
    const std::map<std::string, std::string>& env() const { return env_; }
    // The same for this process (the runner run in-process).
    void apply_here() const;

private:
    std::string root_;
    std::map<std::string, std::string> env_;
};

class Program {
public:
    // Standard output is discarded; standard error is read by the calls below.
    Program(const std::string& path, const std::vector<std::string>& args, const Session& session);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // Reads standard error until it holds `text` past what earlier waits
    // found: when it was read, or nothing at the limit or when the program
    // ended first.
    std::optional<Clock::time_point> wait_for_error_line(std::string_view text, std::chrono::milliseconds limit);
    // Reads standard error for `duration`: how often `text` came.
    int count_error_lines(std::string_view text, std::chrono::milliseconds duration);
    // Reads to the end; the exit code (128 + signal when killed).
    int wait();
    const std::string& error_output() const { return err_; }

private:
    // Reads what arrives within `timeout_ms`; false once the stream closed.
    bool pump(int timeout_ms);

    pid_t pid_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
    Clock::time_point started_;
    std::string err_;
    std::size_t searched_ = 0;  // where the next search for a line starts
};

// Runs a program of the session to its end; its exit code.
int run_program(const std::string& path, const std::vector<std::string>& args, const Session& session);

// User and system time of every thread of the process, in milliseconds.
double process_cpu_ms(pid_t pid);
// The process's resident memory, in KiB.
double resident_kib(pid_t pid);

double median(std::vector<double> values);
double milliseconds(Clock::duration d);

// One fresh session a cycle: starts `program`, times it to the first
// standard-error line holding `marker`, then ends it with `orvo shutdown`
// (`orvo` at `console`) and expects both to exit 0. The median is a counter.
void time_cold_starts(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                      std::string_view marker, const std::string& console);
// The figures of an idle period: CPU time, its share of one core, frames drawn.
void report_idle(benchmark::State& state, double cpu_ms, double idle_ms, int frames_drawn);

}  // namespace orvo::ui::bench
