/*
 * Passes on the bool from signal_shutdown(), or turns its error text into a CliError.
 */
#include "cli/commands.h"
#include "cli/shutdown_signal.h"

namespace orvo::cli {

Result<bool, CliError> signal_shutdown_command() {
    auto signalled = signal_shutdown();
    if (!signalled) return fail(message_error(signalled.error()));
    return *signalled;
}

}  // namespace orvo::cli
