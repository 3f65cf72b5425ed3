// Group drafts: the mapping groups as the UI edits them, with the screen
// texts as typed and the run-time state of a running mapping; moving them
// between the configuration file, the drafts and the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/storage.h"
#include "quick_access/display_choices.h"
#include "quick_access/input_parsers.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

enum class StreamHostState : std::uint8_t { none = 0, waiting = 1, ready = 2, failed = 3 };

struct GroupDraft {
    std::uint32_t id = 0;
    bool stream_only = false;
    std::optional<std::string> target_id;
    std::optional<config::ReferenceSource> reference_source;
    std::optional<config::SizingRequest> sizing;
    std::string stream_width_text = "3840";
    std::string stream_height_text = "2160";
    std::string stream_diagonal_text;
    std::string stream_refresh_text = "60";
    std::uint32_t stream_ratio_index = 0;
    std::uint32_t stream_orientation_index = 0;
    // A saved ratio that the ratio list has no row for (5:4, or 8:5 for
    // 16:10): kept until the user picks a ratio.
    std::optional<config::AspectRatio> stream_aspect_ratio;
    std::string diagonal_label = "—";
    // Kept for the session, never saved. The refresh of the group's last
    // mirror sizing: a route through "Stream only" and back finds it again.
    std::optional<std::uint32_t> mirror_refresh_millihz;
    // The choices and sizing the group last held with a sizing: an edit
    // undone finds that sizing again where the page cannot rebuild it (while
    // the overrides file cannot be read, no display has a known size).
    struct HeldSizing {
        bool stream_only = false;
        std::optional<std::string> target_id;
        std::optional<config::ReferenceSource> reference_source;
        config::SizingRequest sizing;
        friend bool operator==(const HeldSizing&, const HeldSizing&) = default;
    };
    std::optional<HeldSizing> held_sizing;
    // Run time, never loaded or saved.
    std::optional<std::string> stream_host_id;
    std::optional<std::uint32_t> fps;
    std::optional<std::uint16_t> stream_host_port;
    bool output_ready = false;
    bool has_error = false;
    StreamHostState stream_host_state = StreamHostState::none;

    friend bool operator==(const GroupDraft&, const GroupDraft&) = default;

    void clear_runtime() {
        fps.reset();
        output_ready = false;
        stream_host_id.reset();
        stream_host_port.reset();
        stream_host_state = StreamHostState::none;
    }
};

// Where the configuration file is found and how it is read and written.
struct Storage {
    platform::Environment* environment = &platform::default_environment();
    platform::FileSystem* files = &platform::default_file_system();
};

GroupDraft new_group_draft(std::uint32_t id);
GroupDraft draft_from_group_config(const config::GroupConfig& group);
TextResult<config::GroupConfig> group_config_from_draft(const GroupDraft& draft);

struct LoadedDrafts {
    std::vector<GroupDraft> drafts;
    std::size_t active = 0;
};
// Never fails: an unusable configuration gives one default draft, marks the
// window's `saved_config_invalid` and puts the reason in `reference_error`.
LoadedDrafts load_group_drafts(QuickAccessWindow& window, const Storage& storage);

// Saves the drafts as the configuration; false when refused or failed, the
// reason already shown on the window (and given in `reason`).
bool save_mapping_groups(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                         std::size_t active, const Storage& storage, std::string* reason = nullptr);

enum class CommitMode {
    // A passive commit (selecting a card, a drop-down, the exit): only what
    // the user changed on the page. A drop-down that shows a stand-in for a
    // display the draft saved, or a first row for no choice, keeps the
    // draft's; an open sub-page's unsaved inputs are not taken.
    keep_saved_choices,
    // An explicit action (the calculator, a sub-page's save, a start): what
    // the page shows and computed from, stand-ins included, when a sizing is
    // made from them.
    as_shown,
};

// The edit a handler stands for. `none` is a passive commit of what the
// page shows changed (a card switch, the exit); an explicit action without
// an edit of its own (the calculator, a start) is `none` in `as_shown`.
enum class PageEdit : std::uint8_t {
    none,
    route,          // a target row: a display or "Stream only"
    reference,      // a reference row: a display or Manual
    strategy,       // the sizing strategy drop-down
    manual_inputs,  // the manual reference page's save
    stream_screen,  // the streaming screen page's save
};

// The one rule of a commit: the draft that `stored` becomes by `edit` and
// what the page shows, or why the edit is refused (the page keeps the
// reason; the draft stays). What of the stored sizing survives is the
// table beside it in group_drafts.cpp.
TextResult<GroupDraft> edited_draft(const GroupDraft& stored, PageEdit edit, CommitMode mode,
                                    const QuickAccessWindow& page, const DisplayChoices& choices);

// Commits the page into the draft at `active` through `edited_draft`, and
// takes the page as committed as the baseline of the next. Nothing happens
// while the page has not been filled for that draft (it still shows
// something else, or the window's defaults). Returns the refusal text, or
// none when committed.
std::optional<std::string> commit_page_to_draft(QuickAccessWindow& window, const DisplayChoices& choices,
                                                std::vector<GroupDraft>& drafts, std::size_t active,
                                                CommitMode mode = CommitMode::keep_saved_choices,
                                                PageEdit edit = PageEdit::none);

// A refused change said where every refusal is: the notice and status
// line, the reference error, the last error and a WARN record of `stage`.
void report_refused_change(QuickAccessWindow& window, std::string_view stage, const std::string& text,
                           std::string_view status_detail, const std::string& reference_error);

}  // namespace orvo::quick_access
