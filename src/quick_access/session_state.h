// The session's own state: what the window shows that no input of the
// user's holds. Which page is open and for what, whether each file could be
// used and why not, the notice with what caused it, the running mapping's
// line and why a page went back. One value, kept beside the drafts; the
// window's properties for it are only ever written from it
// (`publish_session`), never read back as state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/app_config.h"

namespace orvo::quick_access {

class QuickAccessWindow;

// The page the window shows; the diagnostics page opens above it.
enum class OpenPage : std::uint8_t { main, target_screen, streaming_screen, manual_reference };

// What an open sub-page is for: the group, its route and, for the target
// page, the display; for the manual page, the group's reference too. A
// change of any of them closes the page.
struct SubPageSubject {
    std::uint32_t group_id = 0;
    bool stream_only = false;
    std::optional<std::string> target_id;
    std::optional<std::string> display_id;
    bool manual = false;
    std::optional<config::ReferenceSource> reference;
};

// One file the session reads: while its content cannot be used, why.
struct FileProblem {
    bool unusable = false;
    std::string problem;
};

struct SessionState {
    OpenPage page = OpenPage::main;
    bool diagnostics_open = false;
    std::optional<SubPageSubject> sub_page;
    // The group another program's file selected while a sub-page was open:
    // the page keeps its own group shown, and the file's selection is what
    // every save keeps and what the main page shows once the page closes.
    std::optional<std::uint32_t> selected_behind_page;

    FileProblem config;     // config-v2.json
    FileProblem overrides;  // display-overrides-v1.json

    // The notice shown, and how many times it was written (an equal text
    // included): a notice's expiry or cause clears only its own write.
    std::string notice_text;
    std::uint64_t notice_writes = 0;
    // The writes of the notices that end with a cause (0 for none):
    // - the start's about a file it could not use: while shown, a display
    //   list does not cut it short;
    std::uint64_t load_notice = 0;
    // - a refused start's: it ends once the start's own check passes;
    std::uint64_t plan_notice = 0;
    // - a changed file's that could not be used: it ends once it can;
    std::uint64_t config_notice = 0, overrides_notice = 0;
    // - a refused group save's: it ends when the file is next written
    //   with the groups.
    std::uint64_t not_saved_notice = 0;
    // A failure's own status line, while `notice_detail_write` is the
    // notice shown. Other notices leave the line to the groups' needs.
    std::string notice_detail;
    std::uint64_t notice_detail_write = 0;
    std::string last_error;

    // A running or changing mapping, and its line from the worker.
    bool mapping_active = false;
    bool mapping_busy = false;
    std::string run_title, run_detail;
    // The size a preview planned, said by the idle line when the groups
    // need nothing: "Planned … · Preview only".
    std::string planned_preview;

    // The newest word about what happened without the user's action (why
    // an open sub-page went back, why a pick was not made, that changes
    // held back were saved), said until the user acts on the shown window;
    // and what the groups needed when it was first said (for
    // `newest_word_said`): a need that arises after it is newer and is said
    // instead.
    std::string newest_word;
    std::string newest_word_said;
    std::optional<std::string> need_when_said;

    // A save took another program's change into the drafts: the page is
    // shown again by the next look at the files.
    bool saved_files_taken_in = false;
};

// Writes the window's properties that show the session's state.
void publish_session(QuickAccessWindow& window);

// The changes of the session's state that the window shows at once.
void show_page(QuickAccessWindow& window, OpenPage page);
void show_diagnostics_page(QuickAccessWindow& window, bool open);
void write_notice(QuickAccessWindow& window, std::string text);
// The refused group save's notice, while it is the newest: shown.
bool not_saved_notice_shown(const SessionState& s);
// Its cause is gone: the notice ends if it is still the newest.
void end_not_saved_notice(QuickAccessWindow& window);
void write_last_error(QuickAccessWindow& window, std::string text);
void set_config_problem(QuickAccessWindow& window, std::optional<std::string> problem);
void set_overrides_problem(QuickAccessWindow& window, std::optional<std::string> problem);
void set_mapping_state(QuickAccessWindow& window, bool active, bool busy);


}  // namespace orvo::quick_access
