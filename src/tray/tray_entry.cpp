/*
 * Runs start-up as a chain that ends at the first fatal step. tray_main takes its steps from the
 * TrayEnv, and run_tray turns the outcome into output and an exit code. A failed log set-up does
 * not break the chain.
 */
#include "tray/tray_entry.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/startup.h"
#include "diagnostics/diagnostics.h"

namespace orvo::tray {

namespace diag = orvo::diagnostics;

namespace {

void write_stderr_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

TrayResult failed(app::Error error) {
    // Must come before the move below, which gives the error's text away.
    diag::log_event(diag::LogLevel::error, diag::module::tray, "startup", std::nullopt, error.display);
    return fail(std::move(error));
}

}  // namespace

TrayEnv::TrayEnv()
    : start_diagnostics([] { return app::start_diagnostics(diag::module::tray, diag::text::tray_started); }),
      run_ui([]() -> TrayResult {
          // Placeholder that fails, so a program has to set run_ui before run_tray, as main does.
          return fail(app::message_error("the Quick Access UI is not available in this program"));
      }),
      err_line(write_stderr_line) {}

TrayResult tray_main(TrayEnv& env) {
    // A value here means failure, the reverse of the two results below.
    if (auto warning = env.start_diagnostics())
        env.err_line(fmt::format("warning: diagnostics initialization failed: {}", *warning));
    // Windows wants the awareness set before the process creates a window, hence before run_ui.
    if (auto dpi = app::set_dpi_awareness(*env.dpi); !dpi) return failed(std::move(dpi).error());
    if (auto ran = env.run_ui(); !ran) return failed(std::move(ran).error());
    return {};
}

int run_tray(TrayEnv& env) {
    auto result = tray_main(env);
    if (result) return 0;
    env.err_line("Error: " + result.error().debug);
    return 1;
}

}  // namespace orvo::tray
