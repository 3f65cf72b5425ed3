// Finding, loading, saving and deleting config-v2.json, and the save
// sequence (temporary file beside the target, flush, atomic replace) that
// the display overrides share.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/app_config.h"
#include "config/config_error.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace orvo::config {

inline constexpr std::string_view kConfigFileName = "config-v2.json";
inline constexpr std::string_view kLegacyConfigFileName = "config-v1.json";

struct ConfigPaths {
    std::string current;                // config-v2.json
    std::optional<std::string> legacy;  // config-v1.json; absent: no migration
};

struct LoadedConfig {
    AppConfig config;
    // Present exactly when a file existed but was unusable; `config` is then
    // the default configuration and the file was left as it was.
    std::optional<std::string> warning;
};

// <local app data>\ORVO\<file_name> (see platform::local_app_data_folder);
// the folder is not created.
Result<std::string, ConfigError> app_data_path(
    std::string_view file_name, platform::Environment& environment = platform::default_environment());
Result<ConfigPaths, ConfigError> config_paths(
    platform::Environment& environment = platform::default_environment());

Result<LoadedConfig, ConfigError> load_app_config(
    const ConfigPaths& paths, platform::FileSystem& files = platform::default_file_system());

class SaveLock;

// The load a save starts from: what load_app_config gives, and what
// config-v2.json holds, so that the save need not read and parse it again.
struct HeldConfig {
    LoadedConfig loaded;
    // The file's bytes, when it existed.
    std::optional<std::string> text;
    // Whether config-v2.json holds `loaded.config`: it was read from the
    // file, or the migration of config-v1.json has just written it there.
    bool in_file = false;
};
// `held` is the save lock of config-v2.json when the caller holds it. A
// migration of config-v1.json writes config-v2.json under that lock, taken
// here when the caller has not, and from the files as they are once it is
// held. One kept out by another holder past the wait writes nothing and
// gives the migrated configuration (not `in_file`): the next load migrates
// again. A lock file that cannot be opened fails the load as a save that
// fails does ("could not migrate {} to {}: {}").
Result<HeldConfig, ConfigError> load_app_config_held(const ConfigPaths& paths, platform::FileSystem& files,
                                                     const SaveLock* held = nullptr);
// The same from config-v2.json's bytes, already read (none: no file).
Result<HeldConfig, ConfigError> held_app_config_from(const ConfigPaths& paths, std::optional<std::string> bytes,
                                                     platform::FileSystem& files, const SaveLock* held = nullptr);

// Validates, then writes by the save sequence.
Result<void, ConfigError> save_app_config(
    const ConfigPaths& paths, const AppConfig& config,
    platform::FileSystem& files = platform::default_file_system());
// The same with `text`, the configuration's serialize_app_config text,
// already made.
Result<void, ConfigError> save_app_config_text(const ConfigPaths& paths, const AppConfig& config,
                                               std::string_view text, platform::FileSystem& files);
// Removes config-v2.json, then (when it worked) config-v1.json.
Result<void, ConfigError> reset_config(const ConfigPaths& paths,
                                       platform::FileSystem& files = platform::default_file_system());
// A missing file counts as removed.
Result<void, ConfigError> remove_file_if_present(
    const std::string& path, platform::FileSystem& files = platform::default_file_system());

struct TempFile {
    std::string path;
    std::unique_ptr<platform::File> file;
};

// ".<target name>.<pid>.<counter>.tmp" in the folder, created new.
Result<TempFile, ConfigError> create_temp_file(
    const std::string& folder, const std::string& target,
    platform::FileSystem& files = platform::default_file_system());
// ReplaceFileW onto an existing target (falling back to MoveFileExW when
// the replacement could not be moved in), MoveFileExW otherwise.
Result<void, ConfigError> replace_file_atomically(
    const std::string& temp_path, const std::string& target,
    platform::FileSystem& files = platform::default_file_system());

// The save sequence: the value's indented text and one line feed, written
// so that the target holds either its old or its new content. `path_word`
// names the file in the parent-folder message, `content_word` in the
// serialisation and write messages.
Result<void, ConfigError> save_json_file(const std::string& target,
                                         const nlohmann::ordered_json& value,
                                         std::string_view path_word, std::string_view content_word,
                                         platform::FileSystem& files);
// The same with `text`, the value's indented text, already made.
Result<void, ConfigError> save_json_text(const std::string& target, std::string_view text,
                                         std::string_view path_word, std::string_view content_word,
                                         platform::FileSystem& files);

// Removes the temporary files of saves of `target` that processes no longer
// running left behind (a save killed before its replace). Best effort: a
// folder that cannot be listed, or a file that cannot be removed, is left
// for a later save. Every save runs it, also one that writes nothing.
void remove_stale_temp_files(const std::string& target, platform::FileSystem& files);

// Holds "<folder>/.<name without extension>.lock" while a change of the file at `target` is
// read, made and written, so that writers in this and other processes
// take turns and none writes over a change it has not read. Empty (no
// lock) only for a target without a folder, which no save can write.
class SaveLock {
public:
    SaveLock() = default;
    explicit SaveLock(std::unique_ptr<platform::FileLock> held) : held_(std::move(held)) {}
    bool held() const { return held_ != nullptr; }

private:
    std::unique_ptr<platform::FileLock> held_;
};
// How long a change waits for another writer's.
inline constexpr int kSaveLockWaitMs = 2000;
// How long one change waits, by which clock (the system's when none).
struct SaveLockWait {
    std::chrono::milliseconds bound{kSaveLockWaitMs};
    platform::Clock* clock = nullptr;
};
// The lock file of changes of the file at `target`.
std::string save_lock_path(const std::string& target);
// Why a change could not take the lock: kept out by another holder past
// the wait, or the lock file could not be opened (a change then saves
// nothing either: it would not know what another writer does).
struct SaveLockRefusal {
    bool kept_out = false;
    ConfigError error;
};
// Waits up to kSaveLockWaitMs for another holder; then "another save of {}
// did not finish within 2 seconds; nothing was saved" (the target). A lock
// file that cannot be opened (the folder is made first when missing):
// "could not open the save lock {}: {}; nothing was saved" (the lock
// file, the system's reason).
// The message names the 2 seconds of the full wait also for a shorter one:
// a change that waits less joins edits already kept out that long.
Result<SaveLock, SaveLockRefusal> take_save_lock(const std::string& target, platform::FileSystem& files,
                                                 SaveLockWait wait = {});
// The same with the refusal's error alone.
Result<SaveLock, ConfigError> lock_for_change(const std::string& target, platform::FileSystem& files,
                                              SaveLockWait wait = {});

// Reads a file's bytes; nullopt when it does not exist (also when its folder
// does not), "could not read {}: {}" on any other failure.
Result<std::optional<std::string>, ConfigError> read_file_if_present(const std::string& path,
                                                                     platform::FileSystem& files);

// The next value the process-wide temporary-name counter will hand out.
std::uint64_t peek_temp_counter();

}  // namespace orvo::config
