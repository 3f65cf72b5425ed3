#include "cli/cli.h"

int main(int argc, char** argv) {
    orvo::cli::CliEnv env;
    if (!orvo::cli::prepare_process(env)) return 1;
    return orvo::cli::cli_main(orvo::cli::process_arguments(argc, argv), env);
}
