// The tray's call of the Quick Access runner.
#pragma once

#include "tray/tray_entry.h"

namespace orvo::tray {

// The runner with the window hidden: only the tray icon shows at first.
TrayResult run_tray_ui();

}  // namespace orvo::tray
