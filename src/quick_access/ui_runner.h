// The UI runner: one Quick Access UI per logon session, its windows, state,
// handlers and worker, the event loop, and an exit that hides the windows
// first and then saves the drafts and stops the worker. The order of the
// steps is here, without the toolkit; the toolkit's binding gives a
// UiToolkit.
#pragma once

#include <memory>
#include <string>

#include "app/single_instance.h"
#include "common/result.h"
#include "quick_access/group_drafts.h"
#include "quick_access/services.h"
#include "quick_access/ui_loop.h"
#include "quick_access/ui_worker.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// What the runner asks of the UI toolkit, in the order it asks.
class UiToolkit {
public:
    virtual ~UiToolkit() = default;
    // The native windowing back end with its software renderer.
    virtual Result<void, std::string> select_backend() = 0;
    // The cross-thread channel into the UI event loop; made on first use,
    // on the UI thread, and shared with the shutdown listener.
    virtual Result<std::shared_ptr<UiEventLoop>, std::string> event_loop() = 0;
    // The windows, hidden, bound to views the toolkit keeps until
    // release_windows(); the views were made with std::make_shared.
    virtual Result<std::shared_ptr<QuickAccessWindow>, std::string> create_root_window() = 0;
    virtual Result<std::shared_ptr<TrayMenu>, std::string> create_tray_menu() = 0;
    virtual UiTimers& timers() = 0;
    // The shell and the other services with the toolkit's timers.
    virtual UiServices services() = 0;
    // Runs the loop until it is told to quit; an error of the loop itself.
    virtual Result<void, std::string> run_event_loop() = 0;
    virtual void release_windows() = 0;
};

struct UiRunOptions {
    bool show_window = false;
    // The product's names; tests give their own.
    std::string instance_mutex = std::string(app::kUiInstanceMutexName);
    std::string shutdown_event = std::string(app::kShutdownEventName);
    Storage storage;
    SpawnUiWorker spawn_worker;
};

// Success at once when another UI runs; an error for a failed start-up or
// a failed event loop; otherwise success once the loop has ended, the
// drafts are saved and the worker has stopped.
Result<void, std::string> run_ui(UiToolkit& toolkit, const UiRunOptions& options);

}  // namespace orvo::quick_access
