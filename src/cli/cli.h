// The entry of the console program `orvo`: start-up, the command line, the
// commands, and the exit codes 0 (success), 1 (error) and 2 (usage).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_error.h"
#include "app/dpi.h"
#include "cli/args.h"
#include "cli/console.h"
#include "common/result.h"

namespace orvo::cli {


inline constexpr const char* kUsageText =
    "usage:\n"
    "  orvo --version\n"
    "  orvo list\n"
    "  orvo map [--target <monitor-device-path>] [--hold-ms <milliseconds>]\n"
    "  orvo plan validate <plan.json>\n"
    "  orvo plan run <plan.json> [--hold-ms <milliseconds>]\n"
    "  orvo config path|show|set-target <monitor-device-path>|clear-target|reset\n"
    "  orvo shutdown\n"
    "  orvo ui\n";

using CliResult = Result<void, CliError>;

// What the entry needs of the process; tests give their own.
struct CliEnv {
    Console* console = &default_console();
    app::DpiCalls* dpi = &app::default_dpi_calls();
    // The Quick Access UI runner, where the program has one.
    std::function<CliResult()> run_ui;
};

// Start-up and one command; returns the process exit code.
int cli_main(const std::vector<std::string>& args, CliEnv& env);

// DPI awareness, argument reading and dispatch. Throws UsageError.
CliResult run_cli_command(const std::vector<std::string>& args, CliEnv& env);

}  // namespace orvo::cli
