// Test support: runs a program as a user would, with its own environment
// additions and standard input, and collects its output and exit code.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::testing {

struct ProcessOutput {
    int exit_code = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables set (a value) or removed (nullopt) for the child.
    std::map<std::string, std::optional<std::string>> env;
    // Standard input: this text and then end of input, unless keep_stdin_open.
    std::string input;
    bool keep_stdin_open = false;
};

class RunningProcess {
public:
    virtual ~RunningProcess() = default;
    // Writes to the child's standard input (when kept open).
    virtual void write_input(const std::string& text) = 0;
    virtual void close_input() = 0;
    // Sends the console's stop event (SIGINT on host).
    virtual void interrupt() = 0;
    // Reads until the child's standard output holds `text`, or the limit.
    virtual bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) = 0;
    virtual ProcessOutput wait() = 0;
    // The child's process id (to find its windows, for example).
    virtual unsigned long id() const = 0;
};

std::unique_ptr<RunningProcess> start_process(const std::string& program, const std::vector<std::string>& args,
                                              const ProcessOptions& options);
ProcessOutput run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace orvo::testing
