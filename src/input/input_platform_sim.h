// The capture's platform over a simulated machine's input (host only): the
// process's is the machine's; tests give an input of their own.
#pragma once

#include <memory>

#include "input/input_platform.h"

namespace orvo::sim {
class SimInput;
}

namespace orvo::input {

std::unique_ptr<InputPlatform> sim_input_platform(sim::SimInput& input);

}  // namespace orvo::input
