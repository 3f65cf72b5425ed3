#include "tray/tray_ui.h"

#include "quick_access/ui_worker.h"
#include "ui/ui_runner.h"

namespace orvo::tray {

TrayResult run_tray_ui() {
    auto ran = ui::run_ui(false, quick_access::ui_worker_spawner());
    if (!ran) return fail(app::message_error(std::move(ran).error()));
    return {};
}

}  // namespace orvo::tray
