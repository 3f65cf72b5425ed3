#include "quick_access/group_drafts.h"

#include <fmt/format.h>

#include "app/configuration.h"
#include "config/sizing.h"
#include "config/white_space.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {

GroupDraft new_group_draft(std::uint32_t id) {
    GroupDraft d;
    d.id = id;
    return d;
}

GroupDraft draft_from_group_config(const config::GroupConfig& group) {
    GroupDraft d = new_group_draft(group.id);
    if (const auto* mirror = group.route.as_mirror()) {
        d.target_id = mirror->target_id;
    } else if (const auto* stream = group.route.as_stream_only()) {
        const config::StreamScreenConfig& s = stream->screen;
        d.stream_only = true;
        d.stream_width_text = decimal_text(s.width);
        d.stream_height_text = decimal_text(s.height);
        d.stream_diagonal_text = s.diagonal_inches ? shortest_decimal_text(*s.diagonal_inches) : "";
        d.stream_refresh_text = refresh_hz_text(s.refresh_millihz);
        d.stream_ratio_index = static_cast<std::uint32_t>(nearest_ratio_index(
            s.aspect_ratio.height != 0 ? static_cast<double>(s.aspect_ratio.width) / s.aspect_ratio.height : 0.0));
        if (kAspectRatios[d.stream_ratio_index] != s.aspect_ratio) d.stream_aspect_ratio = s.aspect_ratio;
        d.stream_orientation_index = static_cast<std::uint32_t>(orientation_index_of(s.rotation));
    }
    d.reference_source = group.reference_source;
    d.manual_held = d.reference_source && d.reference_source->is_manual();
    d.sizing = group.sizing;
    if (d.sizing) {
        if (!d.stream_only) d.mirror_refresh_millihz = d.sizing->preferred_refresh_millihz;
        hold_sizing(d);
    }
    return d;
}

TextResult<config::GroupConfig> group_config_from_draft(const GroupDraft& d) {
    config::GroupConfig group;
    group.id = d.id;
    if (!d.stream_only) {
        group.route = config::GroupRouteConfig::mirror(d.target_id);
    } else {
        config::StreamScreenConfig screen;
        auto width = parse_whole_number(d.stream_width_text, "Streaming screen width");
        if (!width) return fail(std::move(width).error());
        auto height = parse_whole_number(d.stream_height_text, "Streaming screen height");
        if (!height) return fail(std::move(height).error());
        const std::string_view diagonal = config::trim_white_space(d.stream_diagonal_text);
        if (!diagonal.empty()) {
            auto inches = parse_diagonal_inches(diagonal);
            if (!inches) return fail(std::move(inches).error());
            screen.diagonal_inches = *inches;
        }
        auto refresh = parse_refresh_millihz(d.stream_refresh_text);
        if (!refresh) return fail(std::move(refresh).error());
        auto ratio = d.stream_aspect_ratio ? TextResult<AspectRatio>(*d.stream_aspect_ratio)
                                           : reference_ratio_from_index(d.stream_ratio_index);
        if (!ratio) return fail(std::move(ratio).error());
        auto rotation = rotation_from_orientation_index(d.stream_orientation_index);
        if (!rotation) return fail(std::move(rotation).error());
        screen.width = *width;
        screen.height = *height;
        screen.refresh_millihz = *refresh;
        screen.aspect_ratio = *ratio;
        screen.rotation = *rotation;
        group.route = config::GroupRouteConfig::stream_only(screen);
    }
    group.reference_source = d.reference_source;
    group.sizing = d.sizing;
    return group;
}

LoadedDrafts load_group_drafts(QuickAccessWindow& window, const Storage& storage) {
    std::string problem;
    SavedFiles unread;
    SavedFiles& saved = storage.saved ? *storage.saved : unread;
    // What the drafts were taken from is what a later save builds on and
    // what tells another program's change: the defaults shown for a file
    // that could not be used.
    saved.config_base = config::default_app_config();
    saved.config_base_stands_in = true;
    saved.config_bytes.reset();
    saved.config_look = {};
    if (auto paths = app::configuration_paths(*storage.environment); !paths) {
        problem = paths.error().display;
    } else if (auto held = config::load_app_config_held(*paths, *storage.files); !held) {
        problem = held.error().message();
    } else if (saved.config_bytes = held->text, saved.config_file_seen = held->text.has_value();
               held->loaded.warning) {
        problem = *held->loaded.warning;
    } else {
        set_config_problem(window, std::nullopt);
        LoadedDrafts result;
        saved.config_base = held->loaded.config;
        saved.config_base_stands_in = false;
        const auto& groups = held->loaded.config.groups;
        for (const auto& group : groups) result.drafts.push_back(draft_from_group_config(group));
        if (const auto* selected = config::selected_group_config(held->loaded.config))
            result.active = static_cast<std::size_t>(selected - groups.data());
        return result;
    }
    publish_default_virtual_texts(window);
    // Why no change will be saved: kept as the last error and in the log,
    // given again by every refused save, and shown once as a notice by the
    // start (`load_ui_state`), whose notices expire.
    set_config_problem(window, problem);
    window.set_reference_error(problem);
    write_last_error(window, problem);
    diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "load-config", std::nullopt,
                           problem);
    return LoadedDrafts{{new_group_draft(0)}, 0};
}

void report_refused_change(QuickAccessWindow& window, std::string_view stage, const std::string& text,
                           std::string_view status_detail, const std::string& reference_error) {
    show_notice_detail(window, text, std::string(status_detail));
    window.set_reference_error(reference_error);
    // The diagnostics page and the log say why now, not an older error.
    write_last_error(window, text);
    diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, stage, std::nullopt, text);
}

bool save_lock_free(const std::string& target, platform::FileSystem& files) {
    auto taken = files.lock_taken(config::save_lock_path(target));
    return taken.ok() && !*taken;
}

namespace {

// The file system a save goes through, noting whether the file itself
// (not the save lock) was refused because another program holds it open.
class HandleNotingFileSystem final : public platform::FileSystem {
public:
    explicit HandleNotingFileSystem(platform::FileSystem& inner) : inner_(inner) {}
    bool refused_by_handle = false;

    platform::OsResult<std::unique_ptr<platform::File>> open_append(const std::string& path) override {
        return note(inner_.open_append(path));
    }
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& path) override {
        return note(inner_.create_new(path));
    }
    platform::OsResult<std::string> read_all(const std::string& path) override { return note(inner_.read_all(path)); }
    bool exists(const std::string& path) override { return inner_.exists(path); }
    platform::OsResult<void> create_directories(const std::string& path) override {
        return inner_.create_directories(path);
    }
    platform::OsResult<void> remove_file(const std::string& path) override { return inner_.remove_file(path); }
    platform::OsResult<void> move_replace(const std::string& from, const std::string& to,
                                          bool write_through) override {
        return note(inner_.move_replace(from, to, write_through));
    }
    platform::OsResult<void> replace_file(const std::string& target, const std::string& replacement) override {
        return note(inner_.replace_file(target, replacement));
    }
    platform::OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        return inner_.list_folder(folder);
    }
    platform::OsResult<std::unique_ptr<platform::FileLock>> try_lock(const std::string& path) override {
        return inner_.try_lock(path);
    }
    platform::OsResult<bool> lock_taken(const std::string& path) override { return inner_.lock_taken(path); }
    platform::OsResult<void> check_replaceable(const std::string& path) override {
        return inner_.check_replaceable(path);
    }
    platform::FileLook look(const std::string& path) override { return inner_.look(path); }

private:
    template <class R>
    R note(R result) {
        // ReplaceFileW says a target held open without delete sharing
        // could not be removed; the other calls say sharing violation.
        if (!result && (result.error().code == platform::win32::kSharingViolation ||
                        result.error().code == platform::win32::kUnableToRemoveReplaced))
            refused_by_handle = true;
        return result;
    }
    platform::FileSystem& inner_;
};

}  // namespace

bool save_mapping_groups(QuickAccessWindow& window, std::vector<GroupDraft>& drafts, std::size_t active,
                         const Storage& storage, std::string* reason_out) {
    SessionState& session = window.session();
    const auto refuse = [&](const std::string& reason) {
        // Held changes written earlier on this road are no word over this
        // newer failure.
        if (session.newest_word == status_text::kHeldChangesSaved) session.newest_word.clear();
        // The reader's text of an unusable file stays: it says what to fix.
        const std::string problem = session.config.problem;
        report_refused_change(window, "save-mapping-groups", fmt::format("Couldn’t save mapping groups: {}", reason),
                              status_text::kChangesNotSaved, problem.empty() ? reason : problem);
        session.not_saved_notice = session.notice_writes;
        if (reason_out) *reason_out = reason;
        return false;
    };
    const auto refuse_unusable = [&] {
        std::string reason = "The saved configuration is invalid; reset or repair it before saving";
        if (!session.config.problem.empty()) reason = fmt::format("{}: {}", reason, session.config.problem);
        return refuse(reason);
    };
    // Without a folder for the file that is the reason, not the file.
    auto paths = app::configuration_paths(*storage.environment);
    if (!paths) return refuse(paths.error().display);
    SavedFiles unread;
    SavedFiles& saved = storage.saved ? *storage.saved : unread;
    config::AppConfig app;
    app.version = config::kConfigVersion;
    for (const auto& d : drafts) {
        auto group = group_config_from_draft(d);
        if (!group) return refuse(group.error());
        app.groups.push_back(std::move(*group));
    }
    if (active >= drafts.size()) return refuse("The selected mapping group no longer exists");
    app.selected_group_id = drafts[active].id;
    // The user's edits go onto the file as it is now; a file that cannot
    // be used is never written over, the edits wait in the drafts. Edits
    // already kept out are joined at once: the retry writes them all.
    config::SaveLockWait wait = storage.save_lock_wait;
    platform::Clock& clock = wait.clock ? *wait.clock : platform::default_clock();
    const auto until = clock.now() + wait.bound;
    if (saved.kept_out) wait.bound = std::chrono::milliseconds(0);
    HandleNotingFileSystem files(*storage.files);
    auto result = app::save_configuration_edits(*paths, saved.config_base, app, saved.config_file_seen, files, wait);
    // Another program holding the file open is waited for as a writer's
    // lock is.
    while (!result && files.refused_by_handle && wait.bound.count() > 0 && clock.now() < until) {
        clock.sleep_for(std::chrono::milliseconds(100));
        files.refused_by_handle = false;
        result = app::save_configuration_edits(*paths, saved.config_base, app, saved.config_file_seen, files,
                                               config::SaveLockWait{std::chrono::milliseconds(0), wait.clock});
    }
    // Kept out by another writer or an open handle: written once it ends.
    saved.kept_out_by_handle = !result && files.refused_by_handle;
    saved.kept_out = !result && (saved.kept_out_by_handle || !save_lock_free(paths->current, *storage.files));
    // The retry's try, kept out again: what it would say is on the line.
    if (!result && saved.kept_out && saved.retrying) {
        if (reason_out) *reason_out = result.error().display;
        return false;
    }
    if (!result) return session.config.unusable ? refuse_unusable() : refuse(result.error().display);
    // Read or written just now: the next look cannot tell yet, so the file
    // is read once more.
    saved.config_look = {};
    if (result->unusable) {
        saved.config_bytes = result->bytes;
        set_config_problem(window, *result->unusable);
        return refuse_unusable();
    }
    // Repaired since, if it was not usable: its content is what the edits
    // went onto.
    if (session.config.unusable) set_config_problem(window, std::nullopt);
    saved.config_bytes = std::move(result->bytes);
    saved.config_file_seen |= saved.config_bytes.has_value();
    saved.config_base = result->config;
    saved.config_base_stands_in = false;
    saved.kept_out_action = false;
    // The file holds every edit now: a notice that said they were not
    // saved has lost its cause.
    for (auto& d : drafts) {
        d.unsaved_edits.clear();
        d.added_unsaved = false;
    }
    end_not_saved_notice(window);
    if (result->config != app) {
        drafts = drafts_for_config(drafts, result->config, nullptr);
        window.session().saved_files_taken_in = true;
    }
    return true;
}

}  // namespace orvo::quick_access
