#include "quick_access/ui_runner.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/file_watch.h"
#include "diagnostics/diagnostics.h"
#include "platform/fs.h"
#include "quick_access/handlers.h"
#include "quick_access/placement.h"
#include "quick_access/saved_files.h"
#include "quick_access/ui_startup.h"
#ifndef _WIN32
#include "platform/stop_signals.h"
#endif

namespace orvo::quick_access {
namespace {

// One record per stage of the exit, so a slow or stuck exit shows where.
void exit_record(std::string_view message) {
    diagnostics::log_event(diagnostics::LogLevel::info, diagnostics::module::ui, "exit", std::nullopt, message);
}

// Undoes the windows' creation on every way out.
struct WindowsGuard {
    UiToolkit& toolkit;
    ~WindowsGuard() { toolkit.release_windows(); }
};

#ifndef _WIN32
// Ctrl+C and a termination signal end the UI as `orvo shutdown` does:
// through the shutdown event, so the drafts are saved on the way out. A
// signal that comes before the event exists is passed on once it does.
class StopSignalsToShutdown {
public:
    explicit StopSignalsToShutdown(std::string event)
        : state_(std::make_shared<State>(std::move(event))), route_([state = state_] { state->signalled(); }) {}
    // The shutdown event exists from here on.
    void listening() { state_->listening(); }

private:
    struct State {
        explicit State(std::string name) : event(std::move(name)) {}
        void signalled() {
            std::lock_guard lock(mutex);
            if (is_listening) {
                (void)app::signal_shutdown(event);
            } else {
                pending = true;
            }
        }
        void listening() {
            std::lock_guard lock(mutex);
            is_listening = true;
            if (pending) (void)app::signal_shutdown(event);
        }
        std::mutex mutex;
        const std::string event;
        bool is_listening = false;
        bool pending = false;
    };
    std::shared_ptr<State> state_;
    platform::StopSignalRoute route_;
};
#endif

}  // namespace

Result<void, std::string> run_ui(UiToolkit& toolkit, const UiRunOptions& options) {
    if (!options.spawn_worker) return fail(std::string("the UI runner has no worker to start"));
    if (auto selected = toolkit.select_backend(); !selected) return selected;

    auto instance = app::acquire_ui_instance_mutex(options.instance_mutex);
    if (!instance) return fail(std::move(instance).error());
    if (!*instance) return {};  // another UI runs
    const app::UiInstanceLock lock = std::move(**instance);
#ifndef _WIN32
    StopSignalsToShutdown signals(options.shutdown_event);
#endif

    auto loop = toolkit.event_loop();
    if (!loop) return fail(std::move(loop).error());
    if (auto listening = app::start_shutdown_listener([event_loop = *loop] { event_loop->quit(); }, options.shutdown_event); !listening) return listening;
#ifndef _WIN32
    signals.listening();
#endif

    WindowsGuard windows{toolkit};
    auto window = toolkit.create_root_window();
    if (!window) return fail(std::move(window).error());
    auto tray = toolkit.create_tray_menu();
    if (!tray) return fail(std::move(tray).error());

    auto loaded_state = load_ui_state(**window, options.storage, toolkit.timers());
    if (!loaded_state) return fail(std::move(loaded_state).error());
    const LoadedUiState& loaded = *loaded_state;

    UiServices services = toolkit.services();
    services.storage = options.storage;
    UiContext context{WeakHandle(*window), WeakHandle(*tray), loaded.state, *loop, &toolkit.timers()};
    UiWorker worker = options.spawn_worker(context);

    auto handlers = std::make_shared<HandlerContext>();
    handlers->window = context.window;
    handlers->state = loaded.state;
    handlers->jobs = worker.jobs;
    handlers->services = services;
    handlers->overrides_path = loaded.overrides_path;
    install_tray_handlers(**tray, handlers, [event_loop = *loop] { event_loop->quit(); });
    install_window_handlers(**window, handlers);

    // Every show and hide of the window goes through it from here on.
    AutoHideHost auto_hide(**window, toolkit.timers(), *services.shell);
    // Another program's change of the two files (the console's `config`
    // commands) shows in the window as it is made; every save and every
    // showing of the window looks at the files first as well. One look is
    // posted at a time.
    std::unique_ptr<app::FolderWatch> file_watch;
    if (!loaded.overrides_path.empty()) {
        auto pending = std::make_shared<std::atomic<bool>>(false);
        auto watch = app::watch_folder(platform::parent_of(loaded.overrides_path), [loop = *loop, handlers, pending] {
            if (pending->exchange(true)) return;
            if (!loop->post([handlers, pending] {
                    pending->store(false);
                    take_in_file_changes(*handlers);
                }))
                pending->store(false);
        });
        if (watch) {
            file_watch = std::move(*watch);
        } else {
            diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "file-watch", std::nullopt,
                                   watch.error());
        }
    }
    request_display_discovery(worker);
    (*tray)->set_tray_icon_visible(true);
    if (options.show_window) show_quick_access(**window, services);

    auto ran = toolkit.run_event_loop();
    file_watch.reset();
    if (!ran) {
        detach_ui_worker(std::move(worker));
        return ran;
    }

    // The user asked to leave: nothing stays on screen while the worker
    // stops a session or waits for the stream hosts' script.
    (*window)->host().hide();
    (*tray)->set_tray_icon_visible(false);
    exit_record("saving mapping groups");
    // The window is hidden already: only the log can tell how it went (a
    // refused save writes its own record with the reason).
    exit_record(save_before_exit(*handlers) ? "mapping groups saved" : "mapping groups not saved");
    exit_record("stopping the UI worker");
    stop_ui_worker(std::move(worker));
    exit_record("UI worker stopped");
    return {};
}

}  // namespace orvo::quick_access
