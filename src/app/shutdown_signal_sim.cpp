// On host the event is the simulated machine's named event, shared across
// processes like the Windows one.
#include <fmt/format.h>

#include "app/shutdown_signal.h"
#include "platform/os_error.h"
#include "sim/core/named_objects.h"

namespace orvo::app {

Result<bool, std::string> signal_shutdown() {
    auto event = sim::open_named_event(kShutdownEventName);
    if (!event) {
        if (event.error() == platform::win32::kFileNotFound) return false;
        return fail(fmt::format("OpenEventW(shutdown) failed: {}", platform::system_error_text(event.error())));
    }
    auto set = event->set();
    if (!set) return fail(fmt::format("SetEvent(shutdown) failed: {}", platform::system_error_text(set.error())));
    return true;
}

}  // namespace orvo::app
