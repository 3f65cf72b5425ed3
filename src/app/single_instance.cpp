/*
 * Keeps a second UI from starting and carries the shutdown request to the running one. The UI
 * takes the named mutex and starts a listener on a named event; another process opens that event
 * and sets it, which wakes the listener for its single callback.
 */
#include "app/single_instance.h"

#include <exception>
#include <thread>

#include <fmt/format.h>

#include "diagnostics/diagnostics.h"
#include "platform/thread_name.h"

namespace orvo::app {

Result<std::optional<UiInstanceLock>, std::string> acquire_ui_instance_mutex(std::string_view name) {
    std::unique_ptr<KernelHandle> handle;
    bool already_existed = false;
    if (const auto created = create_owned_mutex(name, handle, already_existed); !created)
        return fail(fmt::format("CreateMutexW(tray) failed: {}", created.text()));
    // Returning without the handle closes it, so a refused process does not keep the name in use.
    if (already_existed) return std::optional<UiInstanceLock>();
    return std::optional<UiInstanceLock>(UiInstanceLock{std::move(handle)});
}

namespace {

// Catches everything, because an exception that leaves a thread's function ends the process.
void shutdown_listener_thread(std::unique_ptr<EventHandle> event, const std::function<void()>& on_signal) noexcept {
    try {
        platform::set_current_thread_name("orvo-shutdown-listener");
        event->wait();
        // Closed before the callback runs, so that by then this listener no longer keeps the name
        // open for further signals.
        event.reset();
        if (on_signal) on_signal();
    } catch (const std::exception& e) {
        diagnostics::print_warning(fmt::format("shutdown listener failed: {}", e.what()));
    } catch (...) {
        diagnostics::print_warning("shutdown listener failed");
    }
}

}  // namespace

Result<void, std::string> start_shutdown_listener(std::function<void()> on_signal, std::string_view name) {
    std::unique_ptr<EventHandle> event;
    if (const auto created = create_auto_reset_event(name, event); !created)
        return fail(fmt::format("CreateEventW(shutdown) failed: {}", created.text()));
    // Owned by the thread from here on; a thread that cannot start drops it.
    auto owned = std::make_shared<std::unique_ptr<EventHandle>>(std::move(event));
    try {
        std::thread([owned, on_signal = std::move(on_signal)] {
            shutdown_listener_thread(std::move(*owned), on_signal);
        }).detach();
    } catch (const std::exception& e) {
        owned->reset();
        return fail(fmt::format("failed to start shutdown listener: {}", e.what()));
    }
    return {};
}

Result<bool, std::string> signal_shutdown(std::string_view name) {
    std::unique_ptr<EventHandle> event;
    if (const auto opened = open_event_to_signal(name, event); !opened) {
        // Only this code means that no UI runs; any other, such as access denied, is returned as
        // an error.
        if (opened.code() == platform::win32::kFileNotFound) return false;
        return fail(fmt::format("OpenEventW(shutdown) failed: {}", opened.text()));
    }
    if (const auto set = event->set(); !set) return fail(fmt::format("SetEvent(shutdown) failed: {}", set.text()));
    return true;
}

}  // namespace orvo::app
