/*
 * Prepares the process, then hands the arguments to cli_main, whose return value becomes the exit
 * code; if the machine cannot be prepared, the program ends with 1 before the arguments are
 * processed.
 */
#include "app/startup.h"
#include "cli/cli.h"
#include "common/text.h"
#ifndef _WIN32
#include "platform/stop_signals.h"
#endif
#ifdef ORVO_HAS_UI
#include "ui/qt_runner.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    orvo::platform::ignore_file_size_signal();
#endif
    orvo::cli::CliEnv env;  // the console first: binary-mode standard streams
#ifdef ORVO_HAS_UI
    // Only the error needs converting; a successful run gives an empty result.
    env.run_ui = []() -> orvo::cli::CliResult {
        if (auto ran = orvo::ui::run_cli_ui(); !ran) return orvo::fail(orvo::app::message_error(ran.error()));
        return {};
    };
#endif
    if (auto machine = orvo::app::prepare_machine(); !machine) {
        env.console->err_line("Error: " + orvo::debug_quote(machine.error()));
        return 1;
    }
    return orvo::cli::cli_main(orvo::cli::process_arguments(argc, argv), env);
}
