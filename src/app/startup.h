// Process start-up shared by the console and the tray program: the build's
// machine, the diagnostics log with its start-up record, and per-monitor
// DPI awareness.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_error.h"
#include "app/dpi.h"
#include "common/result.h"

namespace orvo::app {

// On host, builds the simulated machine the process runs on (from
// ORVO_SIM_MACHINE, else the built-in one) and runs sessions on it; nothing
// to do on Windows. The error says what is wrong with the description.
Result<void, std::string> prepare_machine();

// Starts the diagnostics log and writes the INFO "startup" record of
// `module` with `message`. Returns the display text of the log's set-up
// failure, if any (records then go to the fallback).
std::optional<std::string> start_diagnostics(std::string_view module, std::string_view message);

// Per-monitor DPI awareness with its fallbacks (see dpi.h); a failure is
// the operating-system error of the version-2 call as an HRESULT.
Result<void, Error> set_dpi_awareness(DpiCalls& calls = default_dpi_calls());

}  // namespace orvo::app
