// One Quick Access UI per logon session, and the shutdown signal from the
// console: the mutex `Local\ORVOTray-v1`, the event `Local\ORVOShutdown-v1`
// and the listener thread that reports the signal once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/kernel_objects.h"
#include "common/result.h"

namespace orvo::app {

inline constexpr std::string_view kUiInstanceMutexName = "Local\\ORVOTray-v1";
inline constexpr std::string_view kShutdownEventName = "Local\\ORVOShutdown-v1";

// The held single-instance mutex; never released explicitly, its name goes
// with the last handle.
struct UiInstanceLock {
    std::unique_ptr<KernelHandle> handle;
};

// The names are parameters only so that tests running side by side do not
// meet; the product uses the defaults.

// None when another UI already holds the mutex.
Result<std::optional<UiInstanceLock>, std::string> acquire_ui_instance_mutex(
    std::string_view name = kUiInstanceMutexName);

// Creates the shutdown event and the detached thread `orvo-shutdown-listener`
// that waits on it once, closes it and then calls `on_signal` (the UI posts
// the quit of its event loop there).
Result<void, std::string> start_shutdown_listener(std::function<void()> on_signal,
                                                  std::string_view name = kShutdownEventName);

// Sets a running UI's shutdown event: true when one was signalled, false
// when no UI runs (the event does not exist), or the failure text.
Result<bool, std::string> signal_shutdown(std::string_view name = kShutdownEventName);

}  // namespace orvo::app
