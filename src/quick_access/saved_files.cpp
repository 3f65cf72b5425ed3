#include "quick_access/saved_files.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/configuration.h"
#include "config/storage.h"
#include "diagnostics/diagnostics.h"
#include "platform/os_error.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/notices.h"
#include "quick_access/page_model.h"
#include "quick_access/placement.h"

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
}

// The user's edits not yet saved, made again on the group as another
// program left it: a choice the user made goes onto the file's group, not
// the whole group as the session had it. Only what the edit chose is
// taken: a route pick's reference rows were the page's of the old group.
GroupDraft with_unsaved_edits(const config::GroupConfig& theirs, const GroupDraft& old, const DisplayChoices& choices,
                              bool sizes_known) {
    GroupDraft d = draft_from_group_config(theirs);
    carry_session_choices(d, old);
    keep_runtime(d, old);
    for (UserEdit e : old.unsaved_edits) {
        if (e.kind == PageEdit::route) {
            e.reference_stands_in = true;
            e.reference_given_back.reset();
        }
        EditOutcome out = apply_user_edit(d, e, choices, sizes_known);
        if (!out.refusal) d = std::move(out.draft);
    }
    d.unsaved_edits = old.unsaved_edits;
    d.diagonal_label = group_diagonal_label(d, choices);
    return d;
}

void record(std::string_view stage, const std::string& message, diagnostics::LogLevel level) {
    diagnostics::log_event(level, diagnostics::module::ui, stage, std::nullopt, message);
}

// Said as at the start: once per unusable content, as a notice and the
// last error. `notice` keeps the notice's write.
void tell(const HandlerContext& ctx, QuickAccessWindow& window, std::string_view stage, const std::string& problem,
          std::uint64_t PageMarks::*notice) {
    window.set_last_error_text(problem);
    record(stage, problem, diagnostics::LogLevel::warn);
    if (!ctx.services.timers) return;
    show_notice(window, ctx.state.notice_generation, *ctx.services.timers, problem);
    window.page_marks().*notice = window.notice_writes();
}

// How long a file that does not parse just after it changed is given to
// be written whole (a copy, an editor's save in place) before it is told.
constexpr std::chrono::milliseconds kLookAgainAfter{150};

// Told a moment later, after one more look at the files, unless the file
// no longer fails so by then (`still` says whether it does).
void tell_unless_mended(const HandlerContext& ctx, QuickAccessWindow& window, std::string_view stage,
                        const std::string& problem, std::uint64_t PageMarks::*notice,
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
    return window.saved_config_invalid() && window.page_marks().saved_config_problem == problem;
}
bool overrides_still_fail(const QuickAccessWindow& window, const std::string& problem) {
    return window.display_overrides_invalid() && window.target_size_error() == problem;
}

// The file can be used again: what its failure told ends, where nothing
// said since took its place.
void untell(QuickAccessWindow& window, const std::string& problem, std::uint64_t PageMarks::*notice) {
    std::uint64_t& written = window.page_marks().*notice;
    if (written != 0 && window.notice_writes() == written) window.set_notice_text("");
    written = 0;
    if (window.last_error_text() == problem) window.set_last_error_text("");
}

// A file found absent while another writer holds its save lock may be in
// that writer's replace, which leaves the name free for a moment: it is
// read again once the lock is free (waiting as a save does), and only then
// taken as removed.
Result<std::optional<std::string>, config::ConfigError> read_once_unlocked(const std::string& path,
                                                                           platform::FileSystem& files) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(config::kSaveLockWaitMs);
    const std::string lock_path = config::save_lock_path(path);
    for (;;) {
        auto lock = files.try_lock(lock_path);
        if (lock) return config::read_file_if_present(path, files);
        if (lock.error().code != platform::win32::kSharingViolation || clock::now() >= until)
            return std::optional<std::string>();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    auto paths = app::configuration_paths(*storage.environment);
    if (!paths) return false;
    // A file that cannot be read now is looked at again by the next check.
    auto bytes = config::read_file_if_present(paths->current, *storage.files);
    if (bytes && !*bytes && saved.config_bytes) bytes = read_once_unlocked(paths->current, *storage.files);
    if (!bytes || *bytes == saved.config_bytes) return false;
    // Read once: parsed from the bytes just compared.
    auto held = config::held_app_config_from(*paths, std::move(*bytes), *storage.files);
    if (!held) return false;
    saved.config_bytes = held->text;
    saved.config_file_seen |= held->text.has_value();
    PageMarks& marks = window.page_marks();
    if (held->loaded.warning) {
        // The drafts stay as they are, and nothing is saved over the file
        // until it can be read again.
        const std::string& problem = *held->loaded.warning;
        if (window.saved_config_invalid() && marks.saved_config_problem == problem) return false;
        window.set_saved_config_invalid(true);
        marks.saved_config_problem = problem;
        window.set_reference_error(problem);
        tell_unless_mended(ctx, window, "load-config", problem, &PageMarks::config_notice, config_still_fails);
        return false;
    }
    const bool was_invalid = window.saved_config_invalid();
    if (was_invalid) {
        window.set_saved_config_invalid(false);
        untell(window, marks.saved_config_problem, &PageMarks::config_notice);
        marks.saved_config_problem.clear();
        clear_reference_error(window);
    }
    const std::size_t active = read_active(ctx.state);
    const config::AppConfig mine = config_from_drafts(drafts, active, saved.config_base);
    const config::AppConfig merged = app::merge_configuration_edits(saved.config_base, mine, held->loaded.config);
    // The edits not yet saved stay edits: they differ from the file as it is.
    saved.config_base = held->loaded.config;
    std::vector<GroupDraft> next = drafts_for_config(drafts, merged, &choices, held->text.has_value());
    bool pending = false;
    for (auto& d : next) {
        const GroupDraft* old = draft_with_id(drafts, d.id);
        if (!old || old->unsaved_edits.empty()) continue;
        pending = true;
        const auto& groups = held->loaded.config.groups;
        const auto theirs = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == d.id; });
        if (theirs != groups.end())
            d = with_unsaved_edits(*theirs, *old, choices, !window.display_overrides_invalid());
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
        window.page_marks().saved_files_taken_in = false;
        write_active(ctx.state, active_for_config(drafts, saved.config_base));
    }
    return true;
}

bool take_in_saved_overrides(const HandlerContext& ctx, QuickAccessWindow& window, DisplayChoices& choices,
                             config::DisplayOverrides& overrides) {
    const Storage& storage = ctx.services.storage;
    if (!storage.saved || ctx.overrides_path.empty()) return false;
    SavedFiles& saved = *storage.saved;
    auto bytes = config::read_file_if_present(ctx.overrides_path, *storage.files);
    if (bytes && !*bytes && saved.overrides_bytes) bytes = read_once_unlocked(ctx.overrides_path, *storage.files);
    if (!bytes || *bytes == saved.overrides_bytes) return false;
    auto held = std::optional(config::held_display_overrides_from(ctx.overrides_path, std::move(*bytes)));
    saved.overrides_bytes = held->text;
    if (held->loaded.warning) {
        const std::string& problem = *held->loaded.warning;
        if (window.display_overrides_invalid() && window.target_size_error() == problem) return false;
        window.set_display_overrides_invalid(true);
        window.set_target_size_error(problem);
        // As while the file was unusable at the start: no listed size is
        // known to be a display's own.
        for (auto& c : choices) {
            c.physical_width_mm.reset();
            c.physical_height_mm.reset();
        }
        tell_unless_mended(ctx, window, "load-display-overrides", problem, &PageMarks::overrides_notice,
                           overrides_still_fail);
        return true;
    }
    const bool was_invalid = window.display_overrides_invalid();
    if (!was_invalid && held->loaded.overrides == overrides) return false;
    if (was_invalid) {
        window.set_display_overrides_invalid(false);
        untell(window, window.target_size_error(), &PageMarks::overrides_notice);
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

bool take_in_file_changes(const HandlerContext& ctx) {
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
    const bool groups = take_in_saved_config(ctx, *window, *metadata, *drafts);
    PageMarks& marks = window->page_marks();
    // A save that took in another program's change left the page to this.
    if (!sizes && !groups && !marks.saved_files_taken_in) return false;
    marks.saved_files_taken_in = false;
    if (sizes)
        for (auto& d : *drafts) d.diagonal_label = group_diagonal_label(d, *metadata);
    const bool closed = close_sub_page_without_subject(*window, *metadata, *drafts, true);
    if (closed && ctx.services.timers) schedule_relayout(WeakHandle(*window), ctx.services);
    const std::size_t active = read_active(ctx.state);
    refresh_page_keeping_typing(*window, *metadata, *drafts, active);
    if (window->show_target_screen_page()) fill_target_screen_page(*window, *metadata);
    write_status_line(*window, *metadata, *drafts, active);
    return closed || shown_group(*window, *drafts, active) != before;
}

}  // namespace orvo::quick_access
