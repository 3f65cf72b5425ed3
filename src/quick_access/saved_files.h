// The two files another program may change while the session runs (the
// console's `config` commands, an editor): the session compares each with
// what it last read or wrote, takes in what changed and keeps the user's
// edits not yet saved.
#pragma once

#include <cstddef>
#include <vector>

#include "config/app_config.h"
#include "config/display_overrides.h"
#include "quick_access/display_choices.h"
#include "quick_access/group_drafts.h"
#include "quick_access/handlers.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// The configuration the drafts stand for, the active one selected; a draft
// whose screen texts do not convert stands as `fallback`'s group of its id
// (left out without one).
config::AppConfig config_from_drafts(const std::vector<GroupDraft>& drafts, std::size_t active,
                                     const config::AppConfig& fallback);
// The drafts of `config`'s groups, in its order: a draft that stands for
// its group already is kept as it is (its typed texts, held sizings and
// run-time state); one made anew keeps the run-time state of the draft of
// its id. Card labels from `choices` when given, else kept.
// A group made anew keeps the choices the session holds for its id, unless
// `carry` is false (the file was removed: a reset starts them anew).
std::vector<GroupDraft> drafts_for_config(const std::vector<GroupDraft>& drafts, const config::AppConfig& config,
                                          const DisplayChoices* choices, bool carry = true);
// The index of the draft `config` selects (its first group when none).
std::size_t active_for_config(const std::vector<GroupDraft>& drafts, const config::AppConfig& config);

// config-v2.json as it is now, when it no longer holds what the session
// last read or wrote: its groups and selection taken into the drafts with
// the user's edits not yet saved kept on them (the active index follows).
// A file whose size, last-write time and identity are as they were before
// the session last read it is not read again.
// A file that cannot be used is said as at the start (notice, last error,
// log) and changes no draft; one that can again lifts the refusal of
// saves. The page is not touched. True when a draft or the active index
// changed.
bool take_in_saved_config(const HandlerContext& ctx, QuickAccessWindow& window, const DisplayChoices& choices,
                          std::vector<GroupDraft>& drafts);
// display-overrides-v1.json the same way: the list and the sizes in
// `choices` follow it. True when they changed.
bool take_in_saved_overrides(const HandlerContext& ctx, QuickAccessWindow& window, DisplayChoices& choices,
                             config::DisplayOverrides& overrides);

// The page filled again for the active draft; an open manual reference or
// streaming screen page keeps what the user typed there (the rest of its
// inputs show the draft) and its preview runs again.
void refresh_page_keeping_typing(QuickAccessWindow& window, const DisplayChoices& choices,
                                 const std::vector<GroupDraft>& drafts, std::size_t active);

// The one road from the two files to the session: both files taken in,
// then, when anything changed, an open sub-page whose group changed or
// went closed (the line says why), the page, the group strip and an open
// target page shown again, and the status line. The watch's body, and the
// first step of every action. True when what the page showed of the
// active group changed: an edit made on the page before must not be
// applied to what the user never saw.
// An action's own road passes `write_line` false: it works the line out
// once, after the action.
bool take_in_file_changes(const HandlerContext& ctx, bool write_line = true);

// The exit's save: the files taken in first by the road every action
// takes, so the edits not yet saved are made again on the file as it is
// now by the same rules, then the drafts saved. False when the save was
// refused or failed (it says why in the log).
bool save_before_exit(const HandlerContext& ctx);
// While the last save of the groups was kept out by another writer's save
// lock, tries it again every half second until the lock is free.
void keep_trying_kept_out_save(const HandlerContext& ctx);

// Whether a draft holds edits no save has written yet.
bool holds_unsaved_edits(const std::vector<GroupDraft>& drafts);
// The edits a save could not write before are in the file now: the line
// says so until the user acts, unless it has a newer word to say.
void say_held_changes_saved(QuickAccessWindow& window);

}  // namespace orvo::quick_access
