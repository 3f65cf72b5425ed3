// The tray's call of the Quick Access runner.
#pragma once

#include "quick_access/ui_worker.h"
#include "tray/tray_entry.h"

namespace orvo::tray {

// The runner with the window hidden: only the tray icon shows at first.
// Without a spawner, the UI worker of the product.
TrayResult run_tray_ui(quick_access::SpawnUiWorker spawn_worker = {});

}  // namespace orvo::tray
