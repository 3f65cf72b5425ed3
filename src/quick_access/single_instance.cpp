/*
 * Lets one process hold the UI's named mutex and lets another ask it to quit through a named
 * event. The running UI starts a thread that waits on the event and then posts a quit to the event
 * loop; the other side opens the event and sets it. Both sides must use the same name.
 */
#include "quick_access/single_instance.h"

#include <exception>
#include <thread>

#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "window_migration/thread_name.h"

namespace orvo::quick_access {

Result<std::optional<UiInstanceLock>, std::string> acquire_ui_instance_mutex(std::string_view name) {
    auto created = create_owned_mutex(name);
    if (!created) return fail(fmt::format("CreateMutexW(tray) failed: {}", created.error().text));
    // Another holder is no error: the result succeeds with an empty optional, so callers have to
    // check both levels.
    if (created->already_existed) return std::optional<UiInstanceLock>();
    return std::optional<UiInstanceLock>(UiInstanceLock{std::move(created->handle)});
}

namespace {

void shutdown_listener_thread(std::unique_ptr<EventHandle> event, std::shared_ptr<UiEventLoop> loop) noexcept {
    // An exception that left the thread's function would end the process, so it becomes a warning
    // here, and the listener is gone.
    try {
        window_migration::set_current_thread_name("orvo-shutdown-listener");
        event->wait();
        event.reset();
        // Posted because this is not the loop's own thread; the captured pointer keeps the loop
        // alive for as long as the task exists.
        if (loop) loop->post([loop] { loop->quit(); });
    } catch (const std::exception& e) {
        diagnostics::print_warning(fmt::format("shutdown listener failed: {}", e.what()));
    } catch (...) {
        diagnostics::print_warning("shutdown listener failed");
    }
}

}  // namespace

Result<void, std::string> start_shutdown_listener(std::shared_ptr<UiEventLoop> loop, std::string_view name) {
    auto event = create_auto_reset_event(name);
    if (!event) return fail(fmt::format("CreateEventW(shutdown) failed: {}", event.error().text));
    // Owned by the thread from here on; a thread that cannot start drops it.
    auto owned = std::make_shared<std::unique_ptr<EventHandle>>(std::move(*event));
    try {
        // The thread shares the holder instead of taking the event itself, so the catch below can
        // still reach the event when no thread was made.
        std::thread([owned, loop = std::move(loop)]() mutable {
            shutdown_listener_thread(std::move(*owned), std::move(loop));
        }).detach();
    } catch (const std::exception& e) {
        owned->reset();
        return fail(fmt::format("failed to start shutdown listener: {}", e.what()));
    }
    return {};
}

Result<bool, std::string> signal_shutdown(std::string_view name) {
    auto event = open_event_to_signal(name);
    if (!event) {
        // No event of that name means that nobody listens, which is an answer (`false`) and not a
        // failure.
        if (event.error().code == platform::win32::kFileNotFound) return false;
        return fail(fmt::format("OpenEventW(shutdown) failed: {}", event.error().text));
    }
    if (auto set = (*event)->set(); !set) return fail(fmt::format("SetEvent(shutdown) failed: {}", set.error().text));
    return true;
}

}  // namespace orvo::quick_access
