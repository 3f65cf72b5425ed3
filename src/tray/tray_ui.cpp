/*
 * Blocks while the UI runs, then passes any failure on as a tray error.
 */
#include "tray/tray_ui.h"

#include "quick_access/ui_worker.h"
#include "ui/qt_runner.h"

namespace orvo::tray {

TrayResult run_tray_ui(quick_access::SpawnUiWorker spawn_worker) {
    if (!spawn_worker) spawn_worker = quick_access::ui_worker_spawner();
    // False starts with the window hidden.
    auto ran = ui::run_ui(false, std::move(spawn_worker));
    if (!ran) return fail(app::message_error(std::move(ran).error()));
    return {};
}

}  // namespace orvo::tray
