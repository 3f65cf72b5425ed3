// The seam of the stream host manager: where the executable and the system
// folder are, whether a file exists, and the child process runner.
//
// The runner starts one program by its full path (never a search), with its
// standard input on the null device and its standard output and error
// captured through pipes that are read at the same time, so a child that
// fills both cannot deadlock against us. Only these three handles are
// inherited. It waits for the child to end without a time limit, but once
// the child has ended it waits only a bounded time for the pipes to close:
// a process started by the child may hold them open for as long as it runs.
//
// While a call runs, the child and whatever it starts form one tree the
// runner can end (a process group on POSIX, a job object on Windows); once
// the child has ended the tree is let go, so what a script started on
// purpose (a stream host instance) keeps running.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/os_error.h"

namespace orvo::stream_host {

using platform::OsError;
using platform::OsResult;

// CREATE_NO_WINDOW: the console child gets no window of its own.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000u;

// How long the pipes may stay open after the child has ended.
inline constexpr std::chrono::milliseconds kPipeDrainAfterExit{2000};

struct ChildCommand {
    std::string program;                 // full path, UTF-8
    std::vector<std::string> arguments;  // after the program name, one entry each
    std::uint32_t creation_flags = 0;
    // Standard input is always the null device; standard output and
    // standard error are always captured.
};

struct ChildOutput {
    std::int32_t exit_code = 0;
    std::string output;  // standard output, raw bytes
    std::string error;   // standard error, raw bytes
    // True when a pipe was still open when the wait after exit ran out; what
    // had been read until then is kept.
    bool pipes_abandoned = false;
};

// Runs the command and waits as described above; fails only when the child
// cannot be started.
OsResult<ChildOutput> run_child_process(const ChildCommand& command,
                                        std::chrono::milliseconds drain_after_exit = kPipeDrainAfterExit);

// Ends the tree of every call still running, at once, and refuses calls
// from then on: for an exit that gives up on a script, so nothing started
// for this process outlives it. The calls return as with a killed child.
void end_running_children() noexcept;

// The Windows command line for a program and its arguments: each one quoted
// by the rules that CommandLineToArgvW and the C runtime undo, so that every
// argument arrives as exactly one, unchanged.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& arguments);
std::string quote_windows_argument(const std::string& argument);

class StreamHostSystem {
public:
    virtual ~StreamHostSystem() = default;
    // The full path of the running executable (GetModuleFileNameW).
    virtual OsResult<std::string> executable_path() = 0;
    // The system folder (GetSystemDirectoryW).
    virtual OsResult<std::string> system_directory() = 0;
    // True only for an existing file; a folder of that name does not count.
    virtual bool is_file(const std::string& path) = 0;
    virtual OsResult<ChildOutput> run_child(const ChildCommand& command) = 0;
};

// The running system. On host: the simulated machine's installation, whose
// instance manager and powershell.exe are the build's stand-ins.
StreamHostSystem& default_stream_host_system();

}  // namespace orvo::stream_host
