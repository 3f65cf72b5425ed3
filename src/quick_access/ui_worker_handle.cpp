/*
 * Carries updates from the worker to the UI thread and ends the worker's thread. A posted update
 * looks up the window, tray and timers when it runs on the loop, so it is dropped if the window or
 * timers are gone by then.
 */
#include "quick_access/apply_update.h"
#include "quick_access/ui_worker.h"

namespace orvo::quick_access {

void post_ui_update(const UiContext& context, UiUpdate update) {
    if (!context.loop) return;
    (void)context.loop->post([context, update = std::move(update)]() mutable {
        run_ui_update(context, std::move(update));
    });
}

void run_ui_update(const UiContext& context, UiUpdate update) {
    auto window = context.window.upgrade();
    if (!window || !context.timers) return;
    auto tray = context.tray.upgrade();
    apply_ui_update(*window, tray.get(), context.state, *context.timers, std::move(update));
}

void request_display_discovery(const UiWorker& worker) {
    if (worker.jobs) (void)worker.jobs->send(UiJob{UiJob::Discover{}});
}

void stop_ui_worker(UiWorker worker) {
    // The flag comes first: a start in progress can see it, while the Shutdown job waits in the
    // queue.
    if (worker.stop) worker.stop->store(true);
    if (worker.jobs) (void)worker.jobs->send(UiJob{UiJob::Shutdown{}});
    if (worker.thread.joinable()) worker.thread.join();
}

void detach_ui_worker(UiWorker worker) {
    if (worker.thread.joinable()) worker.thread.detach();
}

}  // namespace orvo::quick_access
