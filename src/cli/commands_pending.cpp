/*
 * Defines the four commands so that each ends in usage_error() without reading its arguments.
 */
#include "cli/commands.h"
namespace orvo::cli {
CliResult list_command(Console&) { usage_error(); }
CliResult config_command(ArgReader&, Console&) { usage_error(); }
CliResult map_command(ArgReader&, CliEnv&) { usage_error(); }
CliResult plan_command(ArgReader&, CliEnv&) { usage_error(); }
}  // namespace orvo::cli
