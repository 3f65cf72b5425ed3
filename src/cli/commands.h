// The commands of `orvo`, dispatched by run_cli_command.
#pragma once

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "display/display.h"

namespace orvo::cli {

Result<bool, CliError> signal_shutdown_command();
// The displays whose id equals `id` ignoring ASCII case, in their order.
std::vector<display::DisplayInfo> find_displays_by_id(std::vector<display::DisplayInfo> displays,
                                                      std::string_view id);
CliResult list_command(Console& console);
CliResult config_command(ArgReader& reader, Console& console);
CliResult map_command(ArgReader& reader, CliEnv& env);
CliResult plan_command(ArgReader& reader, CliEnv& env);

}  // namespace orvo::cli
