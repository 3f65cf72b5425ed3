/*
 * Runs one command and turns its outcome into an exit code. cli_main() starts diagnostics and
 * calls run_cli_command(), which picks a handler by an exact, case-sensitive match. Misuse arrives
 * as an exception and prints the usage text, while other failures come back as values, logged by
 * their display text and printed in their debug form.
 */
#include "cli/cli.h"

#include <fmt/format.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "diagnostics/diagnostics.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "common/version.h"

namespace orvo::cli {

namespace diag = orvo::diagnostics;

int cli_main(const std::vector<std::string>& args, CliEnv& env) {
    Console& console = *env.console;
    if (auto warning = app::start_diagnostics(diag::module::cli, diag::text::cli_started))
        console.err_line(fmt::format("warning: diagnostics initialization failed: {}", *warning));
    CliResult result;
    try {
        result = run_cli_command(args, env);
    } catch (const UsageError&) {
        console.err_text(kUsageText);
        return 2;
    }
    if (result) return 0;
    diag::log_event(diag::LogLevel::error, diag::module::cli, "command", std::nullopt, result.error().display);
    console.err_line("Error: " + result.error().debug);
    return 1;
}

CliResult run_cli_command(const std::vector<std::string>& args, CliEnv& env) {
    // Comes before the arguments are read, so a failure here is reported as an error even when the
    // command line is also wrong.
    if (auto dpi = app::set_dpi_awareness(*env.dpi); !dpi) return fail(dpi.error());

    ArgReader reader(args);
    if (!reader.next()) usage_error();  // the program path
    const auto command = reader.next();
    if (!command) usage_error();

    Console& console = *env.console;
    if (*command == "ui") {
        if (!env.run_ui) return fail(app::message_error("the Quick Access UI is not available in this program"));
        return env.run_ui();
    }
    if (*command == "--version") {
        reader.expect_end();
        console.out_line(fmt::format("orvo {}", kVersion));
        return {};
    }
    if (*command == "shutdown") {
        // Checked before signalling, so "shutdown now" prints the usage and leaves a running UI
        // alone.
        reader.expect_end();
        auto signalled = app::signal_shutdown();
        if (!signalled) return fail(app::message_error(signalled.error()));
        // Finding nothing to signal is a success with exit code 0, not an error.
        console.out_line(*signalled ? "shutdown=signaled" : "shutdown=not-running");
        return {};
    }
    if (*command == "list") {
        reader.expect_end();
        return list_command(console);
    }
    // The reader now stands after the command name, so each handler reads on from its own first
    // argument.
    if (*command == "config") return config_command(reader, console);
    if (*command == "map") return map_command(reader, env);
    if (*command == "plan") return plan_command(reader, env);
    usage_error();
}

}  // namespace orvo::cli
