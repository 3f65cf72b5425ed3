// The configuration rules every front end follows: where the file lives,
// loading it (and refusing to overwrite one that only loaded with a
// warning), the saved target of Output 1 (set through the one target rule
// set, cleared), the reset, the display overrides file under the same
// rule, and the virtual mode `orvo map` takes for a target from a loaded
// configuration. The file system and the environment can be given (the
// Quick Access UI's storage); the system's are the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "common/result.h"
#include "config/display_overrides.h"
#include "config/plan.h"
#include "config/storage.h"
#include "display/display.h"
#include "mapping/mapping_errors.h"
#include "platform/fs.h"

namespace orvo::app {

Result<config::ConfigPaths, Error> configuration_paths(
    platform::Environment& environment = platform::default_environment());
// A file that existed but was unusable loads as the defaults with a warning.
Result<config::LoadedConfig, Error> load_configuration(
    const config::ConfigPaths& paths, platform::FileSystem& files = platform::default_file_system());
// For a change: a configuration that only loaded with a warning is refused,
// so that the bad file is not overwritten by defaults.
Result<config::AppConfig, Error> load_configuration_for_change(
    const config::ConfigPaths& paths, platform::FileSystem& files = platform::default_file_system());
// Saves `config` in place of the saved one, under the same refusal.
Result<void, Error> replace_configuration(const config::ConfigPaths& paths, const config::AppConfig& config,
                                          platform::FileSystem& files = platform::default_file_system());

// What the file holds after a save: the configuration and its bytes
// (none when there is no file).
struct SavedConfiguration {
    config::AppConfig config;
    std::optional<std::string> bytes;
    // The file could not be used: its load warning; nothing was written.
    std::optional<std::string> unusable;
};
// The edits a session made, onto the configuration another program may
// have saved since: group by group (by id), a group `edited` changed,
// added or removed from `base` (what the session last read or wrote) is
// taken as edited; every other group, and the selection unless `edited`
// changed it, as `current` holds it, in `current`'s order, with the
// session's new groups after.
config::AppConfig merge_configuration_edits(const config::AppConfig& base, const config::AppConfig& edited,
                                            const config::AppConfig& current);
// Saves the edits onto the file as it is now, with the save lock held from
// the read to the replace; writes nothing when the file already holds the
// result, and nothing without an edit where `base` was read from a file
// that is gone now. A file that cannot be used is left as it is
// (`unusable`).
Result<SavedConfiguration, Error> save_configuration_edits(
    const config::ConfigPaths& paths, const config::AppConfig& base, const config::AppConfig& edited,
    bool base_was_file, platform::FileSystem& files = platform::default_file_system(),
    config::SaveLockWait wait = {});

// The display overrides file in the app-data folder.
Result<std::string, Error> display_overrides_path(
    platform::Environment& environment = platform::default_environment());
// A file that existed but was unusable loads as no overrides with a warning.
Result<config::LoadedDisplayOverrides, Error> load_display_overrides_file(
    const std::string& path, platform::FileSystem& files = platform::default_file_system());
// Refuses to replace a file that only loads with a warning.
Result<void, Error> replace_display_overrides(const std::string& path, const config::DisplayOverrides& overrides,
                                              platform::FileSystem& files = platform::default_file_system());

// One display's override set (`entry`) or removed (none) in the file as it
// is now, with the save lock held from the read to the replace; gives the
// list the file holds after. A file that cannot be used is refused with
// its load warning and left as it is.
struct SavedDisplayOverrides {
    config::DisplayOverrides overrides;
    std::optional<std::string> bytes;
};
Result<SavedDisplayOverrides, Error> save_display_override_edit(
    const std::string& path, const std::string& display_id, const std::optional<config::DisplayOverride>& entry,
    platform::FileSystem& files = platform::default_file_system());

// What killed saves of the file at `path` left, removed as every save of it
// removes them; a session starts with it, so they do not wait for its first
// save. Only beside an existing file (see the save); best effort.
void remove_killed_saves(const std::string& path, platform::FileSystem& files = platform::default_file_system());

Result<void, Error> reset_configuration(const config::ConfigPaths& paths);

// A physical display as a group's sizing takes it: its geometry with its
// display override where it has one, else its EDID size; none while its
// physical size is unknown.
struct SizedDisplay {
    std::string id;
    std::optional<config::DisplayGeometry> geometry;
};
// The physical displays among `displays`, in their order. Without
// `overrides` (their file cannot be used) no size is known.
std::vector<SizedDisplay> sized_displays(const std::vector<display::DisplayInfo>& displays,
                                         const config::DisplayOverrides* overrides);

// Whether moving `group` onto `target_id` displaces its reference: a
// group's reference cannot be its own target.
bool target_displaces_reference(const config::GroupConfig& group, std::string_view target_id);
// `group`'s route becomes a mirror onto `target_id` (kept as given). A
// reference on that display gives way, as a target pick in the Quick Access
// window does: to the first other of `displays`, or to Manual measured as
// the old sizing's reference where there is none; the sizing is then made
// anew for the new pair with its strategy, alignment and refresh (a group
// that was stream only takes the mirror refresh), or dropped where a size
// is unknown or the pair gives no mode. Otherwise the reference and the
// sizing stay.
void retarget_group(config::GroupConfig& group, std::string_view target_id, const std::vector<SizedDisplay>& displays);

// Output 1's route becomes a mirror onto `target_id` (saved exactly as
// given), once the target rule set accepts it among `displays`; its
// reference and sizing stay, unless the target is its reference display
// (`retarget_group`, with the display overrides saved beside the
// configuration).
Result<void, Error> set_saved_target(const config::ConfigPaths& paths,
                                     const std::vector<display::DisplayInfo>& displays, std::string_view target_id);
// The same, among the displays active now.
Result<void, Error> set_saved_target(const config::ConfigPaths& paths, std::string_view target_id);
// Output 1's route becomes a mirror without target.
Result<void, Error> clear_saved_target(const config::ConfigPaths& paths);

// The configuration a mapping run reads; a failure to find or read it is a
// mapping error of stage "config".
Result<config::LoadedConfig, mapping::MappingError> load_configuration_for_mapping();

// Output 1's saved mirror target (what `orvo map` maps without --target).
Result<std::string, Error> saved_map_target(const config::AppConfig& config);

// The mode of the first saved mirror group whose target is `target_id`
// (ignoring ASCII case) and that has a sizing request, at its preferred
// refresh or else the target's current refresh; without such a group the
// default virtual mode. A configuration that loaded with a warning is
// refused (stage "config").
Result<config::VirtualMode, mapping::MappingError> saved_target_mode(const config::LoadedConfig& loaded,
                                                                     std::string_view target_id);

// The target display's current refresh rate in millihertz.
Result<std::uint32_t, mapping::MappingError> resolve_target_refresh(std::string_view target_id);
Result<std::uint32_t, mapping::MappingError> resolve_target_refresh(const std::vector<display::DisplayInfo>& displays,
                                                                    std::string_view target_id);

}  // namespace orvo::app
