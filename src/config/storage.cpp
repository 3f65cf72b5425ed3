/*
 * Turns the stored configuration into an AppConfig and back. A load reads the current file, parses
 * it once and checks its version, its fields and its consistency in that order; unusable content
 * becomes the defaults plus a warning, while a failed read is an error. With no current file the
 * legacy one is looked at, and migrating it is the one write a load can make, under the save lock.
 * The save functions validate first and then run one shared sequence, but do not take the lock
 * themselves: a caller that reads, changes and saves holds it throughout.
 */
#include "config/storage.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "config/json_strict.h"
#include "config/legacy_config.h"

namespace orvo::config {
namespace {

// Shared by every save of the process, so two threads never pick one name.
std::atomic<std::uint64_t> g_temp_counter{0};

// Names tried by one save before it gives up. A name carries the process id and a counter, so a
// clash needs a file left under the same process id.
constexpr int kTempAttempts = 32;

ConfigError config_error(std::string text) { return ConfigError(std::move(text)); }

std::string invalid_warning(std::string_view path, std::string_view reason) {
    return fmt::format("{} is invalid and was left unchanged: {}", path, reason);
}

// The two errors after which replace_file_atomically still tries a plain move; every other replace
// error is reported as it is.
bool replacement_not_moved(const platform::OsError& e) {
    return e.code == platform::win32::kUnableToMoveReplacement ||
           e.code == platform::win32::kUnableToMoveReplacement2;
}

// Whether `name` is a temporary file of a save of `base` by another
// process that no longer runs: one that a kill during that save left.
bool is_stale_temp_name(std::string_view name, std::string_view base, std::uint32_t own_pid) {
    // For base "config-v2.json" the prefix is ".config-v2.json.", so ".config-v2.json.1234.7.tmp"
    // leaves the middle "1234.7": process id, dot, counter.
    const std::string prefix = fmt::format(".{}.", base);
    constexpr std::string_view suffix = ".tmp";
    // Also demands at least one character between prefix and suffix, so the length subtraction
    // below cannot wrap. With the 16-character prefix of config-v2.json and the 4 of the suffix, a
    // name needs 21 or more.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos) return false;
    // Refuses an empty piece as well, so "1234." and ".7" are not taken for names of a save; a
    // second dot in the counter fails here too.
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid_text = middle.substr(0, dot);
    if (!digits(pid_text) || !digits(middle.substr(dot + 1))) return false;
    std::uint32_t pid = 0;
    const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // Digits alone do not prove a process id: from_chars reports a value above 4294967295 as out
    // of range, and such a file is left alone.
    if (parsed.ec != std::errc() || parsed.ptr != pid_text.data() + pid_text.size()) return false;
    // A file with this process's id may belong to a save on another thread, and one of a running
    // process to a save under way there, so both stay.
    return pid != own_pid && !platform::process_exists(pid);
}

void remove_stale_temp_files_in(const std::string& folder, const std::string& base, platform::FileSystem& files) {
    auto names = files.list_folder(folder);
    if (!names) return;
    const std::uint32_t own_pid = platform::current_process_id();
    for (const std::string& name : *names) {
        // The result is dropped on purpose: a file that cannot be deleted must not stop the save
        // that is cleaning up.
        if (is_stale_temp_name(name, base, own_pid)) (void)files.remove_file(platform::join_path(folder, name));
    }
}

}  // namespace

// Only looks, without reserving: a save on another thread can take the value before the caller
// uses it.
std::uint64_t peek_temp_counter() { return g_temp_counter.load(); }

Result<std::string, ConfigError> app_data_path(std::string_view file_name,
                                               platform::Environment& environment) {
    const std::optional<std::string> root = platform::local_app_data_folder(environment);
    if (!root) return fail(config_error(fmt::format("LOCALAPPDATA is not available{}", platform::app_data_fallbacks_tried())));
    return platform::join_path(platform::join_path(*root, "ORVO"), file_name);
}

Result<ConfigPaths, ConfigError> config_paths(platform::Environment& environment) {
    auto current = app_data_path(kConfigFileName, environment);
    if (!current) return fail(std::move(current.error()));
    ConfigPaths paths;
    // Still reads `current`, so it has to come before the move below.
    paths.legacy = platform::join_path(platform::parent_of(*current), kLegacyConfigFileName);
    paths.current = std::move(*current);
    return paths;
}

Result<std::optional<std::string>, ConfigError> read_file_if_present(const std::string& path,
                                                                     platform::FileSystem& files) {
    auto bytes = files.read_all(path);
    // An empty file gives a present, empty string, which later fails to parse and earns a warning;
    // only an absent file gives nullopt.
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    // A missing ORVO folder reads as a missing file, so a fresh profile
    // gets the defaults.
    if (bytes.error().is_not_found()) return std::optional<std::string>();
    return fail(config_error(fmt::format("could not read {}: {}", path, bytes.error().text)));
}

std::string save_lock_path(const std::string& target) {
    // ".config-v2.lock" beside config-v2.json: no temporary file's name.
    std::string name = platform::file_name_of(target);
    // Cuts the last extension only: "a.b.json" gives ".a.b.lock". A name whose only dot comes
    // first, such as ".json", is kept whole. Targets in one folder that differ just in their
    // extension share a lock.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return platform::join_path(platform::parent_of(target), fmt::format(".{}.lock", name));
}

// Polls try_lock until it succeeds, the time is up or an error other than a held lock turns up.
// The `kept_out` flag of the refusal tells the last two apart.
Result<SaveLock, SaveLockRefusal> take_save_lock(const std::string& target, platform::FileSystem& files,
                                                 SaveLockWait wait) {
    const std::string folder = platform::parent_of(target);
    // Succeeds with nothing held; save_sequence refuses such a target with its own message.
    if (folder.empty()) return SaveLock{};
    const std::string path = save_lock_path(target);
    platform::Clock& clock = wait.clock ? *wait.clock : platform::default_clock();
    // Set once before the loop, so retries and the making of the folder do not extend the wait.
    const auto deadline = clock.now() + wait.bound;
    // Allows one attempt at making the folder, so a "not found" that persists ends in a refusal
    // and not in an endless loop.
    bool folder_made = false;
    for (;;) {
        auto lock = files.try_lock(path);
        if (lock) return SaveLock(std::move(*lock));
        std::string reason = lock.error().text;
        // The one error that means another holder, and so the only one worth waiting for.
        if (lock.error().code == platform::win32::kSharingViolation) {
            // Looked at after the attempt, so a bound of 0 still tries once. With 2000 ms and a
            // clock that moves exactly by the sleeps, the refusal follows 400 sleeps of 5 ms.
            if (clock.now() >= deadline)
                return fail(SaveLockRefusal{
                    true, config_error(fmt::format(
                              "another save of {} did not finish within 2 seconds; nothing was saved", target))});
            clock.sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A fresh profile has no folder yet: the save would make it anyway.
        if (lock.error().is_not_found() && !folder_made) {
            folder_made = true;
            auto made = files.create_directories(folder);
            if (made) continue;
            // Why the folder could not be made says more than the "not found" of the lock file.
            reason = made.error().text;
        }
        return fail(SaveLockRefusal{
            false, config_error(fmt::format("could not open the save lock {}: {}; nothing was saved", path, reason))});
    }
}

// Gives up the difference between a busy lock and one that cannot be opened; the migration needs
// it and so calls take_save_lock.
Result<SaveLock, ConfigError> lock_for_change(const std::string& target, platform::FileSystem& files,
                                              SaveLockWait wait) {
    auto lock = take_save_lock(target, files, wait);
    if (!lock) return fail(std::move(lock.error().error));
    return std::move(*lock);
}

// Also the second pass of a migration: held_app_config_from comes back here once it has the lock,
// and both files are read afresh.
Result<HeldConfig, ConfigError> load_app_config_held(const ConfigPaths& paths, platform::FileSystem& files,
                                                     const SaveLock* lock_held) {
    auto bytes = read_file_if_present(paths.current, files);
    if (!bytes) return fail(std::move(bytes.error()));
    return held_app_config_from(paths, std::move(*bytes), files, lock_held);
}

// Without bytes the legacy file decides; with bytes each check either passes or ends the load with
// defaults and a warning. Errors are left for files that cannot be read and migrations that fail.
Result<HeldConfig, ConfigError> held_app_config_from(const ConfigPaths& paths, std::optional<std::string> bytes,
                                                     platform::FileSystem& files, const SaveLock* lock_held) {
    if (!bytes) {
        if (!paths.legacy) return HeldConfig{LoadedConfig{default_app_config(), std::nullopt}, std::nullopt, false};
        if (lock_held) {
            bool migrated = false;
            // Reads and, if need be, writes in one go under the caller's lock; `migrated` becomes
            // `in_file`, telling the caller whether the current file now holds this configuration.
            auto loaded = load_legacy_branch(paths, files, &migrated);
            if (!loaded) return fail(std::move(loaded.error()));
            return HeldConfig{std::move(*loaded), std::nullopt, migrated};
        }
        // Only a migration writes, and only under the lock: the lock is
        // taken for it alone, and both files are read again once it is
        // held, so that another program's save or reset in between is
        // neither written over nor undone.
        auto branch = read_legacy_branch(paths, files);
        if (!branch) return fail(std::move(branch.error()));
        // With nothing to write the lock is not touched, so loading on a fresh profile creates
        // neither the folder nor a lock file.
        if (!branch->migrates) return HeldConfig{std::move(branch->loaded), std::nullopt, false};
        auto lock = take_save_lock(paths.current, files);
        // The pointer is non-null even for an empty SaveLock, so the second pass takes the held
        // branch and cannot recurse again. The lock lives until that pass has returned.
        if (lock) return load_app_config_held(paths, files, &*lock);
        if (!lock.error().kept_out) return fail(migration_error(paths, lock.error().error.message()));
        // This is the copy read before the wait, not a fresh one.
        return HeldConfig{std::move(branch->loaded), std::nullopt, false};
    }
    // Starts out as the answer for an unusable file: defaults, the bytes, not in the file. Only
    // passing every check below changes that.
    HeldConfig held{LoadedConfig{default_app_config(), std::nullopt}, std::move(bytes), false};
    const std::string& text = *held.text;
    // Moves `held` out, so neither it nor `text` may be used after a call; the warning is already
    // formatted by then.
    const auto unusable = [&](std::string warning) {
        held.loaded.warning = std::move(warning);
        return std::move(held);
    };
    // Parsed once, read as its version header and then as a whole.
    auto root = json::parse_document(text);
    if (!root) return unusable(invalid_warning(paths.current, root.error()));
    // The version is judged before the other fields, so {"version":1,"target_id":"T"} is told as
    // an unsupported version and not as an unknown field.
    auto header = json::read_parsed(text, *root, read_version_header);
    if (!header) return unusable(invalid_warning(paths.current, header.error()));
    if (header->version != kConfigVersion)
        return unusable(fmt::format("{} uses unsupported config version {} and was left unchanged", paths.current,
                                    header->version));
    auto config = json::read_parsed(text, *root, read_app_config);
    if (!config) return unusable(invalid_warning(paths.current, config.error()));
    // Catches what parses well but does not fit together, such as a selected group id that no
    // group has.
    if (auto valid = validate_app_config(*config); !valid)
        return unusable(invalid_warning(paths.current, valid.error().message()));
    held.loaded.config = std::move(*config);
    held.in_file = true;
    return held;
}

// Passes no lock, so a migration takes it here. A caller already holding it uses
// load_app_config_held, or the migration would wait for the caller's own lock until the time is
// up.
Result<LoadedConfig, ConfigError> load_app_config(const ConfigPaths& paths, platform::FileSystem& files) {
    auto held = load_app_config_held(paths, files);
    if (!held) return fail(std::move(held.error()));
    return std::move(held->loaded);
}

Result<void, ConfigError> save_app_config(const ConfigPaths& paths, const AppConfig& config,
                                          platform::FileSystem& files) {
    // Comes before any file call, so a refused configuration does not even create the folder.
    if (auto valid = validate_app_config(config); !valid) return fail(std::move(valid.error()));
    return save_json_file(paths.current, to_json(config), "config", "config", files);
}

Result<void, ConfigError> save_app_config_text(const ConfigPaths& paths, const AppConfig& config,
                                               std::string_view text, platform::FileSystem& files) {
    // Only `config` is checked and only `text` is written; nothing compares them, so the caller
    // must pass a matching pair, the text without its final line feed.
    if (auto valid = validate_app_config(config); !valid) return fail(std::move(valid.error()));
    return save_json_text(paths.current, text, "config", "config", files);
}

Result<void, ConfigError> remove_file_if_present(const std::string& path,
                                                 platform::FileSystem& files) {
    // Deletes first and judges the error afterwards, so a file that vanishes in between still
    // counts as removed.
    auto removed = files.remove_file(path);
    if (removed || removed.error().is_not_found()) return {};
    return fail(config_error(fmt::format("could not remove {}: {}", path, removed.error().text)));
}

Result<void, ConfigError> reset_config(const ConfigPaths& paths, platform::FileSystem& files) {
    if (auto r = remove_file_if_present(paths.current, files); !r) return r;
    // A legacy file left behind would be migrated by the next load and bring the old settings
    // back, so a failure here fails the reset.
    if (paths.legacy) return remove_file_if_present(*paths.legacy, files);
    return {};
}

namespace {
// Used for creating and for cleaning up alike, so that the names one makes are the names the other
// recognises.
std::string temp_base_name(const std::string& target) {
    std::string base = platform::file_name_of(target);
    if (base.empty() || !is_valid_utf8(base)) base = "config.json";
    return base;
}
}  // namespace

void remove_stale_temp_files(const std::string& target, platform::FileSystem& files) {
    const std::string folder = platform::parent_of(target);
    if (!folder.empty()) remove_stale_temp_files_in(folder, temp_base_name(target), files);
}

Result<TempFile, ConfigError> create_temp_file(const std::string& folder, const std::string& target,
                                               platform::FileSystem& files) {
    const std::string base = temp_base_name(target);
    const std::uint32_t pid = platform::current_process_id();
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        // Each attempt draws a new number, also after a clash, so no name is tried twice and
        // parallel saves get different ones.
        const std::uint64_t counter = g_temp_counter.fetch_add(1);
        const std::string path =
            platform::join_path(folder, fmt::format(".{}.{}.{}.tmp", base, pid, counter));
        auto file = files.create_new(path);
        if (file) return TempFile{path, std::move(*file)};
        // Only a taken name is worth another number; an error such as a denied access is reported
        // at once.
        if (file.error().kind == platform::ErrorKind::already_exists) continue;
        return fail(config_error(
            fmt::format("could not create temporary config {}: {}", path, file.error().text)));
    }
    return fail(config_error("could not allocate a unique temporary config file"));
}

Result<void, ConfigError> replace_file_atomically(const std::string& temp_path,
                                                  const std::string& target,
                                                  platform::FileSystem& files) {
    auto report = [&](const platform::OsError& e) {
        return fail(config_error(fmt::format("could not atomically replace {}: {}", target, e.text)));
    };
    // ReplaceFileW needs an existing target, so a first save goes by the plain move.
    if (files.exists(target)) {
        auto replaced = files.replace_file(target, temp_path);
        if (replaced) return {};
        // ReplaceFileW can fail after it has moved the old target away,
        // leaving the new content only in the temporary file: move it in.
        if (!replacement_not_moved(replaced.error())) return report(replaced.error());
        // The temporary file still has the new content here. If this fails too, the error told is
        // the move's, not the replace's.
        auto moved = files.move_replace(temp_path, target, true);
        if (moved) return {};
        return report(moved.error());
    }
    auto moved = files.move_replace(temp_path, target, true);
    if (!moved) return report(moved.error());
    return {};
}

namespace {

// The save sequence of the text `make_text` gives, made once the temporary
// file exists (so that a serialisation error is told after a folder's).
template <class MakeText>
Result<void, ConfigError> save_sequence(const std::string& target, MakeText make_text, std::string_view path_word,
                                        std::string_view content_word, platform::FileSystem& files) {
    const std::string folder = platform::parent_of(target);
    if (folder.empty()) return fail(config_error(fmt::format("{} path has no parent directory", path_word)));
    if (auto made = files.create_directories(folder); !made)
        return fail(config_error(fmt::format("could not create {}: {}", folder, made.error().text)));
    // Before the new one exists, so a full disk gets back their space.
    remove_stale_temp_files_in(folder, temp_base_name(target), files);
    // Made in the target's own folder, so the replace stays on one volume and is no copy.
    auto temp = create_temp_file(folder, target, files);
    if (!temp) return fail(std::move(temp.error()));

    // Closes the file before deleting it, because Windows may refuse to delete an open one, and
    // passes the first error on. Closing twice does no harm, as after a failed replace.
    auto discard = [&](ConfigError error) -> Result<void, ConfigError> {
        temp->file.reset();
        (void)files.remove_file(temp->path);  // a failure to delete it is ignored
        return fail(std::move(error));
    };

    Result<std::string, std::string> text = make_text();
    if (!text)
        return discard(config_error(fmt::format("could not serialize {}: {}", content_word, text.error())));
    // Added here for both callers, whose texts therefore come without it.
    text->push_back('\n');
    auto write_error = [&](const platform::OsError& e) {
        return config_error(
            fmt::format("could not write temporary {} {}: {}", content_word, temp->path, e.text));
    };
    if (auto w = temp->file->write_all(*text); !w) return discard(write_error(w.error()));
    // The content must reach the disk before the replace, or a power cut could leave the target's
    // name on unwritten data.
    if (auto f = temp->file->flush_to_disk(); !f) return discard(write_error(f.error()));
    temp->file.reset();  // close before the replace

    // From here on the temporary file holds the whole new content.
    const bool target_existed = files.exists(target);
    if (auto replaced = replace_file_atomically(temp->path, target, files); !replaced) {
        // Never delete the only copy: when the failed replace has already
        // moved the old target away, the new content stays in the
        // temporary file and the message says where.
        if (target_existed && !files.exists(target) && files.exists(temp->path))
            return fail(config_error(fmt::format("{}; the new content was kept in {}",
                                                 replaced.error().message(), temp->path)));
        // Here the target is still there, there was none to lose, or the temporary file is itself
        // gone.
        return discard(std::move(replaced.error()));
    }
    return {};
}

}  // namespace

Result<void, ConfigError> save_json_file(const std::string& target,
                                         const nlohmann::ordered_json& value,
                                         std::string_view path_word, std::string_view content_word,
                                         platform::FileSystem& files) {
    // Capturing `value` by reference is enough, as the text is made before save_sequence returns.
    return save_sequence(
        target, [&] { return json::write_indented(value); }, path_word, content_word, files);
}

Result<void, ConfigError> save_json_text(const std::string& target, std::string_view text,
                                         std::string_view path_word, std::string_view content_word,
                                         platform::FileSystem& files) {
    // Copies the text because the line feed is appended to it; this maker cannot fail.
    return save_sequence(
        target, [&] { return Result<std::string, std::string>(std::string(text)); }, path_word, content_word,
        files);
}

}  // namespace orvo::config
