/*
 * Asks for version 2 first, then accepts awareness already in force, and only then tries version
 * 1.
 */
#include "app/dpi.h"

#include "platform/os_error.h"

namespace orvo::app {

Result<void, std::uint32_t> set_per_monitor_dpi_awareness(DpiCalls& calls) {
    if (calls.set_process_dpi_awareness_context(DpiContext::per_monitor_aware_v2)) return {};
    // Saved now, because the version-1 attempt may replace it.
    const std::uint32_t code = calls.last_error();
    if (code != platform::win32::kAccessDenied && code != platform::win32::kInvalidParameter)
        return fail(code);
    if (calls.is_per_monitor_aware()) return {};
    if (calls.set_process_dpi_awareness_context(DpiContext::per_monitor_aware)) return {};
    if (calls.is_per_monitor_aware()) return {};
    return fail(code);
}

}  // namespace orvo::app
