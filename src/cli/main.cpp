#include "app/startup.h"
#include "cli/cli.h"
#include "common/text.h"

int main(int argc, char** argv) {
    orvo::cli::CliEnv env;  // the console first: binary-mode standard streams
    if (auto machine = orvo::app::prepare_machine(); !machine) {
        env.console->err_line("Error: " + orvo::debug_quote(machine.error()));
        return 1;
    }
    return orvo::cli::cli_main(orvo::cli::process_arguments(argc, argv), env);
}
