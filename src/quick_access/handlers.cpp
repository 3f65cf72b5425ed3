#include "quick_access/handlers.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "app/configuration.h"
#include "common/text.h"
#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/diagnostics_texts.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/mapping_plan.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"
#include "quick_access/placement.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {
namespace {

using Drafts = std::vector<GroupDraft>;

// An explicit action's rows (Calculate, Start) as the page showed them
// when its callback came in, while the road runs it after a take-in that
// filled the page again: a first row taken is the one the user saw, never
// one another group let go of meanwhile. Set only on the UI thread.
const UserEdit* g_rows_seen = nullptr;

// `held`: the drafts held edits an earlier save could not write (by
// default, whether they hold any now).
bool save(const HandlerContext& ctx, QuickAccessWindow& window, Drafts& drafts, std::size_t active,
          std::string* reason = nullptr, std::optional<bool> held = std::nullopt) {
    const bool were_held = held.value_or(holds_unsaved_edits(drafts));
    // An open sub-page's save writes its group only: another program's
    // selection made while it was open stays the file's.
    if (!save_mapping_groups(window, drafts, selected_in_file(window, drafts, active), ctx.services.storage, reason))
        return false;
    if (were_held) say_held_changes_saved(window);
    // A change another program saved meanwhile came in with the save: the
    // active group is the one the file now selects.
    if (window.session().saved_files_taken_in && ctx.services.storage.saved)
        write_active(ctx.state, keep_sub_page_group(window, drafts,
                                                    active_for_config(drafts, ctx.services.storage.saved->config_base)));
    return true;
}

// The card follows every commit that changed the active group's sizing or
// what it runs on the displays now: a reference moved off a display that
// lost its size onto Manual can keep an equal sizing that runs again.
void refresh_card_if_changed(QuickAccessWindow& window, const DisplayChoices& choices, const Drafts& drafts,
                             std::size_t active, const std::optional<GroupDraft>& before) {
    if (active >= drafts.size()) return;
    const GroupDraft& now = drafts[active];
    const bool sizes_known = !window.session().overrides.unusable;
    if (!before || now.sizing != before->sizing ||
        planned_sizing(now, choices, sizes_known) != planned_sizing(*before, choices, sizes_known))
        refresh_group_card(window, choices, now);
}

void relayout(const HandlerContext& ctx, QuickAccessWindow& window) {
    schedule_relayout(WeakHandle(window), ctx.services);
}

// Says why an edit was refused, where every refused change is said. Only a
// strategy pick is refused: a strategy lives only in a sizing.
void report_refused_edit(QuickAccessWindow& window, const std::string& reason) {
    report_refused_change(window, "select-sizing-strategy", fmt::format("Couldn’t change the sizing strategy: {}", reason),
                          "Geometry calculation needs attention", reason);
}

// The user's edits that no save wrote yet, the last of each kind in the
// order made: what a later take-in makes again on the group as the file
// then holds it.
void keep_unsaved_edit(GroupDraft& d, const UserEdit& e, const GroupDraft& before) {
    HeldEdit held = held_edit_of(e, &before);
    // A route pick that takes the place of one held before is made again on
    // a file that holds neither: what it gives back is what the group held
    // displaced before the first.
    const auto earlier = std::find_if(d.unsaved_edits.begin(), d.unsaved_edits.end(),
                                      [&](const HeldEdit& u) { return u.kind == e.kind; });
    if (e.kind == PageEdit::route && earlier != d.unsaved_edits.end()) {
        held.displaced = earlier->displaced;
        held.displaced_on = earlier->displaced_on;
    }
    std::erase_if(d.unsaved_edits, [&](const HeldEdit& u) { return u.kind == e.kind; });
    d.unsaved_edits.push_back(std::move(held));
}

enum class Committed { saved, not_saved, refused };

// A refused commit leaves the page's baseline as it was; what the refusal
// said (its notice and the line under it) is the session's and stays.
void restore_page_marks(QuickAccessWindow& window, const PageMarks& before) { window.page_marks() = before; }

// The tail of every edit that saves: commit the handler's edit, card, group
// strip, save. A refused edit leaves the drafts and the page's baseline as
// they were and says why. So does a refused save of an explicit action, so
// that the refused value cannot make every later save fail; a passive
// commit keeps what the page shows for the next save. `check` may refuse
// the committed drafts before they are saved (its text is the reason; the
// caller says it).
Committed commit_and_save(const HandlerContext& ctx, QuickAccessWindow& window, const DisplayChoices& choices,
                          PageEdit edit, CommitMode mode = CommitMode::keep_saved_choices,
                          std::string* reason = nullptr,
                          const std::function<std::optional<std::string>(const Drafts&)>& check = {},
                          const UserEdit* given = nullptr) {
    // The files were taken in as the action began: the edit goes onto the
    // group as the file holds it now.
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    const PageMarks marks = window.page_marks();
    const bool held = holds_unsaved_edits(*drafts);
    Drafts changed = *drafts;
    UserEdit applied;
    applied.kind = PageEdit::none;
    if (!given && edit == PageEdit::none && mode == CommitMode::as_shown) given = g_rows_seen;
    auto refused = commit_page_to_draft(window, choices, changed, active, mode, edit, &applied, given);
    if (refused && edit == PageEdit::strategy) report_refused_edit(window, *refused);
    if (!refused && check) refused = check(changed);
    if (!refused && applied.kind != PageEdit::none && active < changed.size())
        keep_unsaved_edit(changed[active], applied, (*drafts)[active]);
    if (refused) {
        restore_page_marks(window, marks);
        if (reason) *reason = std::move(*refused);
        return Committed::refused;
    }
    const bool keep_unsaved = mode == CommitMode::keep_saved_choices;
    if (!keep_unsaved && !save(ctx, window, changed, active, reason, held)) {
        restore_page_marks(window, marks);
        if (const auto& saved = ctx.services.storage.saved; saved && saved->kept_out)
            saved->kept_out_action = true;
        return Committed::not_saved;
    }
    const std::optional<GroupDraft> before =
        active < drafts->size() ? std::optional<GroupDraft>((*drafts)[active]) : std::nullopt;
    *drafts = std::move(changed);
    // The card shows the virtual mode that a start would use; after a route
    // pick it shows the new route's, sized or not.
    if (edit == PageEdit::route && active < drafts->size()) {
        refresh_group_card(window, choices, (*drafts)[active]);
    } else {
        refresh_card_if_changed(window, choices, *drafts, active, before);
    }
    rebuild_group_strip(window, *drafts, active);
    // Rows read before a take-in that filled the page again: a target or
    // reference the action took of them is shown from the draft.
    if (given && given == g_rows_seen && before && active < drafts->size()) {
        const GroupDraft& d = (*drafts)[active];
        if (d.stream_only != before->stream_only || !same_display_id(d.target_id, before->target_id) ||
            !same_reference(d.reference_source, before->reference_source))
            rebuild_group_page(window, choices, *drafts, active);
    }
    refresh_reference_state(window, choices);
    // Saved last, so that a refusal's texts are what the page shows.
    if (keep_unsaved && !save(ctx, window, *drafts, active, reason, held)) return Committed::not_saved;
    if (window.session().saved_files_taken_in) {
        window.session().saved_files_taken_in = false;
        refresh_page_keeping_typing(window, choices, *drafts, read_active(ctx.state));
    }
    return Committed::saved;
}

// A sub-page closed without saving shows the draft's values again, so that
// a later commit cannot store what was typed there.
void refill_from_active_draft(const HandlerContext& ctx, QuickAccessWindow& window) {
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    if (active >= drafts->size()) return;
    const GroupDraft& d = (*drafts)[active];
    publish_draft_inputs(window, *metadata, d, true);
    refresh_reference_state(window, *metadata);
    refresh_stream_suggestions(window);
    mark_page_baseline(window, d);
    if (window.active_group_stream_only()) evaluate_stream_screen(window, *metadata, CommitMode::keep_saved_choices);
}

// The save of a sub-page: commit what it shows, group strip, save; only a
// successful save closes the page, a refused one leaves it open with the
// reason.
bool commit_save_and_close(const HandlerContext& ctx, QuickAccessWindow& window, const DisplayChoices& choices,
                           PageEdit edit, std::string* reason = nullptr) {
    if (commit_and_save(ctx, window, choices, edit, CommitMode::as_shown, reason) != Committed::saved) return false;
    show_page(window, OpenPage::main);
    relayout(ctx, window);
    return true;
}

// The streaming page's texts after an opening or an edit.
void refresh_streaming_page(const HandlerContext& ctx, QuickAccessWindow& window) {
    refresh_stream_suggestions(window);
    auto metadata = lock_display_metadata(ctx.state);
    refresh_reference_state(window, *metadata);
    evaluate_stream_screen(window, *metadata);
}

void close_sub_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    show_page(*window, OpenPage::main);
    refill_from_active_draft(ctx, *window);
    relayout(ctx, *window);
}

// A target size the file system refused: on the page, as the last error
// and in the log, as a refused group save is.
void refuse_target_size_save(QuickAccessWindow& window, const std::string& reason) {
    const std::string text = fmt::format("Couldn’t save display overrides: {}", reason);
    window.set_target_size_error(reason);
    // The entry is fine: the page says the save failed and keeps Save.
    window.set_target_size_save_failed(true);
    write_last_error(window, text);
    diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "save-display-overrides",
                           std::nullopt, text);
}

void send(const HandlerContext& ctx, UiJob job) {
    if (ctx.jobs) ctx.jobs->send(std::move(job));
}

// What a callback is to the road: a pick on the main page (or a start) is
// read as the callback comes in and made on the group as the take-in left
// it; it is not made when the take-in changed, removed or deselected that
// group, and the line says why; anything else
// runs on the files as they are now (a sub-page's save keeps its typing
// over another program's change of its group, and goes with its page when
// the change ends what it was for).
// `open`: a sub-page opened from the main page, for the group it showed.
enum class Road : std::uint8_t { edit, action, open, show };

// Why a sub-page went back is said until the user has seen it and acted:
// not cleared by a callback of a hidden window, nor by the show itself.
void end_page_back_reason(QuickAccessWindow& window, Road road) {
    if (road != Road::show && window.host().visible()) window.session().newest_word.clear();
}

// After every action: a sub-page whose subject went goes back, and the
// status line is worked out from the state as it now is.
void settle(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    if (close_sub_page_without_subject(*window, *metadata, *drafts, false)) relayout(ctx, *window);
    // A page closed by the user's action shows the file's selection now.
    show_selection_behind_page(*window, *metadata, *drafts, ctx.state);
    write_status_line(*window, *metadata, *drafts, read_active(ctx.state));
    keep_trying_kept_out_save(ctx);
    publish_session(*window);
}

// What the user saw and chose, read from the page once as the callback
// comes in, before the files are taken in: the group the page showed (by
// id, with what the file held of it) and the edit, as the typed value the
// commit applies (what was chosen, by id).
struct SeenPage {
    std::optional<std::uint32_t> group_id;
    std::optional<config::GroupConfig> stored;
    UserEdit edit;
};

std::optional<config::GroupConfig> stored_group(const Drafts& drafts, std::uint32_t id) {
    const auto found = index_of_id(drafts, id);
    if (!found) return std::nullopt;
    auto group = group_config_from_draft(drafts[*found]);
    return group ? std::optional<config::GroupConfig>(std::move(*group)) : std::nullopt;
}

bool holds_group(const Drafts& drafts, std::uint32_t id) { return index_of_id(drafts, id).has_value(); }

// Why the group a page or a pick was for is not the one shown after a
// take-in: removed, changed from what the user saw (where that is given),
// or another one selected. None: it is shown as it was.
std::optional<std::string> why_group_left(const HandlerContext& ctx, std::uint32_t id,
                                          const std::optional<config::GroupConfig>* as_seen = nullptr) {
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    if (!holds_group(*drafts, id)) return status_text::removed_by_another_program(id);
    if (as_seen && stored_group(*drafts, id) != *as_seen) return status_text::changed_by_another_program(id);
    // The group is as it was: the file selects another one, which the
    // page now shows.
    if (active < drafts->size() && (*drafts)[active].id != id)
        return status_text::selected_by_another_program((*drafts)[active].id);
    return std::nullopt;
}

std::optional<SeenPage> read_seen_page(const HandlerContext& ctx, PageEdit kind) {
    auto window = ctx.window.upgrade();
    if (!window) return std::nullopt;
    // The manual page's strategy drop-down only previews.
    if (kind == PageEdit::strategy && window->session().page == OpenPage::manual_reference) kind = PageEdit::none;
    SeenPage seen;
    seen.group_id = window->page_marks().filled_draft_id;
    seen.edit = read_user_edit(*window, kind,
                               kind == PageEdit::none ? CommitMode::as_shown : CommitMode::keep_saved_choices);
    // The row the user picked is the user's choice, not one standing in.
    if (kind == PageEdit::reference) seen.edit.reference_stands_in = false;
    if (seen.group_id) seen.stored = stored_group(*lock_group_drafts(ctx.state), *seen.group_id);
    return seen;
}

// The user's pick made on the group as the take-in left it, by the rules
// of a fresh pick; the page then shows the drafts, never the rows it
// showed before the take-in.
void make_seen_edit(const HandlerContext& ctx, QuickAccessWindow& window, UserEdit e) {
    auto metadata = lock_display_metadata(ctx.state);
    // A Manual picked on the main page takes the measurements the group
    // stands for, as the page now shows them from the drafts: they are no
    // choice of this pick.
    if (e.kind == PageEdit::reference) e.manual = read_user_edit(window, e.kind, CommitMode::keep_saved_choices).manual;
    std::optional<config::SizingRequest> sized_before;
    {
        auto drafts = lock_group_drafts(ctx.state);
        const std::size_t active = read_active(ctx.state);
        if (active < drafts->size()) sized_before = (*drafts)[active].sizing;
    }
    const Committed committed =
        commit_and_save(ctx, window, *metadata, e.kind, CommitMode::keep_saved_choices, nullptr, {}, &e);
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    rebuild_group_page(window, *metadata, *drafts, active);
    // The card says what the pick made, as after a pick on the page.
    if (committed == Committed::saved && active < drafts->size() && (*drafts)[active].sizing != sized_before)
        refresh_group_card(window, *metadata, (*drafts)[active]);
    refresh_reference_state(window, *metadata);
    // The preview a pick on a stream-only group shows, as a pick on the
    // page shows it.
    if (committed == Committed::saved && e.kind != PageEdit::route && window.active_group_stream_only())
        evaluate_stream_screen(window, *metadata, CommitMode::keep_saved_choices);
    publish_active_group_runtime(window, *drafts, active);
}

// Every callback's one road: the files first, then the action on the state
// as it now is, then what is shown.
template <class Body>
void on_road(const HandlerContext& ctx, Road road, Body&& body, PageEdit kind = PageEdit::none) {
    std::optional<SeenPage> seen;
    {
        auto window = ctx.window.upgrade();
        if (!window) return;
        end_page_back_reason(*window, road);
    }
    if (road == Road::edit) seen = read_seen_page(ctx, kind);
    std::optional<std::uint32_t> opened_for;
    if (road == Road::open)
        if (auto window = ctx.window.upgrade(); window && window->session().page == OpenPage::main)
            opened_for = window->page_marks().filled_draft_id;
    const auto taken_in = [&] {
        return ctx.services.storage.saved ? ctx.services.storage.saved->changes_taken_in : 0;
    };
    const std::uint64_t before = taken_in();
    take_in_file_changes(ctx, false);
    auto window = ctx.window.upgrade();
    if (!window) return;
    // A sub-page opens for the group the page showed, or not at all: the
    // take-in may have removed it or shown another the file selects.
    if (opened_for && taken_in() != before) {
        if (auto why = why_group_left(ctx, *opened_for)) {
            if (window->session().newest_word.empty()) window->session().newest_word = std::move(*why);
            settle(ctx);
            return;
        }
    }
    // Nothing taken in: the page is as the user saw it.
    if (road == Road::edit && seen && seen->group_id && taken_in() != before) {
        // Held back only when the change touched the group the action is
        // for: any other change lets it through, made on the rows the user
        // picked from.
        std::optional<std::string> why = why_group_left(ctx, *seen->group_id, &seen->stored);
        if (!why && seen->edit.kind == PageEdit::route && seen->edit.target_row &&
            *seen->edit.target_row != kStreamOnlyChoiceId) {
            // The display picked is another group's target now: that
            // group's change is why the pick is not made.
            auto drafts = lock_group_drafts(ctx.state);
            for (const GroupDraft& d : *drafts)
                if (d.id != *seen->group_id && !d.stream_only && same_display_id(d.target_id, seen->edit.target_row))
                    why = status_text::changed_by_another_program(d.id);
        }
        if (why) {
            if (window->session().newest_word.empty()) window->session().newest_word = std::move(*why);
            settle(ctx);
            return;
        }
        // The page was filled again from the drafts: the pick, read before,
        // is made on them.
        if (seen->edit.kind != PageEdit::none) {
            make_seen_edit(ctx, *window, seen->edit);
            settle(ctx);
            return;
        }
        // An explicit action goes on the rows the user saw.
        g_rows_seen = &seen->edit;
        body();
        g_rows_seen = nullptr;
        settle(ctx);
        return;
    }
    body();
    settle(ctx);
}

// A group of the session's that the take-in gave another id is still the
// one the card or dialog showed: `id` becomes its new id. False when the
// take-in could not keep it (no id was free): then it is no other group.
bool follow_id_given_anew(const HandlerContext& ctx, std::uint32_t& id) {
    if (!ctx.services.storage.saved) return true;
    for (const auto& [was, given] : ctx.services.storage.saved->ids_given_anew)
        if (was == id) {
            if (!given) return false;
            id = *given;
            return true;
        }
    return true;
}

// A card's road: the card the user picked (or stepped to) is
// the group it showed then, found by its id in the groups as the file
// holds them now; one that went is left alone, and the line says so.
template <class Body>
void on_card_road(const HandlerContext& ctx, std::int32_t index, std::int32_t step, Body&& body) {
    std::vector<std::uint32_t> strip;
    std::optional<std::uint32_t> shown;
    {
        auto window = ctx.window.upgrade();
        if (!window) return;
        end_page_back_reason(*window, Road::action);
        strip = window->page_marks().strip_ids;
        shown = window->page_marks().filled_draft_id;
    }
    // The card as the strip showed it.
    std::optional<std::uint32_t> id;
    if (step != 0) {
        const auto at = shown ? std::find(strip.begin(), strip.end(), *shown) : strip.end();
        if (at != strip.end()) {
            const auto from = at - strip.begin();
            const auto to = std::clamp<std::ptrdiff_t>(from + (step < 0 ? -1 : 1), 0,
                                                       static_cast<std::ptrdiff_t>(strip.size()) - 1);
            id = strip[static_cast<std::size_t>(to)];
        }
    } else if (index >= 0 && static_cast<std::size_t>(index) < strip.size()) {
        id = strip[static_cast<std::size_t>(index)];
    }
    take_in_file_changes(ctx, false);
    if (id && !follow_id_given_anew(ctx, *id)) {
        settle(ctx);
        return;
    }
    std::optional<std::int32_t> now;
    if (id) {
        if (const auto found = index_of_id(*lock_group_drafts(ctx.state), *id))
            now = static_cast<std::int32_t>(*found);
    } else if (strip.empty()) {
        // No strip shown yet: the index is the card's.
        now = step != 0 ? std::optional<std::int32_t>(step) : std::optional<std::int32_t>(index);
    }
    if (now) {
        body(*now);
    } else if (id) {
        if (auto window = ctx.window.upgrade())
            window->session().newest_word = status_text::removed_by_another_program(*id);
    }
    settle(ctx);
}

// The remove dialog's road: it names the group the user pressed × on, by
// id, from the moment it opened; found in the groups as the file holds
// them at the confirm. One that went is not made up for by another at its
// place: nothing is removed, and the line says so.
void on_remove_road(const HandlerContext& ctx, std::int32_t id) {
    {
        auto window = ctx.window.upgrade();
        if (!window) return;
        end_page_back_reason(*window, Road::action);
    }
    take_in_file_changes(ctx, false);
    if (id < 0) return settle(ctx);
    auto group = static_cast<std::uint32_t>(id);
    if (!follow_id_given_anew(ctx, group)) return settle(ctx);
    std::optional<std::int32_t> now;
    {
        if (const auto found = index_of_id(*lock_group_drafts(ctx.state), group))
            now = static_cast<std::int32_t>(*found);
    }
    if (now) {
        handle_confirm_remove_group(ctx, *now);
    } else if (auto window = ctx.window.upgrade()) {
        window->session().newest_word = status_text::removed_by_another_program(group);
    }
    settle(ctx);
}

}  // namespace

void select_group_draft(const HandlerContext& ctx, QuickAccessWindow& window, std::int64_t index) {
    if (index < 0) return;
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    const auto target = static_cast<std::size_t>(index);
    if (target >= drafts->size()) return;
    write_active(ctx.state, target);
    rebuild_group_page(window, *metadata, *drafts, target);
    save(ctx, window, *drafts, target);
}

void handle_select_mapping_group(const HandlerContext& ctx, std::int32_t index) {
    if (auto window = ctx.window.upgrade()) select_group_draft(ctx, *window, index);
}

void handle_step_mapping_group(const HandlerContext& ctx, std::int32_t step) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    const std::size_t current = read_active(ctx.state);
    const std::size_t count = lock_group_drafts(ctx.state)->size();
    std::size_t target = 0;
    if (step <= 0) {
        target = current == 0 ? 0 : current - 1;
    } else {
        target = std::min(current + 1, count == 0 ? 0 : count - 1);
    }
    select_group_draft(ctx, *window, static_cast<std::int64_t>(target));
}

void handle_add_mapping_group(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    if (drafts->size() >= kMaxGroupDrafts) return;
    std::optional<std::uint32_t> id;
    for (std::uint32_t candidate = 0; candidate < kMaxGroupDrafts && !id; ++candidate) {
        if (std::none_of(drafts->begin(), drafts->end(), [&](const auto& d) { return d.id == candidate; }))
            id = candidate;
    }
    if (!id) stop_program("mapping group capacity and ids diverged");
    GroupDraft draft = new_group_draft(*id);
    draft.added_unsaved = true;
    const auto taken = other_group_targets(*drafts, drafts->size());
    draft.stream_only = std::all_of(metadata->begin(), metadata->end(), [&](const auto& c) {
        return std::find(taken.begin(), taken.end(), c.id) != taken.end();
    });
    draft.diagonal_label = group_diagonal_label(draft, *metadata);
    drafts->push_back(std::move(draft));
    const std::size_t active = drafts->size() - 1;
    write_active(ctx.state, active);
    rebuild_group_page(*window, *metadata, *drafts, active);
    save(ctx, *window, *drafts, active);
}

void handle_confirm_remove_group(const HandlerContext& ctx, std::int32_t index) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    if (drafts->size() < 2 || index < 0 || static_cast<std::size_t>(index) >= drafts->size()) return;
    const auto removed = static_cast<std::size_t>(index);
    const std::size_t active = read_active(ctx.state);
    drafts->erase(drafts->begin() + static_cast<std::ptrdiff_t>(removed));
    std::size_t next = active;
    if (removed < active) {
        next = active - 1;
    } else if (removed == active) {
        next = std::min(removed, drafts->size() - 1);
    }
    write_active(ctx.state, next);
    rebuild_group_page(*window, *metadata, *drafts, next);
    save(ctx, *window, *drafts, next);
}

void handle_target_selected(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    const auto id = target_choice_id(*window, window->target_choice_index());
    window->set_active_group_stream_only(id == kStreamOnlyChoiceId);
    // The reference list for the new target, showing the reference the
    // pick leaves the group (the draft's rule, see the commit); a group
    // without one keeps the row shown.
    std::optional<config::ReferenceSource> keep = chosen_reference_source(*window);
    {
        auto drafts = lock_group_drafts(ctx.state);
        const std::size_t active = read_active(ctx.state);
        if (active < drafts->size())
            if (auto left = reference_after_route_pick((*drafts)[active], id, *metadata).reference) keep = left;
    }
    rebuild_reference_choices(*window, *metadata, keep);
    refresh_reference_state(*window, *metadata);
    commit_and_save(ctx, *window, *metadata, PageEdit::route);
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    // A reference given back that is not offered (its display unplugged)
    // is the draft's: the page shows it as the stand-in it is, not the row
    // the list fell back on.
    if (active < drafts->size() && (*drafts)[active].reference_source &&
        !same_reference(chosen_reference_source(*window), (*drafts)[active].reference_source))
        rebuild_group_page(*window, *metadata, *drafts, active);
    publish_active_group_runtime(*window, *drafts, active);
}

void handle_reference_selected(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    // The user picked this row: it is the draft's reference now.
    window->page_marks().reference_stand_in = false;
    refresh_reference_state(*window, *metadata);
    if (window->active_group_stream_only())
        evaluate_stream_screen(*window, *metadata, CommitMode::keep_saved_choices);
    commit_and_save(ctx, *window, *metadata, PageEdit::reference);
}

void handle_sizing_strategy_selected(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    if (window->session().page == OpenPage::manual_reference) {
        refresh_manual_reference_page(*window, *metadata);
        return;
    }
    if (window->active_group_stream_only())
        evaluate_stream_screen(*window, *metadata, CommitMode::keep_saved_choices);
    // Refused, the drop-down goes back to what it showed: the strategy the
    // user chose.
    std::int32_t shown = window->page_marks().baseline.sizing_strategy_index;
    {
        auto drafts = lock_group_drafts(ctx.state);
        const std::size_t active = read_active(ctx.state);
        if (active < drafts->size() && (*drafts)[active].strategy)
            shown = strategy_index_of(*(*drafts)[active].strategy);
    }
    if (commit_and_save(ctx, *window, *metadata, PageEdit::strategy) == Committed::refused)
        window->set_sizing_strategy_index(shown);
}

void handle_calculate_virtual_geometry(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    recalculate_virtual_geometry(*window, *metadata, PageEdit::none);
    if (!window->planned_geometry_ready()) return;
    if (commit_and_save(ctx, *window, *metadata, PageEdit::none, CommitMode::as_shown) != Committed::not_saved) return;
    // The save refused, the group keeps what it had: the card shows the
    // mode it runs, not the one calculated (a stream-only group's is its
    // screen's, not a planned mirror mode).
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    if (active >= drafts->size()) return;
    const GroupDraft& d = (*drafts)[active];
    publish_sizing_texts(*window, *metadata, d);
    if (d.stream_only && window->active_group_stream_only())
        evaluate_stream_screen(*window, *metadata, CommitMode::keep_saved_choices);
}

void handle_open_manual_reference_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    show_page(*window, OpenPage::manual_reference);
    bind_sub_page(*window, *lock_group_drafts(ctx.state), read_active(ctx.state));
    refresh_manual_reference_page(*window, *lock_display_metadata(ctx.state));
    relayout(ctx, *window);
}

// A ratio picked away from the one shown and back is still a pick: an
// unlisted stored ratio shown as its nearest row gives way to it.
void handle_manual_reference_edited(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    // Typing on a page that went back (its group changed) is for nothing.
    if (!window || window->session().page != OpenPage::manual_reference) return;
    PageMarks& marks = window->page_marks();
    if (window->reference_ratio_index() != marks.baseline.reference_ratio_index) marks.reference_ratio_picked = true;
    refresh_manual_reference_page(*window, *lock_display_metadata(ctx.state));
}

void handle_save_manual_reference(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    // Only the page on screen saves: one that went back has nothing to save.
    if (!window || window->session().page != OpenPage::manual_reference) return;
    auto metadata = lock_display_metadata(ctx.state);
    recalculate_virtual_geometry(*window, *metadata, PageEdit::manual_inputs);
    if (!window->planned_geometry_ready()) return;
    if (!commit_save_and_close(ctx, *window, *metadata, PageEdit::manual_inputs)) return;
    // The page's strategy only previewed: a save that stored none of it (the
    // group's reference a display again, once it was offered) leaves the
    // main page on the group's own.
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    if (active >= drafts->size()) return;
    const GroupDraft& d = (*drafts)[active];
    const auto strategy = d.strategy ? d.strategy : d.sizing ? std::optional(d.sizing->strategy) : std::nullopt;
    if (strategy) window->set_sizing_strategy_index(strategy_index_of(*strategy));
}

void handle_close_manual_reference_page(const HandlerContext& ctx) {
    close_sub_page(ctx);
}

void handle_open_streaming_screen_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window || !window->active_group_stream_only()) return;
    refresh_streaming_page(ctx, *window);
    show_page(*window, OpenPage::streaming_screen);
    bind_sub_page(*window, *lock_group_drafts(ctx.state), read_active(ctx.state));
    relayout(ctx, *window);
}

void handle_streaming_screen_edited(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    // Typing on a page that went back (its group changed) is for nothing.
    if (!window || window->session().page != OpenPage::streaming_screen) return;
    PageMarks& marks = window->page_marks();
    if (window->stream_ratio_index() != marks.baseline.stream_ratio_index) marks.stream_ratio_picked = true;
    refresh_streaming_page(ctx, *window);
}

void handle_save_streaming_screen(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window || window->session().page != OpenPage::streaming_screen) return;
    auto metadata = lock_display_metadata(ctx.state);
    // A screen that is fine but has no reference to be sized by yet is
    // saved too (a machine without a sized display has none to pick); the
    // main page then says what is missing.
    const bool evaluated = evaluate_stream_screen(*window, *metadata).has_value();
    if (!stream_screen_save_accepted(evaluated, *window, *metadata)) return;
    std::optional<std::string> missing_reference;
    if (!evaluated) missing_reference = window->stream_screen_status_detail();
    std::string reason;
    if (!commit_save_and_close(ctx, *window, *metadata, PageEdit::stream_screen, &reason)) {
        // The entries are fine: the page says why the save failed, in the
        // error look, and keeps Save for a retry ("Check the values" is for
        // invalid entries).
        window->set_stream_screen_save_failed(true);
        window->set_stream_screen_status_title("Couldn’t save mapping groups");
        window->set_stream_screen_status_detail(std::move(reason));
        return;
    }
    // Nothing failed: the status line and the last error say what the
    // group still needs, without a failure notice.
    if (!missing_reference) return;
    const auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    const std::uint64_t output = active < drafts->size() ? (*drafts)[active].id + 1ull : active + 1ull;
    write_last_error(*window, 
        fmt::format("Output {} has no virtual display size yet: {}", output, *missing_reference));
}

void handle_close_streaming_screen_page(const HandlerContext& ctx) {
    close_sub_page(ctx);
}

void handle_open_target_screen_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    fill_target_screen_page(*window, *metadata);
    show_page(*window, OpenPage::target_screen);
    const DisplayChoice* display = target_page_display(*window, *metadata);
    bind_sub_page(*window, *lock_group_drafts(ctx.state), read_active(ctx.state),
                  display ? std::optional<std::string>(display->id) : std::nullopt);
    send(ctx, UiJob{UiJob::Discover{}});
    relayout(ctx, *window);
}

void handle_target_size_edited(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (window && window->session().page == OpenPage::target_screen)
        refresh_target_size_texts(*window, *lock_display_metadata(ctx.state));
}

void handle_use_detected_edid_size(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window || window->session().page != OpenPage::target_screen) return;
    window->set_target_diagonal_text("");
    refresh_target_size_texts(*window, *lock_display_metadata(ctx.state));
}

void handle_refresh_displays(const HandlerContext& ctx) { send(ctx, UiJob{UiJob::Discover{}}); }

void handle_save_target_screen_size(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window || window->session().page != OpenPage::target_screen || window->session().overrides.unusable) return;
    window->set_target_size_save_failed(false);
    auto metadata = lock_display_metadata(ctx.state);
    // Only the group's listed display: not one that is gone, one that only
    // stands in for it, or the stream-only entry.
    const DisplayChoice* target = target_page_display(*window, *metadata);
    if (!target) {
        window->set_target_size_error("Target screen is no longer available");
        return;
    }
    const std::string id = target->id;
    const std::string_view typed = config::trim_white_space(window->target_diagonal_text());
    auto overrides = lock_display_overrides(ctx.state);
    // The user's one edit: this display's entry set, or removed.
    std::optional<config::DisplayOverride> entry;
    if (!typed.empty()) {
        auto inches = parse_diagonal_inches(typed);
        if (!inches) return window->set_target_size_error(inches.error());
        auto ratio = target_ratio_from_index(window->target_ratio_index());
        if (!ratio) return window->set_target_size_error(ratio.error());
        // Only a size the live check accepts (one the sizing can use) is saved.
        refresh_target_size_texts(*window, *metadata);
        if (!window->target_size_valid()) return;
        if (auto valid = config::validate_display_override(id, *inches, *ratio); !valid)
            return window->set_target_size_error(valid.error().message());
        entry = config::DisplayOverride{id, *inches, *ratio};
    }
    std::string path = ctx.overrides_path;
    if (path.empty()) {
        auto found = app::display_overrides_path(*ctx.services.storage.environment);
        if (!found) return refuse_target_size_save(*window, found.error().display);
        path = *found;
    }
    // Onto the file as it is now: another program's entries stay.
    auto saved = app::save_display_override_edit(path, id, entry, *ctx.services.storage.files);
    if (!saved) return refuse_target_size_save(*window, saved.error().display);
    if (ctx.services.storage.saved) {
        ctx.services.storage.saved->overrides_bytes = saved->bytes;
        // Just written: the next look cannot tell yet, so the file is read once.
        ctx.services.storage.saved->overrides_look = {};
    }
    *overrides = std::move(saved->overrides);
    apply_display_overrides(*metadata, *overrides);
    auto drafts = lock_group_drafts(ctx.state);
    // A new size of a display is an edit of the groups made from it: their
    // sizing is stored on it, so that the console maps what a start here
    // runs. The others keep theirs. A display left without a size leaves
    // none to run: the sizing goes from the file too, held so that the
    // size given back brings it back.
    bool resized = false;
    for (auto& d : *drafts) {
        d.diagonal_label = group_diagonal_label(d, *metadata);
        const auto* reference = d.reference_source ? d.reference_source->as_display() : nullptr;
        const bool made_from = (!d.stream_only && same_display_id(d.target_id, id)) ||
                               (reference && equals_ignore_ascii_case(reference->display_id, id));
        if (!made_from) continue;
        const auto stored = d.sizing;
        if (!stored && !restore_held_sizing(d, *metadata, true)) continue;
        auto planned = planned_sizing(d, *metadata, true);
        if (planned != d.sizing) {
            hold_sizing(d);
            d.sizing = std::move(planned);
            hold_sizing(d);
        }
        resized |= d.sizing != stored;
    }
    const std::size_t active = read_active(ctx.state);
    rebuild_group_page(*window, *metadata, *drafts, active);
    if (resized) save(ctx, *window, *drafts, active);
    show_page(*window, OpenPage::main);
    relayout(ctx, *window);
}

void handle_close_target_screen_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    show_page(*window, OpenPage::main);
    relayout(ctx, *window);
}

void handle_show_diagnostics(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    build_diagnostics_texts(*window, ctx.services.recent_records(), ctx.services.log_file_path());
    if (window->session().page == OpenPage::manual_reference) show_page(*window, OpenPage::main);
    show_diagnostics_page(*window, true);
    relayout(ctx, *window);
}

void handle_close_diagnostics_page(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    show_diagnostics_page(*window, false);
    relayout(ctx, *window);
}

void handle_open_log_folder(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    window->set_diagnostics_action_error("");
    auto opened = reveal_log_folder(*ctx.services.launcher, ctx.services.log_file_path());
    if (!opened) {
        diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "open-log-folder",
                               std::nullopt, opened.error());
        window->set_diagnostics_action_error(opened.error());
    }
}

void handle_start_mapping(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    auto metadata = lock_display_metadata(ctx.state);
    // The start runs what the groups hold, with a first row shown taken
    // where one holds no choice; a mirror group whose display is not
    // offered is refused by the commit, whatever row stands in for it.
    std::optional<std::vector<config::MappingGroupRequest>> plan;
    std::string plan_error;
    const Committed committed =
        commit_and_save(ctx, *window, *metadata, PageEdit::none, CommitMode::as_shown, &plan_error,
                        [&](const Drafts& shown) -> std::optional<std::string> {
                            // Every group it sends, not only the one shown:
                            // one unplugged display would fail them all.
                            auto planned = planned_drafts(shown, *metadata, !window->session().overrides.unusable);
                            auto refused = refused_groups(shown, planned, *metadata);
                            if (!refused.empty()) return refused.front().text;
                            auto built = build_mapping_plan(planned);
                            if (!built) return built.error();
                            plan = std::move(*built);
                            return std::nullopt;
                        });
    if (committed == Committed::not_saved) return;
    if (committed == Committed::refused) {
        if (commit_and_save(ctx, *window, *metadata, PageEdit::none) != Committed::saved) return;
        // The line under it says what the start needs, worked out after
        // every action until the start's own check passes.
        write_notice(*window, plan_error);
        window->session().plan_notice = window->session().notice_writes;
        // Diagnostics shows why, not an older error.
        write_last_error(*window, plan_error);
        diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "start-mapping",
                               std::nullopt, plan_error);
        return;
    }
    auto drafts = lock_group_drafts(ctx.state);
    const std::size_t active = read_active(ctx.state);
    for (auto& d : *drafts) {
        d.clear_runtime();
        d.has_error = false;
    }
    publish_active_group_runtime(*window, *drafts, active);
    send(ctx, UiJob{UiJob::Start{std::move(*plan)}});
}

void handle_stop_mapping(const HandlerContext& ctx) { send(ctx, UiJob{UiJob::Stop{}}); }

void handle_open_stream_host_panel(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return;
    std::optional<std::uint16_t> port;
    {
        auto drafts = lock_group_drafts(ctx.state);
        const std::size_t active = read_active(ctx.state);
        if (active < drafts->size()) {
            const GroupDraft& d = (*drafts)[active];
            if (d.stream_only && d.output_ready && d.stream_host_state == StreamHostState::ready)
                port = d.stream_host_port;
        }
    }
    if (!port) {
        show_notice(*window, ctx.state.notice_generation, *ctx.services.timers,
                    "This Sunshine instance is not ready yet");
        return;
    }
    auto opened = launch_web_panel(*ctx.services.launcher, *port);
    if (!opened) {
        diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "open-sunshine-panel",
                               std::nullopt, opened.error());
        show_notice(*window, ctx.state.notice_generation, *ctx.services.timers, opened.error());
    }
}

void handle_hide_quick_access(const HandlerContext& ctx) {
    if (auto window = ctx.window.upgrade()) window->host().hide();
}

// The window opens on what the files hold now.
void handle_tray_open_requested(const HandlerContext& ctx) {
    if (auto window = ctx.window.upgrade()) show_quick_access(*window, ctx.services);
}

void handle_tray_icon_activated(const HandlerContext& ctx) {
    if (auto window = ctx.window.upgrade()) toggle_quick_access_from_tray(*window, ctx.services);
}

void install_tray_handlers(TrayMenu& tray, std::shared_ptr<const HandlerContext> ctx, Closure quit) {
    tray.on_tray_icon_activated([ctx] { on_road(*ctx, Road::show, [&] { handle_tray_icon_activated(*ctx); }); });
    tray.on_tray_open_requested([ctx] { on_road(*ctx, Road::show, [&] { handle_tray_open_requested(*ctx); }); });
    tray.on_tray_exit_requested(std::move(quit));
}

void install_window_handlers(QuickAccessWindow& window, std::shared_ptr<const HandlerContext> ctx) {
#define ORVO_ON(name, road) \
    window.on_##name([ctx] { on_road(*ctx, Road::road, [&] { handle_##name(*ctx); }); })
    ORVO_ON(hide_quick_access, action);
    ORVO_ON(start_mapping, edit);
    ORVO_ON(stop_mapping, action);
    ORVO_ON(open_stream_host_panel, action);
#define ORVO_ON_EDIT(name, kind) \
    window.on_##name([ctx] { on_road(*ctx, Road::edit, [&] { handle_##name(*ctx); }, PageEdit::kind); })
    ORVO_ON_EDIT(target_selected, route);
    ORVO_ON_EDIT(reference_selected, reference);
    ORVO_ON_EDIT(sizing_strategy_selected, strategy);
#undef ORVO_ON_EDIT
    ORVO_ON(calculate_virtual_geometry, edit);
    ORVO_ON(open_manual_reference_page, open);
    ORVO_ON(close_manual_reference_page, action);
    ORVO_ON(manual_reference_edited, action);
    ORVO_ON(save_manual_reference, action);
    ORVO_ON(open_streaming_screen_page, open);
    ORVO_ON(close_streaming_screen_page, action);
    ORVO_ON(streaming_screen_edited, action);
    ORVO_ON(save_streaming_screen, action);
    ORVO_ON(open_target_screen_page, open);
    ORVO_ON(close_target_screen_page, action);
    ORVO_ON(target_size_edited, action);
    ORVO_ON(use_detected_edid_size, action);
    window.on_reread_display_edid([ctx] { on_road(*ctx, Road::action, [&] { handle_refresh_displays(*ctx); }); });
    ORVO_ON(save_target_screen_size, action);
    window.on_select_mapping_group([ctx](std::int32_t index) {
        on_card_road(*ctx, index, 0, [&](std::int32_t card) { handle_select_mapping_group(*ctx, card); });
    });
    window.on_step_mapping_group([ctx](std::int32_t step) {
        on_card_road(*ctx, -1, step, [&](std::int32_t card) {
            // Mapped onto the card the step lands on; without a strip, a step.
            if (auto window = ctx->window.upgrade(); window && !window->page_marks().strip_ids.empty())
                handle_select_mapping_group(*ctx, card);
            else
                handle_step_mapping_group(*ctx, card);
        });
    });
    ORVO_ON(add_mapping_group, action);
    window.on_confirm_remove_group([ctx](std::int32_t id) { on_remove_road(*ctx, id); });
    ORVO_ON(show_diagnostics, action);
    ORVO_ON(close_diagnostics_page, action);
    ORVO_ON(open_log_folder, action);
#undef ORVO_ON
}

}  // namespace orvo::quick_access
