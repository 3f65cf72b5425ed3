// The commands of `orvo`, dispatched by run_cli_command.
#pragma once

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/console.h"

namespace orvo::cli {

CliResult list_command(Console& console);
CliResult config_command(ArgReader& reader, Console& console);
CliResult map_command(ArgReader& reader, CliEnv& env);
CliResult plan_command(ArgReader& reader, CliEnv& env);

}  // namespace orvo::cli
