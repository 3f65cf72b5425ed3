// What the UI benchmarks share: a session of their own (app-data and
// runtime folders, a name space for the simulated machine's named objects),
// the programs run as a user runs them with their standard error read line
// by line as it comes, a process's CPU time, wake-ups and memory from /proc,
// and the paints an X server sees (through its Damage extension), so a start
// is timed to the picture on the display rather than to a log line.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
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
    // `display`: the X display its programs draw on (the xcb platform), or
    // empty for the offscreen platform.
    explicit Session(const std::string& display = {});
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
// How often the process's threads went to sleep and were woken: their
// voluntary context switches, by thread id.
using Wakeups = std::map<long, long long>;
Wakeups wakeups(pid_t pid);
// The wake-ups since `before`, thread by thread: a thread that ended
// meanwhile is left out rather than taking its earlier ones away.
long long wakeups_since(pid_t pid, const Wakeups& before);

double median(std::vector<double> values);
double milliseconds(Clock::duration d);

// The display the X benchmarks draw on ($DISPLAY), or empty with the reason
// in `why` when there is none.
std::string x_display(std::string& why);
// The program's path on PATH, or empty.
std::string find_on_path(const std::string& program);

// Watches an X display for paints of windows created after it started
// watching: a top-level window once it is mapped, or one a tray host took
// in (reparented away from the root) once the host mapped it.
class XPaints {
public:
    struct Paint {
        Clock::time_point at;
        std::uint32_t window = 0;
        int width = 0;
        int height = 0;
    };
    enum class Where { top_level, embedded };

    // Null, with the reason in `why`, when the display cannot be opened or
    // has no Damage extension.
    static std::unique_ptr<XPaints> open(const std::string& display, std::string& why);
    ~XPaints();
    XPaints(const XPaints&) = delete;
    XPaints& operator=(const XPaints&) = delete;

    // The first paint of such a window from now on, or nothing at the limit.
    std::optional<Paint> wait_paint(Where where, std::chrono::milliseconds limit);
    // Forgets the windows seen so far (the next program's are new ones).
    void forget();
    // Whether a client owns the selection (a tray host owns
    // "_NET_SYSTEM_TRAY_S0" once it is ready), asking until the limit.
    bool selection_owned(const std::string& selection, std::chrono::milliseconds limit);

private:
    struct Impl;
    explicit XPaints(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The floors the start is compared with, with the same toolkit flags
// (software renderer, Basic style) and window flags: a bare Qt Quick window
// of the given size with one text, or the markup of a file (a static copy
// of the first page) in the bundled faces.
inline constexpr const char* kFloorProgram = ORVO_UI_BENCH_FLOOR;

// One fresh session a cycle on the X display: starts `program`, times it to
// the first paint of its window, ends it with `orvo shutdown` (`orvo` at
// `console`) and expects both to exit 0; then, with `with_floor`, in the
// same cycle, the bare floor of the window's size to its first paint, and
// the static copy in the file `page_copy` names, if it names one. Counters:
// the medians, their ratios and the window's size. `where`: the window the
// program shows.
void time_starts_to_paint(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                          XPaints::Where where, const std::string& console, bool with_floor,
                          const std::string& page_copy = {});
// The figures of an idle period: CPU time, its share of one core, frames
// drawn, and wake-ups a second (the figure that holds across machines).
void report_idle(benchmark::State& state, double cpu_ms, double idle_ms, int frames_drawn, long long wakeups);

}  // namespace orvo::ui::bench
