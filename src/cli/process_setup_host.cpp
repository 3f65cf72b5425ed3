// On host the program runs on the simulated machine: the one that
// ORVO_SIM_MACHINE describes, or the built-in one.
#include "cli/cli.h"
#include "mapping/session.h"
#include "sim/machine/machine.h"

namespace orvo::cli {

bool prepare_process(CliEnv& env) {
    auto built = sim::build_process_machine();
    if (!built) {
        env.console->err_line("Error: " + debug_quote(built.error()));
        return false;
    }
    mapping::set_process_session_env(sim::machine().session_env());
    return true;
}

}  // namespace orvo::cli
