// Group drafts: the mapping groups as the UI edits them, with the screen
// texts as typed and the run-time state of a running mapping; moving them
// between the configuration file, the drafts and the page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/app_config.h"
#include "config/storage.h"
#include "quick_access/display_choices.h"
#include "quick_access/input_parsers.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// A manual reference field is blank: nothing to show, no error.
struct IncompleteRequest {
    friend bool operator==(const IncompleteRequest&, const IncompleteRequest&) = default;
};
using PageRequest = std::variant<config::SizingRequest, IncompleteRequest, std::string>;
using PageGeometry = std::variant<config::DisplayGeometry, IncompleteRequest, std::string>;

enum class StreamHostState : std::uint8_t { none = 0, waiting = 1, ready = 2, failed = 3 };

// The edit a callback stands for.
enum class PageEdit : std::uint8_t {
    none,           // an explicit action without an edit of its own, or nothing
    route,          // a target row picked: a display or "Stream only"
    reference,      // a reference row picked: a display or Manual
    strategy,       // the sizing strategy drop-down
    manual_inputs,  // the manual reference page's save
    stream_screen,  // the streaming screen page's save
};

// The manual reference inputs as typed, and which of them differ from
// what they were filled with (`filled`: the geometry they stand for; an
// input that still shows it keeps its exact value).
struct ManualInputs {
    std::string width, height, diagonal;
    std::int32_t ratio_index = 0, orientation_index = 0;
    bool width_typed = false, height_typed = false, diagonal_typed = false;
    bool ratio_picked = false, orientation_picked = false;
    std::optional<config::DisplayGeometry> filled;
    bool typed() const { return width_typed || height_typed || diagonal_typed || ratio_picked || orientation_picked; }
    friend bool operator==(const ManualInputs&, const ManualInputs&) = default;
};

// The streaming screen's inputs as typed, and whether they differ from the
// draft's as the page shows them.
struct StreamInputs {
    std::string width, height, diagonal, refresh;
    std::int32_t ratio_index = 0, orientation_index = 0;
    bool screen_typed = false;   // width, height, diagonal, ratio or direction
    bool refresh_typed = false;
    bool ratio_picked = false;   // a listed ratio replaces an unlisted stored one
    friend bool operator==(const StreamInputs&, const StreamInputs&) = default;
};

// One user edit, read from the page once where it comes in: the rows the
// drop-downs show, whether a row only stands in for a display the group
// holds that is not offered, the strategy shown and the texts typed.
struct UserEdit {
    PageEdit kind = PageEdit::none;
    bool explicit_action = false;
    std::optional<std::string> target_row;  // a display id or kStreamOnlyChoiceId
    bool target_stands_in = false;
    std::optional<config::ReferenceSource> reference_row;
    bool reference_stands_in = false;
    std::int32_t strategy_index = 0;
    ManualInputs manual;
    StreamInputs stream;
    friend bool operator==(const UserEdit&, const UserEdit&) = default;
};

// An edit no save has written yet, held as what the user chose and nothing
// else: the route (a display id or kStreamOnlyChoiceId), the reference (a
// display or Manual, with the measurements typed), the strategy, or a
// sub-page's entries. Made again, it changes only that.
struct HeldEdit {
    PageEdit kind = PageEdit::none;
    std::optional<std::string> target;              // a route pick
    // The reference an earlier route pick displaced, and the target it was
    // displaced on, as the group stood when this route pick was made: made
    // again on the group as another program left it, the pick gives it
    // back as it did then.
    std::optional<config::ReferenceSource> displaced;
    std::optional<std::string> displaced_on;
    std::optional<config::ReferenceSource> reference;  // a reference pick
    std::int32_t strategy_index = 0;                // a strategy pick, the manual page's save
    ManualInputs manual;                            // a Manual pick, the manual page's save
    StreamInputs stream;                            // the streaming page's save
    friend bool operator==(const HeldEdit&, const HeldEdit&) = default;
};

// What of an edit is held back: only its kind's choice (a route pick also
// what `before`, the group it was made on, held displaced).
HeldEdit held_edit_of(const UserEdit& edit, const GroupDraft* before = nullptr);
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
    // Kept for the session, never saved: the sizing each choice of route,
    // target and reference last had, so that an edit undone finds its
    // sizing again where the displays cannot rebuild it (while the
    // overrides file cannot be read, no display has a known size). Used
    // only while the sizes it was made from still hold.
    struct HeldSizing {
        bool stream_only = false;
        std::optional<std::string> target_id;
        std::optional<config::ReferenceSource> reference_source;
        config::SizingRequest sizing;
        friend bool operator==(const HeldSizing&, const HeldSizing&) = default;
    };
    std::vector<HeldSizing> held_sizings;
    // Kept for the session, never saved: the user's choices a sizing is
    // made of, whether or not a sizing holds them now, so that a card
    // switch or a sizing lost on the way never gives another. A stored
    // sizing gives them at load.
    std::optional<config::SizingStrategy> strategy;
    std::optional<config::DisplayGeometry> manual_reference;
    // The group has held Manual: its measurements are the user's (none
    // while blank), never another display's.
    bool manual_held = false;
    // Kept for the session, never saved: the reference a target pick moved
    // off the display it picked, given back when the target moves on, also
    // after the page was shown again for a card switch or a display event.
    std::optional<config::ReferenceSource> displaced_reference;
    // Kept for the session, never saved: the user's edits of this group
    // that no save has written yet (the file could not be used, or another
    // save held it). Another program's change of the group is taken in with
    // them made again on top, and the first save that can writes them.
    std::vector<HeldEdit> unsaved_edits;
    // Kept for the session, never saved: the session added the group and no
    // save has written it yet. Its id was given against the last file the
    // session could read: a file that now holds a group of that id gives
    // it another.
    bool added_unsaved = false;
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

// What the session last read or wrote of its two files: a save puts the
// user's edits onto the file as it is now, and a change another program
// made shows as a file that no longer holds these bytes.
struct SavedFiles {
    // config-v2.json's bytes (none: no file) and the configuration the
    // drafts were last taken from or saved as (the defaults shown for a
    // file that could not be used).
    std::optional<std::string> config_bytes;
    config::AppConfig config_base = config::default_app_config();
    // `config_base` is only the defaults shown for a file that could not be
    // read: nothing the file holds, so no edit of it is a change of the file.
    bool config_base_stands_in = false;
    // The session has read or written the file: from then on a file gone
    // (a reset) is not written again without an edit.
    bool config_file_seen = false;
    // display-overrides-v1.json's bytes.
    std::optional<std::string> overrides_bytes;
    // The last save of the groups was kept out by another writer's save
    // lock (or a lock file that could not be opened), or by another
    // program holding the file open (`by_handle`): the drafts hold edits
    // the file does not, written as soon as that ends. Later saves join
    // them without waiting again.
    bool kept_out = false;
    bool kept_out_by_handle = false;
    bool retry_armed = false;
    // A try of the retry runs: kept out again, it says nothing new.
    bool retrying = false;
    // What was kept out is an explicit action's result (a Calculate, a
    // Start) that the drafts do not hold: a retry has nothing of it to
    // write, and its notice stands until the user acts again.
    bool kept_out_action = false;
    // The session's added groups the last take-in gave another id, as the
    // file held a group of their own (none: not added, no id was free).
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> ids_given_anew;
    // Counts the looks at the files that took a change in.
    std::uint64_t changes_taken_in = 0;
    // Each file's look taken before the bytes above were read: a file
    // found so again is not read (unknown after a write: read once).
    platform::FileLook config_look;
    platform::FileLook overrides_look;
};

// Where the configuration file is found and how it is read and written,
// with what the session last read or wrote of it (shared by the copies).
struct Storage {
    platform::Environment* environment = &platform::default_environment();
    platform::FileSystem* files = &platform::default_file_system();
    std::shared_ptr<SavedFiles> saved = std::make_shared<SavedFiles>();
    // How long a save waits for another writer's lock or open handle, and
    // the clock that this wait and the second look at a file found gone go by.
    config::SaveLockWait save_lock_wait;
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

// Saves the user's edits in the drafts (what they changed from what the
// session last read or wrote) onto the configuration file as it is now;
// the drafts then hold what the file holds, another program's changes
// included. False when refused or failed, the reason already shown on the
// window (and given in `reason`); the drafts keep the edits then.
bool save_mapping_groups(QuickAccessWindow& window, std::vector<GroupDraft>& drafts, std::size_t active,
                         const Storage& storage, std::string* reason = nullptr);

// Whether no other writer holds the save lock of the file at `target` now
// (false too when its lock file cannot be opened). Takes it for a moment.
bool save_lock_free(const std::string& target, platform::FileSystem& files);

enum class CommitMode {
    // No edit (selecting a card, the exit, a display list): the drafts
    // stay as they are; the page shows what they hold.
    keep_saved_choices,
    // An explicit action (the calculator, a sub-page's save, a start):
    // where the group holds no choice, the first row shown is taken (a
    // reference only with a sizing made from it); a row that stands in
    // for a display the group holds is never taken.
    as_shown,
};

UserEdit read_user_edit(const QuickAccessWindow& page, PageEdit kind, CommitMode mode);

// What an edit makes of a stored group: the new draft, or why the edit is
// refused (the draft then stays as stored), and the sizing request it made
// or wanted (the editors' previews), or why it gave none.
struct EditOutcome {
    GroupDraft draft;
    std::optional<std::string> refusal;
    PageRequest request = IncompleteRequest{};
    bool made = false;          // a new sizing was made
    bool manual_taken = false;  // its reference is the manual inputs' geometry
};

// The one rule of an edit, pure: no window, no file, no clock. `sizes_known`
// is false while the overrides file cannot be read: then no listed size is
// a display's own.
EditOutcome apply_user_edit(const GroupDraft& stored, const UserEdit& edit, const DisplayChoices& displays,
                            bool sizes_known);

// The sizing a group can run now: its stored one with the listed displays'
// geometry, none where a display it was made from is listed without a size
// (it is planned again once the size is back). A display not listed, or
// sizes not known, leave the stored one.
std::optional<config::SizingRequest> planned_sizing(const GroupDraft& draft, const DisplayChoices& displays,
                                                    bool sizes_known);
// The drafts with their planned sizings: what a start runs.
std::vector<GroupDraft> planned_drafts(const std::vector<GroupDraft>& drafts, const DisplayChoices& displays,
                                       bool sizes_known);

// Commits the edit the page shows (or `given`, the edit read from it when
// the callback came in) into the draft at `active` and takes the page as
// committed as the baseline of the next. Nothing happens for no edit, or
// while the page has not been filled for that draft. Returns the refusal
// text, or none when committed.
std::optional<std::string> commit_page_to_draft(QuickAccessWindow& window, const DisplayChoices& choices,
                                                std::vector<GroupDraft>& drafts, std::size_t active,
                                                CommitMode mode = CommitMode::keep_saved_choices,
                                                PageEdit edit = PageEdit::none, UserEdit* applied = nullptr,
                                                const UserEdit* given = nullptr);

// The reference a route pick onto `target` (a display id or
// kStreamOnlyChoiceId) leaves the group: its own, or the one an earlier
// pick displaced, given back. One that is the new target is displaced in
// its turn by the reference the group last had on that target where that
// is offered, else the first one offered, else Manual. `displaced` is what
// the group then holds as displaced. One rule for a pick on the page and
// a held pick made again.
struct RouteReference {
    std::optional<config::ReferenceSource> reference;
    std::optional<config::ReferenceSource> displaced;
};
RouteReference reference_after_route_pick(const GroupDraft& draft, const std::optional<std::string>& target,
                                          const DisplayChoices& displays);

// Keeps the draft's sizing as the one its current choices hold.
void hold_sizing(GroupDraft& draft);
// Gives the draft the sizing its current choices hold, while the sizes it
// was made from still stand; false when there is none.
bool restore_held_sizing(GroupDraft& draft, const DisplayChoices& displays, bool sizes_known);

// Display ids are compared as Windows compares device paths: ignoring
// ASCII case.
bool same_display_id(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool same_reference(const std::optional<config::ReferenceSource>& a, const std::optional<config::ReferenceSource>& b);

// A refused change said where every refusal is: the notice and status
// line, the reference error, the last error and a WARN record of `stage`.
void report_refused_change(QuickAccessWindow& window, std::string_view stage, const std::string& text,
                           std::string_view status_detail, const std::string& reference_error);

}  // namespace orvo::quick_access
