// On host the window system is the simulated desktop.
#include "sim/windows/sim_windows.h"
#include "window_migration/window_system.h"

namespace orvo::window_migration {

std::shared_ptr<WindowSystem> default_window_system() { return sim::shared_sim_windows(); }

std::shared_ptr<platform::Clock> default_window_clock() { return sim::shared_sim_windows()->shared_clock(); }

}  // namespace orvo::window_migration
