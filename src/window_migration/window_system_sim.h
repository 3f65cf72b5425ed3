// The window system over a simulated desktop (host only): the process's is
// the simulated machine's; tests give a desktop of their own.
#pragma once

#include <memory>

#include "window_migration/window_system.h"

namespace orvo::sim {
class SimWindows;
}

namespace orvo::window_migration {

std::shared_ptr<WindowSystem> sim_window_system(std::shared_ptr<sim::SimWindows> desktop);

}  // namespace orvo::window_migration
