// A session environment on a simulated machine (host only): its clock and
// its desktop's windows; displays and devices are the build's own, which
// on host are the simulated machine's.
#pragma once

#include "mapping/session.h"
#include "sim/machine/machine.h"

namespace orvo::mapping {

inline SessionEnv sim_session_env(const sim::Machine& machine) {
    SessionEnv env;
    env.clock = machine.clock();
    env.windows.windows = machine.windows();
    env.windows.clock = machine.clock();
    return env;
}

}  // namespace orvo::mapping
