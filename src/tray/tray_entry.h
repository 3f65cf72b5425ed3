// The entry of the windowed tray program `orvo_tray`: start-up (the
// diagnostics log with its start-up record, per-monitor DPI awareness) and
// then the Quick Access runner with the window hidden. The program reads no
// arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_error.h"
#include "app/dpi.h"
#include "common/result.h"

namespace orvo::tray {

using TrayResult = Result<void, app::Error>;

// What the entry needs of the process; tests give their own.
struct TrayEnv {
    // Opens the diagnostics log and writes the start-up record; the text of
    // the log's set-up failure, if any.
    std::function<std::optional<std::string>()> start_diagnostics;
    app::DpiCalls* dpi = &app::default_dpi_calls();
    // The Quick Access runner with the window hidden (success at once when
    // another UI already runs).
    std::function<TrayResult()> run_ui;
    // One line to standard error (the line feed is added).
    std::function<void(std::string_view)> err_line;

    TrayEnv();
};

// Start-up and the runner, in order. A failure is also written as an ERROR
// record: standard error of a windowed program is normally read by no one.
TrayResult tray_main(TrayEnv& env);

// tray_main and the process exit code: 0, or 1 after "Error: " and the
// error's debug form on standard error.
int run_tray(TrayEnv& env);

}  // namespace orvo::tray
