/*
 * Opens the log and sets DPI awareness at start-up, turning failures into values the caller can
 * show.
 */
#include "app/startup.h"

#include "diagnostics/diagnostics.h"

namespace orvo::app {

namespace diag = orvo::diagnostics;

std::optional<std::string> start_diagnostics(std::string_view module, std::string_view message) {
    std::optional<std::string> warning;
    if (auto init = diag::init_diagnostics(); !init) warning = init.error().text;
    diag::log_event(diag::LogLevel::info, module, "startup", std::nullopt, message);
    return warning;
}

Result<void, Error> set_dpi_awareness(DpiCalls& calls) {
    auto dpi = set_per_monitor_dpi_awareness(calls);
    // Wraps the Win32 code as an HRESULT, so 5 becomes 0x80070005.
    if (!dpi) return fail(hresult_error(platform::hresult_from_win32(dpi.error())));
    return {};
}

}  // namespace orvo::app
