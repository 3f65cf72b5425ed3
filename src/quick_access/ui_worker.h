// The UI worker: the one thread of the controller that does slow work
// (display discovery, the mapping session and its stream hosts). The UI
// thread sends it jobs and never waits for it; it posts its updates back
// into the UI event loop, where they are applied to the shared state and
// the windows.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/displays.h"
#include "common/result.h"
#include "config/plan.h"
#include "display/display.h"
#include "mapping/session.h"
#include "quick_access/shared_state.h"
#include "quick_access/ui_loop.h"
#include "quick_access/ui_messages.h"
#include "quick_access/window_view.h"
#include "stream_host/worker.h"

namespace orvo::quick_access {

// What an update needs to reach the UI: weak handles of the two windows
// (they upgrade only on the UI thread), the shared state that the update
// is applied to, the event loop it is posted into, and the toolkit's timers
// (the notices' expiry; used on the UI thread only). The worker never
// locks or reads the state itself.
struct UiContext {
    WeakHandle<QuickAccessWindow> window;
    WeakHandle<TrayMenu> tray;
    UiState state;
    std::shared_ptr<UiEventLoop> loop;
    UiTimers* timers = nullptr;
};

// Queues the update on the UI event loop, in the order of the calls; an
// update posted while the loop is not live is dropped unapplied.
void post_ui_update(const UiContext& context, UiUpdate update);
// The posted closure's body on the UI thread: dropped when the root window
// is gone (the tray is optional), else applied.
void run_ui_update(const UiContext& context, UiUpdate update);

// The handle the runner keeps of the worker thread.
struct UiWorker {
    std::shared_ptr<JobSender> jobs;
    // Set by stop_ui_worker before its Shutdown job; it also cancels a
    // session start that is under way.
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;
};

using SpawnUiWorker = std::function<UiWorker(UiContext)>;

// What the worker runs on. Every member left empty means the process's
// own: its mapping sessions, its displays, the running system's stream
// hosts, and post_ui_update into the context's loop.
struct UiWorkerDeps {
    std::function<Result<mapping::MappingSession, mapping::MappingError>(
        config::MappingPlan, mapping::MappingEventSink, std::shared_ptr<std::atomic<bool>> cancel)>
        start_session;
    std::function<Result<void, mapping::MappingError>(mapping::MappingSession&)> stop_session;
    std::function<app::DisplayList()> read_displays;
    stream_host::StreamHostWorkerDeps stream_hosts;
    std::function<void(UiUpdate)> post;
};

// Starts the worker thread; it first has the stream hosts of an earlier
// run stopped. A thread that cannot be made ends the program: the UI
// cannot run without its worker.
UiWorker spawn_ui_worker(UiContext context, UiWorkerDeps deps = {});
// The runner's way to start the worker with these dependencies.
SpawnUiWorker ui_worker_spawner(UiWorkerDeps deps = {});

// One discovery: a DisplayList of the physical displays in the order read,
// or DiscoveryFailed (with its record).
void discover_displays_job(const UiWorkerDeps& deps, const UiContext& context);

void request_display_discovery(const UiWorker& worker);
// Sets the stop flag, sends Shutdown and waits for the thread to end.
void stop_ui_worker(UiWorker worker);
// Leaves the thread to end by itself (the event loop failed).
void detach_ui_worker(UiWorker worker);

}  // namespace orvo::quick_access
