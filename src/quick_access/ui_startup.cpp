#include "quick_access/ui_startup.h"

#include "app/configuration.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {

Result<LoadedUiState, std::string> load_ui_state(QuickAccessWindow& window, const Storage& storage,
                                                 UiTimers& timers) {
    // What saves killed in an earlier session left goes now: a session
    // killed again before its first save of a file would keep them.
    if (auto paths = app::configuration_paths(*storage.environment))
        app::remove_killed_saves(paths->current, *storage.files);
    LoadedDrafts drafts = load_group_drafts(window, storage);
    config::DisplayOverrides overrides;
    std::string overrides_path;
    std::optional<std::string> overrides_problem;
    // Without an app-data folder the window still opens with no overrides;
    // saving one reports the missing folder then.
    if (auto path = app::display_overrides_path(*storage.environment)) {
        app::remove_killed_saves(*path, *storage.files);
        overrides_path = *path;
        auto loaded = app::load_display_overrides_file(*path, *storage.files);
        if (!loaded) return fail(loaded.error().display);
        overrides_problem = std::move(loaded->warning);
        overrides = std::move(loaded->overrides);
    }
    if (overrides_problem) {
        window.set_target_size_error(*overrides_problem);
        diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "load-display-overrides",
                               std::nullopt, *overrides_problem);
    }
    set_overrides_problem(window, overrides_problem);
    LoadedUiState loaded{
        new_ui_state(std::move(drafts.drafts), drafts.active, std::move(overrides), window.session_handle()),
        std::move(overrides_path)};
    rebuild_group_strip(window, *lock_group_drafts(loaded.state), drafts.active);
    // Why a saved file cannot be used is told once, as any notice, and
    // kept as the last error; with both files unusable, both reasons, the
    // configuration's first.
    SessionState& session = window.session();
    std::string problem = session.config.problem;
    if (overrides_problem) problem += (problem.empty() ? "" : "\n") + *overrides_problem;
    if (!problem.empty()) {
        write_last_error(window, problem);
        show_notice(window, loaded.state.notice_generation, timers, problem);
        session.load_notice = session.notice_writes;
    }
    return loaded;
}

}  // namespace orvo::quick_access
