// On host the process runs on the simulated machine: the one that
// ORVO_SIM_MACHINE describes, or the built-in one; its sessions run on it.
#include "app/startup.h"
#include "mapping/session_env_sim.h"

namespace orvo::app {

Result<void, std::string> prepare_machine() {
    if (auto built = sim::build_process_machine(); !built) return fail(std::move(built).error());
    mapping::set_process_session_env(mapping::sim_session_env(sim::machine()));
    return {};
}

}  // namespace orvo::app
