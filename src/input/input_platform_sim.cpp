// On host the capture talks to the simulated machine's input.
#include <atomic>

#include "input/input_platform.h"
#include "sim/input/sim_input.h"

namespace orvo::input {
namespace {
std::atomic<InputPlatform*> g_platform{nullptr};
}

InputPlatform& default_input_platform() {
    InputPlatform* chosen = g_platform.load();
    return chosen ? *chosen : sim::shared_input();
}

void set_input_platform(InputPlatform* platform) { g_platform.store(platform); }

}  // namespace orvo::input
