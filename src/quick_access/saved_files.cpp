#include "quick_access/saved_files.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/configuration.h"
#include "config/sizing.h"
#include "config/storage.h"
#include "diagnostics/diagnostics.h"
#include "platform/os_error.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"
#include "quick_access/placement.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {
namespace {

const GroupDraft* draft_with_id(const std::vector<GroupDraft>& drafts, std::uint32_t id) {
    const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
    return found == drafts.end() ? nullptr : &*found;
}

void keep_runtime(GroupDraft& d, const GroupDraft& old) {
    d.stream_host_id = old.stream_host_id;
    d.fps = old.fps;
    d.stream_host_port = old.stream_host_port;
    d.output_ready = old.output_ready;
    d.has_error = old.has_error;
    d.stream_host_state = old.stream_host_state;
    d.diagonal_label = old.diagonal_label;
}

// The held sizings follow another program's change of the group's refresh
// or strategy: going back to an earlier choice must not give back a rate
// or strategy the file no longer holds.
void follow_their_sizing(GroupDraft& d, const GroupDraft& old) {
    if (!d.sizing || !old.sizing) return;
    const bool refresh = !d.stream_only && d.sizing->preferred_refresh_millihz != old.sizing->preferred_refresh_millihz;
    const bool strategy = d.sizing->strategy != old.sizing->strategy;
    if (!refresh && !strategy) return;
    std::erase_if(d.held_sizings, [&](GroupDraft::HeldSizing& h) {
        if (refresh && !h.stream_only) h.sizing.preferred_refresh_millihz = d.sizing->preferred_refresh_millihz;
        if (strategy) h.sizing.strategy = d.sizing->strategy;
        return !config::calculate_virtual_mode(h.sizing);
    });
}

// A group another program changed, made anew from the file: the choices
// the session holds for it that the file cannot hold stay with it while
// they still describe it (the file's own sizing gives its strategy,
// measurements and refresh).
void carry_session_choices(GroupDraft& d, const GroupDraft& old) {
    std::vector<GroupDraft::HeldSizing> held = old.held_sizings;
    for (const auto& h : d.held_sizings) {
        std::erase_if(held, [&](const auto& o) {
            return o.stream_only == h.stream_only && same_display_id(o.target_id, h.target_id) &&
                   same_reference(o.reference_source, h.reference_source);
        });
        held.push_back(h);
    }
    d.held_sizings = std::move(held);
    if (!d.sizing) {
        if (!d.strategy) d.strategy = old.strategy;
        if (!d.mirror_refresh_millihz) d.mirror_refresh_millihz = old.mirror_refresh_millihz;
    }
    if (!d.manual_reference) d.manual_reference = old.manual_reference;
    d.manual_held |= old.manual_held;
    if (d.stream_only == old.stream_only && same_display_id(d.target_id, old.target_id))
        d.displaced_reference = old.displaced_reference;
    follow_their_sizing(d, old);
}

// A held-back edit as the pick it stands for, made on the group as the
// file now holds it: what the user chose, and of everything else the
// group's own choices, never the rows the page showed then.
UserEdit replay_of(const HeldEdit& e, const GroupDraft& d, const DisplayChoices& choices) {
    UserEdit r;
    r.kind = e.kind;
    r.target_row = d.stream_only ? std::optional<std::string>(std::string(kStreamOnlyChoiceId)) : d.target_id;
    r.target_stands_in = !d.stream_only && d.target_id && !find_choice(choices, *d.target_id);
    r.reference_row = d.reference_source;
    r.reference_stands_in = true;  // the group keeps the reference it holds
    // A group that holds none shows the first row offered beside its
    // target, which a pick that needs a sizing takes, as on the page.
    if (!d.reference_source) {
        const auto own_target =
            d.stream_only ? std::optional<std::string>(std::string(kStreamOnlyChoiceId)) : d.target_id;
        const DisplayChoices candidates = reference_candidates(choices, own_target);
        r.reference_row = candidates.empty() ? config::ReferenceSource::manual()
                                             : config::ReferenceSource::display(candidates.front().id);
    }
    const auto strategy = d.sizing ? std::optional(d.sizing->strategy) : d.strategy;
    r.strategy_index = strategy_index_of(strategy.value_or(config::SizingStrategy::MatchPhysicalSize));
    r.manual.filled = d.manual_reference;
    switch (e.kind) {
        case PageEdit::route:
            // The reference it displaces or gives back follows from the
            // group by the rule of a pick on the page.
            r.target_row = e.target;
            r.target_stands_in = false;
            break;
        case PageEdit::reference:
            r.reference_row = e.reference;
            r.reference_stands_in = false;
            r.manual = e.manual;
            break;
        case PageEdit::strategy: r.strategy_index = e.strategy_index; break;
        case PageEdit::manual_inputs:
            r.manual = e.manual;
            r.strategy_index = e.strategy_index;
            break;
        case PageEdit::stream_screen: r.stream = e.stream; break;
        case PageEdit::none: break;
    }
    return r;
}

// The user's edits not yet saved, made again on the group as another
// program left it: each the pick it stands for, by the rules of a fresh
// pick, so that nothing but what it chose changes.
// An edit that the other program's change made impossible is dropped
// (its kind given in `dropped`): it is no longer held, and the group keeps
// nothing of it.
GroupDraft with_unsaved_edits(const config::GroupConfig& theirs, const GroupDraft& old, const DisplayChoices& choices,
                              bool sizes_known, std::optional<PageEdit>* dropped) {
    GroupDraft d = draft_from_group_config(theirs);
    carry_session_choices(d, old);
    keep_runtime(d, old);
    std::vector<HeldEdit> kept;
    const auto drop = [&](const HeldEdit& e) {
        if (!*dropped) *dropped = e.kind;
        // The dropped strategy is not the group's: without a sizing to
        // hold one, it shows the first.
        if (e.kind == PageEdit::strategy && !d.sizing) d.strategy = config::SizingStrategy::MatchPhysicalSize;
    };
    for (const HeldEdit& e : old.unsaved_edits) {
        if (e.kind == PageEdit::none) continue;
        const UserEdit r = replay_of(e, d, choices);
        // A reference pick can never be the group's target.
        if (e.kind == PageEdit::reference && !d.stream_only && e.reference && e.reference->as_display() &&
            same_display_id(d.target_id, e.reference->as_display()->display_id)) {
            drop(e);
            continue;
        }
        // The reference the pick displaced then is given back as it was,
        // while the other program left the group on the target it was
        // displaced on.
        if (e.kind == PageEdit::route && e.displaced && !d.displaced_reference && !d.stream_only &&
            same_display_id(d.target_id, e.displaced_on) && !same_reference(d.reference_source, e.displaced))
            d.displaced_reference = e.displaced;
        EditOutcome out = apply_user_edit(d, r, choices, sizes_known);
        // A strategy lives in a sizing: one the other program's change left
        // with none (a mirror group without a target) holds no strategy.
        if (out.refusal || (e.kind == PageEdit::strategy && !out.draft.sizing)) {
            drop(e);
            continue;
        }
        d = std::move(out.draft);
        kept.push_back(e);
    }
    d.unsaved_edits = std::move(kept);
    d.diagonal_label = group_diagonal_label(d, choices);
    return d;
}

std::string_view pick_word(PageEdit kind) {
    switch (kind) {
        case PageEdit::route: return "target";
        case PageEdit::reference: return "reference";
        case PageEdit::strategy: return "strategy";
        case PageEdit::manual_inputs: return "measurements";
        case PageEdit::stream_screen: return "screen";
        case PageEdit::none: break;
    }
    return "";
}

void record(std::string_view stage, const std::string& message, diagnostics::LogLevel level) {
    diagnostics::log_event(level, diagnostics::module::ui, stage, std::nullopt, message);
}

// Said as at the start: once per unusable content, as a notice and the
// last error. `notice` keeps the notice's write.
void tell(const HandlerContext& ctx, QuickAccessWindow& window, std::string_view stage, const std::string& problem,
          std::uint64_t SessionState::*notice) {
    write_last_error(window, problem);
    record(stage, problem, diagnostics::LogLevel::warn);
    if (!ctx.services.timers) return;
    show_notice(window, ctx.state.notice_generation, *ctx.services.timers, problem);
    window.session().*notice = window.session().notice_writes;
}

// How long a file that does not parse just after it changed is given to
// be written whole (a copy, an editor's save in place) before it is told.
constexpr std::chrono::milliseconds kLookAgainAfter{150};

// Told a moment later, after one more look at the files, unless the file
// no longer fails so by then (`still` says whether it does).
void tell_unless_mended(const HandlerContext& ctx, QuickAccessWindow& window, std::string_view stage,
                        const std::string& problem, std::uint64_t SessionState::*notice,
                        bool (*still)(const QuickAccessWindow&, const std::string&)) {
    if (!ctx.services.timers) return tell(ctx, window, stage, problem, notice);
    ctx.services.timers->single_shot(kLookAgainAfter, [ctx, stage = std::string(stage), problem, notice, still] {
        auto window = ctx.window.upgrade();
        if (!window || !still(*window, problem)) return;
        take_in_file_changes(ctx);
        if (still(*window, problem)) tell(ctx, *window, stage, problem, notice);
    });
}

bool config_still_fails(const QuickAccessWindow& window, const std::string& problem) {
    const FileProblem& file = window.session().config;
    return file.unusable && file.problem == problem;
}
bool overrides_still_fail(const QuickAccessWindow& window, const std::string& problem) {
    const FileProblem& file = window.session().overrides;
    return file.unusable && file.problem == problem;
}

// The file can be used again: what its failure told ends, where nothing
// said since took its place.
void untell(QuickAccessWindow& window, const std::string& problem, std::uint64_t SessionState::*notice) {
    std::uint64_t& written = window.session().*notice;
    if (written != 0 && window.session().notice_writes == written) write_notice(window, "");
    written = 0;
    if (window.session().last_error == problem) write_last_error(window, "");
}

// A file found absent while another writer holds its save lock may be in
// that writer's replace, which leaves the name free for a moment: it is
// read again once the lock is free (waiting as a save does), and, found
// absent still, once more a moment later; only then taken as removed.
Result<std::optional<std::string>, config::ConfigError> read_once_unlocked(const std::string& path,
                                                                           const Storage& storage) {
    platform::FileSystem& files = *storage.files;
    platform::Clock& clock = storage.save_lock_wait.clock ? *storage.save_lock_wait.clock : platform::default_clock();
    const auto until = clock.now() + storage.save_lock_wait.bound;
    const std::string lock_path = config::save_lock_path(path);
    std::unique_ptr<platform::FileLock> held;  // read while no writer is in its replace
    for (;;) {
        auto lock = files.try_lock(lock_path);
        if (lock) {
            held = std::move(*lock);
            break;
        }
        if (lock.error().code != platform::win32::kSharingViolation || clock.now() >= until) break;
        clock.sleep_for(std::chrono::milliseconds(5));
    }
    auto bytes = config::read_file_if_present(path, files);
    held.reset();
    if (!bytes || *bytes) return bytes;
    // Gone with no writer's lock held either: an editor that moves the old
    // file away before it writes the new one leaves the name free a moment.
    clock.sleep_for(kLookAgainAfter);
    return config::read_file_if_present(path, files);
}

}  // namespace

config::AppConfig config_from_drafts(const std::vector<GroupDraft>& drafts, std::size_t active,
                                     const config::AppConfig& fallback) {
    config::AppConfig app;
    app.version = config::kConfigVersion;
    for (const auto& d : drafts) {
        if (auto group = group_config_from_draft(d)) {
            app.groups.push_back(std::move(*group));
        } else {
            const auto found = std::find_if(fallback.groups.begin(), fallback.groups.end(),
                                            [&](const auto& g) { return g.id == d.id; });
            if (found != fallback.groups.end()) app.groups.push_back(*found);
        }
    }
    if (active < drafts.size()) app.selected_group_id = drafts[active].id;
    return app;
}

std::vector<GroupDraft> drafts_for_config(const std::vector<GroupDraft>& drafts, const config::AppConfig& config,
                                          const DisplayChoices* choices, bool carry) {
    std::vector<GroupDraft> next;
    for (const auto& group : config.groups) {
        const GroupDraft* old = draft_with_id(drafts, group.id);
        if (old) {
            auto stands_for = group_config_from_draft(*old);
            if (stands_for && *stands_for == group) {
                next.push_back(*old);
                continue;
            }
        }
        GroupDraft d = draft_from_group_config(group);
        if (old) {
            keep_runtime(d, *old);
            if (carry) carry_session_choices(d, *old);
        }
        if (choices) d.diagonal_label = group_diagonal_label(d, *choices);
        next.push_back(std::move(d));
    }
    return next;
}

std::size_t active_for_config(const std::vector<GroupDraft>& drafts, const config::AppConfig& config) {
    const auto* selected = config::selected_group_config(config);
    if (!selected) return 0;
    const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == selected->id; });
    return found == drafts.end() ? 0 : static_cast<std::size_t>(found - drafts.begin());
}

bool take_in_saved_config(const HandlerContext& ctx, QuickAccessWindow& window, const DisplayChoices& choices,
                          std::vector<GroupDraft>& drafts) {
    const Storage& storage = ctx.services.storage;
    if (!storage.saved) return false;
    SavedFiles& saved = *storage.saved;
    saved.ids_given_anew.clear();
    auto paths = app::configuration_paths(*storage.environment);
    if (!paths) return false;
    // Looked at before the read, so that a write after it shows next time.
    platform::FileLook look = storage.files->look(paths->current);
    if (platform::same_file_look(look, saved.config_look)) return false;
    // A file that cannot be read now is looked at again by the next check.
    auto bytes = config::read_file_if_present(paths->current, *storage.files);
    if (bytes && !*bytes && saved.config_bytes) {
        bytes = read_once_unlocked(paths->current, storage);
        look = {};  // taken before the file came back
    }
    if (!bytes) return false;
    if (*bytes == saved.config_bytes) {
        saved.config_look = look;
        return false;
    }
    // Read once: parsed from the bytes just compared.
    auto held = config::held_app_config_from(*paths, std::move(*bytes), *storage.files);
    if (!held) return false;
    saved.config_bytes = held->text;
    saved.config_look = look;
    saved.config_file_seen |= held->text.has_value();
    SessionState& session = window.session();
    if (held->loaded.warning) {
        // The drafts stay as they are, and nothing is saved over the file
        // until it can be read again.
        const std::string& problem = *held->loaded.warning;
        if (session.config.unusable && session.config.problem == problem) return false;
        set_config_problem(window, problem);
        window.set_reference_error(problem);
        tell_unless_mended(ctx, window, "load-config", problem, &SessionState::config_notice, config_still_fails);
        return false;
    }
    const bool was_invalid = session.config.unusable;
    if (was_invalid) {
        untell(window, session.config.problem, &SessionState::config_notice);
        set_config_problem(window, std::nullopt);
        clear_reference_error(window);
    }
    const std::size_t active = read_active(ctx.state);
    const config::AppConfig& theirs = held->loaded.config;
    const auto in = [](const config::AppConfig& app, std::uint32_t id) {
        return std::any_of(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == id; });
    };
    // A group the session added and no save wrote is not merged by its id:
    // that id was given against the last file the session could read, and
    // the file may hold a group of it now. It is given an id below.
    std::vector<GroupDraft> kept, added;
    for (const auto& d : drafts) (d.added_unsaved ? added : kept).push_back(d);
    const bool selected_added = active < drafts.size() && drafts[active].added_unsaved;
    config::AppConfig mine = config_from_drafts(drafts, active, saved.config_base);
    std::erase_if(mine.groups, [&](const auto& g) { return !draft_with_id(kept, g.id); });
    if (selected_added) mine.selected_group_id = saved.config_base.selected_group_id;
    const config::AppConfig saved_base = saved.config_base;
    // The defaults shown for a file that could not be read are none of the
    // file's groups: removing or keeping them changes nothing of it, and
    // only the picks held on them are made again (below).
    const bool stood_in = saved.config_base_stands_in;
    config::AppConfig merged = stood_in ? theirs : app::merge_configuration_edits(saved.config_base, mine, theirs);
    // A group another program removed stays removed: an edit of it not yet
    // saved goes with it (the line says so), as do all of them on a reset.
    const bool reset = !held->text.has_value();
    if (reset) merged = theirs;
    std::optional<std::uint32_t> edit_gone;
    std::erase_if(merged.groups, [&](const config::GroupConfig& g) {
        if (!in(saved.config_base, g.id) || in(theirs, g.id)) return false;
        const GroupDraft* old = draft_with_id(drafts, g.id);
        if (old && !old->unsaved_edits.empty() && !edit_gone) edit_gone = g.id;
        return true;
    });
    // The user removed, unsaved, every group the other program kept, and it
    // removed the rest: its file stands, as there is always one group.
    if (merged.groups.empty()) merged = theirs;
    if (reset)
        for (const auto& d : drafts)
            if (!d.unsaved_edits.empty() && !edit_gone) edit_gone = d.id;
    if (edit_gone && window.session().newest_word.empty())
        window.session().newest_word = status_text::removed_by_another_program(*edit_gone);
    // Each added group keeps its id where neither the file nor the merge
    // holds it, else takes the first such id, else one of a group of the
    // file the user removed; with none left it is not added, and the line
    // says so.
    bool added_kept = false;
    std::optional<std::uint32_t> not_added;
    for (GroupDraft& d : added) {
        if (reset) break;
        const auto free_in = [&](std::uint32_t id, bool file_too) {
            return !in(merged, id) && (!file_too || !in(theirs, id));
        };
        std::optional<std::uint32_t> id;
        if (merged.groups.size() < kMaxGroupDrafts) {
            if (free_in(d.id, true)) id = d.id;
            for (const bool file_too : {true, false})
                for (std::uint32_t candidate = 0; candidate < kMaxGroupDrafts && !id; ++candidate)
                    if (free_in(candidate, file_too)) id = candidate;
        }
        const std::uint32_t shown_as = d.id;
        d.id = id.value_or(shown_as);
        auto group = group_config_from_draft(d);
        if (!id || !group) {
            if (!not_added) not_added = shown_as;
            saved.ids_given_anew.emplace_back(shown_as, std::nullopt);
            continue;
        }
        if (*id != shown_as) saved.ids_given_anew.emplace_back(shown_as, *id);
        merged.groups.push_back(std::move(*group));
        if (selected_added && drafts[active].id == shown_as) merged.selected_group_id = *id;
        // Written at once where the file was mended or its id changed; else
        // as the save that kept it out is tried again.
        added_kept |= was_invalid || *id != shown_as;
        kept.push_back(std::move(d));
    }
    if (not_added && window.session().newest_word.empty())
        window.session().newest_word = status_text::not_added_file_full(*not_added);
    // The edits not yet saved stay edits: they differ from the file as it is.
    saved.config_base = theirs;
    saved.config_base_stands_in = false;
    std::vector<GroupDraft> next = drafts_for_config(kept, merged, &choices, held->text.has_value());
    // A card pick, an added or removed group, or a size page's re-sizing,
    // refused while the file could not be used, is in the drafts but not
    // in the file: written now with the rest.
    bool pending = added_kept || (was_invalid && !reset && !stood_in && mine != saved_base);
    for (auto& d : next) {
        const GroupDraft* old = draft_with_id(kept, d.id);
        if (!old || old->unsaved_edits.empty()) continue;
        if (reset) {
            d.unsaved_edits.clear();
            continue;
        }
        pending = true;
        // An added group's picks are in it already; the file holds nothing
        // of it to make them on.
        if (old->added_unsaved) continue;
        const auto& groups = theirs.groups;
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == d.id; });
        if (found == groups.end()) continue;
        std::optional<PageEdit> dropped;
        d = with_unsaved_edits(*found, *old, choices, !window.session().overrides.unusable, &dropped);
        if (dropped) window.session().newest_word = status_text::held_pick_dropped(d.id, pick_word(*dropped));
    }
    // Held edits all dropped: nothing of the user's is left to write. On a
    // mended file a card pick or a removal is not held as an edit: only
    // drafts that now equal the file have nothing left.
    if (std::all_of(next.begin(), next.end(), [](const GroupDraft& d) { return d.unsaved_edits.empty(); }) &&
        (!was_invalid ||
         (!added_kept && config_from_drafts(next, active_for_config(next, merged), theirs) == theirs)))
        pending = false;
    // Usable again with nothing held back, or the edits held went with
    // their group or were dropped: the notice that said the edits were not
    // saved has no cause left.
    const bool held_went = holds_unsaved_edits(drafts);
    if ((!saved.kept_out || held_went) && !pending && not_saved_notice_shown(session) &&
        std::all_of(next.begin(), next.end(),
                    [](const GroupDraft& d) { return d.unsaved_edits.empty() && !d.added_unsaved; })) {
        end_not_saved_notice(window);
        saved.kept_out = false;
    }
    const std::size_t next_active = active_for_config(next, merged);
    if (next == drafts && next_active == active && !pending) return was_invalid;
    const bool taken_in = next != drafts || next_active != active;
    drafts = std::move(next);
    write_active(ctx.state, next_active);
    if (taken_in)
        record("load-config",
               fmt::format("{} was changed by another program; its mapping groups were taken in", paths->current),
               diagnostics::LogLevel::info);
    // Edits a save could not write then are written now that it can.
    if (pending && save_mapping_groups(window, drafts, next_active, storage)) {
        record("save-mapping-groups",
               fmt::format("{}: the mapping group changes that could not be saved before were saved", paths->current),
               diagnostics::LogLevel::info);
        say_held_changes_saved(window);
        window.session().saved_files_taken_in = false;
        write_active(ctx.state, active_for_config(drafts, saved.config_base));
    }
    return true;
}

bool take_in_saved_overrides(const HandlerContext& ctx, QuickAccessWindow& window, DisplayChoices& choices,
                             config::DisplayOverrides& overrides) {
    const Storage& storage = ctx.services.storage;
    if (!storage.saved || ctx.overrides_path.empty()) return false;
    SavedFiles& saved = *storage.saved;
    platform::FileLook look = storage.files->look(ctx.overrides_path);
    if (platform::same_file_look(look, saved.overrides_look)) return false;
    auto bytes = config::read_file_if_present(ctx.overrides_path, *storage.files);
    if (bytes && !*bytes && saved.overrides_bytes) {
        bytes = read_once_unlocked(ctx.overrides_path, storage);
        look = {};  // taken before the file came back
    }
    if (!bytes) return false;
    if (*bytes == saved.overrides_bytes) {
        saved.overrides_look = look;
        return false;
    }
    // Created or emptied and not yet written (`cat > file`, a copy, an
    // editor's save in place): no text to judge yet. The sizes held stay
    // and nothing is said; the writes that follow are looked at as they
    // come. A file left empty is told at the next start.
    if (*bytes && (*bytes)->empty()) {
        saved.overrides_look = look;
        return false;
    }
    auto held = std::optional(config::held_display_overrides_from(ctx.overrides_path, std::move(*bytes)));
    saved.overrides_bytes = held->text;
    saved.overrides_look = look;
    if (held->loaded.warning) {
        const std::string& problem = *held->loaded.warning;
        const FileProblem& now = window.session().overrides;
        if (now.unusable && now.problem == problem) return false;
        set_overrides_problem(window, problem);
        window.set_target_size_error(problem);
        // As while the file was unusable at the start: no listed size is
        // known to be a display's own.
        for (auto& c : choices) {
            c.physical_width_mm.reset();
            c.physical_height_mm.reset();
        }
        tell_unless_mended(ctx, window, "load-display-overrides", problem, &SessionState::overrides_notice,
                           overrides_still_fail);
        return true;
    }
    const bool was_invalid = window.session().overrides.unusable;
    if (!was_invalid && held->loaded.overrides == overrides) return false;
    if (was_invalid) {
        untell(window, window.session().overrides.problem, &SessionState::overrides_notice);
        set_overrides_problem(window, std::nullopt);
        window.set_target_size_error("");
    }
    overrides = std::move(held->loaded.overrides);
    apply_display_overrides(choices, overrides);
    record("load-display-overrides",
           fmt::format("{} was changed by another program; its display sizes were taken in", ctx.overrides_path),
           diagnostics::LogLevel::info);
    return true;
}

void refresh_page_keeping_typing(QuickAccessWindow& window, const DisplayChoices& choices,
                                 const std::vector<GroupDraft>& drafts, std::size_t active) {
    const std::optional<std::uint32_t> filled_for = window.page_marks().filled_draft_id;
    TypedSubPage typed(window, true);
    rebuild_group_page(window, choices, drafts, active);
    if (active >= drafts.size() || filled_for != drafts[active].id) return;
    typed.restore_and_preview(choices);
}

namespace {

// What the page shows of the active group: its id, what the file holds of
// it, and the rows its drop-downs show (a display another group let go of
// may become the first row shown).
struct ShownGroup {
    std::uint32_t id = 0;
    std::optional<config::GroupConfig> stored;
    std::optional<std::string> target_row;
    std::optional<config::ReferenceSource> reference_row;
    friend bool operator==(const ShownGroup&, const ShownGroup&) = default;
};

std::optional<ShownGroup> shown_group(const QuickAccessWindow& window, const std::vector<GroupDraft>& drafts,
                                      std::size_t active) {
    if (active >= drafts.size()) return std::nullopt;
    auto group = group_config_from_draft(drafts[active]);
    return ShownGroup{drafts[active].id,
                      group ? std::optional<config::GroupConfig>(std::move(*group)) : std::nullopt,
                      target_choice_id(window, window.target_choice_index()), chosen_reference_source(window)};
}

}  // namespace

namespace {

constexpr std::chrono::milliseconds kKeptOutRetry{500};

// A save another writer's lock kept out, tried again: the files taken in
// first (a change made meanwhile is what the edits go onto), then the
// save once the lock is free. Quiet while the lock is still held.
void retry_kept_out_save(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    const Storage& storage = ctx.services.storage;
    if (!window || !storage.saved) return;
    SavedFiles& saved = *storage.saved;
    saved.retry_armed = false;
    if (!saved.kept_out) return;
    take_in_file_changes(ctx);
    auto paths = app::configuration_paths(*storage.environment);
    // Looked at, not tried: a try writes a temporary file in the watched
    // folder every time.
    const auto handle_gone = [&] {
        if (!saved.kept_out_by_handle) return true;
        auto free = storage.files->check_replaceable(paths->current);
        return free.ok() || free.error().code != platform::win32::kSharingViolation;
    };
    if (saved.kept_out && paths && !window->session().config.unusable && save_lock_free(paths->current, *storage.files) &&
        handle_gone()) {
        auto drafts = lock_group_drafts(ctx.state);
        const std::size_t active = read_active(ctx.state);
        const bool held = holds_unsaved_edits(*drafts);
        const std::size_t selected = selected_in_file(*window, *drafts, active);
        bool written = false;
        // Nothing left to write. What the lock kept out was either in the
        // file already (a card pick of the group selected), whose notice
        // has no cause left, or an action the drafts do not hold (a
        // Calculate, a Start), whose notice stands until the user acts
        // again.
        if (!held && config_from_drafts(*drafts, selected, saved.config_base) == saved.config_base) {
            saved.kept_out = false;
            if (!saved.kept_out_action) end_not_saved_notice(*window);
            saved.kept_out_action = false;
        } else {
            saved.retrying = true;
            written = save_mapping_groups(*window, *drafts, selected, storage);
            saved.retrying = false;
        }
        if (written) {
            record("save-mapping-groups",
                   fmt::format("{}: the mapping group changes that could not be saved before were saved", paths->current),
                   diagnostics::LogLevel::info);
            if (held) say_held_changes_saved(*window);
            write_active(ctx.state, active_for_config(*drafts, saved.config_base));
        }
    }
    // The page shows what the save took in, and the line what is needed now.
    take_in_file_changes(ctx);
    {
        auto metadata = lock_display_metadata(ctx.state);
        auto drafts = lock_group_drafts(ctx.state);
        write_status_line(*window, *metadata, *drafts, read_active(ctx.state));
    }
    keep_trying_kept_out_save(ctx);
}

}  // namespace

bool holds_unsaved_edits(const std::vector<GroupDraft>& drafts) {
    return std::any_of(drafts.begin(), drafts.end(), [](const GroupDraft& d) { return !d.unsaved_edits.empty(); });
}

void say_held_changes_saved(QuickAccessWindow& window) {
    SessionState& session = window.session();
    if (session.newest_word.empty()) session.newest_word = status_text::kHeldChangesSaved;
}

void keep_trying_kept_out_save(const HandlerContext& ctx) {
    const Storage& storage = ctx.services.storage;
    if (!storage.saved || !ctx.services.timers) return;
    SavedFiles& saved = *storage.saved;
    if (!saved.kept_out || saved.retry_armed) return;
    saved.retry_armed = true;
    ctx.services.timers->single_shot(kKeptOutRetry, [ctx] { retry_kept_out_save(ctx); });
}

namespace {

bool take_in_file_changes_once(const HandlerContext& ctx, bool write_line) {
    auto window = ctx.window.upgrade();
    if (!window) return false;
    auto metadata = lock_display_metadata(ctx.state);
    bool sizes = false;
    {
        auto overrides = lock_display_overrides(ctx.state);
        sizes = take_in_saved_overrides(ctx, *window, *metadata, *overrides);
    }
    auto drafts = lock_group_drafts(ctx.state);
    const auto before = shown_group(*window, *drafts, read_active(ctx.state));
    // The take-in works on the file's selection; an open sub-page then
    // stays on its group whichever the file now selects.
    write_active(ctx.state, selected_in_file(*window, *drafts, read_active(ctx.state)));
    const bool groups = take_in_saved_config(ctx, *window, *metadata, *drafts);
    write_active(ctx.state, keep_sub_page_group(*window, *drafts, read_active(ctx.state)));
    // A save that took in another program's change left the page to this.
    SessionState& session = window->session();
    if (!sizes && !groups && !session.saved_files_taken_in) return false;
    session.saved_files_taken_in = false;
    if (ctx.services.storage.saved) ++ctx.services.storage.saved->changes_taken_in;
    if (sizes)
        for (auto& d : *drafts) d.diagonal_label = group_diagonal_label(d, *metadata);
    const bool closed = close_sub_page_without_subject(*window, *metadata, *drafts, true);
    if (closed) show_selection_behind_page(*window, *metadata, *drafts, ctx.state);
    if (closed && ctx.services.timers) schedule_relayout(WeakHandle(*window), ctx.services);
    const std::size_t active = read_active(ctx.state);
    refresh_page_keeping_typing(*window, *metadata, *drafts, active);
    if (window->session().page == OpenPage::target_screen) fill_target_screen_page(*window, *metadata);
    if (write_line) write_status_line(*window, *metadata, *drafts, active);
    return closed || shown_group(*window, *drafts, active) != before;
}

}  // namespace

bool take_in_file_changes(const HandlerContext& ctx, bool write_line) {
    const bool shown_anew = take_in_file_changes_once(ctx, write_line);
    // A save of edits held back that another writer kept out.
    keep_trying_kept_out_save(ctx);
    return shown_anew;
}

bool save_before_exit(const HandlerContext& ctx) {
    auto window = ctx.window.upgrade();
    if (!window) return false;
    const auto& saved = ctx.services.storage.saved;
    const bool kept_out_before = saved && saved->kept_out;
    take_in_file_changes_once(ctx, false);
    // The last try of edits kept out earlier waits for the lock or the
    // handle in full, as a first save does; a take-in that waited in full
    // just now is not waited for twice.
    if (kept_out_before) saved->kept_out = false;
    auto metadata = lock_display_metadata(ctx.state);
    auto drafts = lock_group_drafts(ctx.state);
    // An open sub-page's group is not the file's selection.
    return save_mapping_groups(*window, *drafts, selected_in_file(*window, *drafts, read_active(ctx.state)),
                               ctx.services.storage);
}

}  // namespace orvo::quick_access
