/*
 * Keeps the window's properties in step with its SessionState. A function here that changes a
 * shown field first stores it in `window.session()` and then has `publish_session` copy the whole
 * shown state to the window, so a change that skips the publish stays unseen until the next one.
 * Notices carry a running write number as well, which lets the end of one cause clear its own
 * notice and no newer one.
 */
#include "quick_access/session_state.h"

#include <utility>

#include "quick_access/window_view.h"

namespace orvo::quick_access {

void publish_session(QuickAccessWindow& window) {
    const SessionState& s = window.session();
    window.set_show_target_screen_page(s.page == OpenPage::target_screen);
    window.set_show_streaming_screen_page(s.page == OpenPage::streaming_screen);
    window.set_show_manual_reference_page(s.page == OpenPage::manual_reference);
    window.set_show_diagnostics_page(s.diagnostics_open);
    window.set_saved_config_invalid(s.config.unusable);
    window.set_display_overrides_invalid(s.overrides.unusable);
    window.set_mapping_active(s.mapping_active);
    window.set_mapping_busy(s.mapping_busy);
    window.set_notice_text(s.notice_text);
    window.set_last_error_text(s.last_error);
}

void show_page(QuickAccessWindow& window, OpenPage page) {
    window.session().page = page;
    publish_session(window);
}

void show_diagnostics_page(QuickAccessWindow& window, bool open) {
    window.session().diagnostics_open = open;
    publish_session(window);
}

void write_notice(QuickAccessWindow& window, std::string text) {
    SessionState& s = window.session();
    s.notice_text = std::move(text);
    // Counts an equal text too: a marker of 4 stops matching once this makes the count 5.
    ++s.notice_writes;
    publish_session(window);
}

bool not_saved_notice_shown(const SessionState& s) {
    // 0 means that no such notice was marked; without that test a fresh session, where both
    // numbers are 0, would count as showing one.
    return s.not_saved_notice != 0 && s.not_saved_notice == s.notice_writes;
}

void end_not_saved_notice(QuickAccessWindow& window) {
    SessionState& s = window.session();
    if (not_saved_notice_shown(s)) {
        // Clearing is itself a write: with marker and count both 7, the count becomes 8. With
        // marker 7 and count 9 a newer notice is up, so its text stays and just the marker is
        // dropped below.
        write_notice(window, "");
        s.notice_detail.clear();
    }
    s.not_saved_notice = 0;
}

void write_last_error(QuickAccessWindow& window, std::string text) {
    window.session().last_error = std::move(text);
    publish_session(window);
}

namespace {

// `file` has to belong to this window's session, since the publish reads the flags from there. No
// problem clears the old reason together with the flag.
void set_problem(QuickAccessWindow& window, FileProblem& file, std::optional<std::string> problem) {
    file.unusable = problem.has_value();
    file.problem = problem ? std::move(*problem) : std::string();
    publish_session(window);
}

}  // namespace

void set_config_problem(QuickAccessWindow& window, std::optional<std::string> problem) {
    set_problem(window, window.session().config, std::move(problem));
}

void set_overrides_problem(QuickAccessWindow& window, std::optional<std::string> problem) {
    set_problem(window, window.session().overrides, std::move(problem));
}

void set_mapping_state(QuickAccessWindow& window, bool active, bool busy) {
    SessionState& s = window.session();
    // Both flags are stored before the one publish, so no publish pairs a new flag with an old
    // one.
    s.mapping_active = active;
    s.mapping_busy = busy;
    publish_session(window);
}

}  // namespace orvo::quick_access
