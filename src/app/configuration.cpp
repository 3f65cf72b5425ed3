#include "app/configuration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/displays.h"
#include "common/text.h"
#include "config/json_strict.h"
#include "config/sizing.h"
#include "mapping/session.h"

namespace orvo::app {

namespace {

// The target rule set's refusals in the words of the saved configuration.
Error target_refusal(mapping::TargetRefusal refusal, std::string_view target_id) {
    switch (refusal) {
        case mapping::TargetRefusal::not_found:
            return message_error(fmt::format("active physical display id not found: {}", target_id));
        case mapping::TargetRefusal::ambiguous:
            return message_error(fmt::format("display id is ambiguous: {}", target_id));
        case mapping::TargetRefusal::virtual_display:
            return message_error("the saved target cannot be the ORVO virtual display");
        case mapping::TargetRefusal::cloned:
            break;
    }
    return message_error(std::string(mapping::kClonedTargetText));
}

// Whether the file already holds what a save writes (`text`, the new
// value's written form), so that a save that changes nothing writes
// nothing (and succeeds on a file that cannot be written). Compared as the
// program reads the file (strictly, then validated: `in_file`), not byte
// for byte: CR LF line ends, a byte-order mark, another layout or member
// order hold the same values. What the reader accepts but a save would
// drop or rewrite (a member it skips, a legacy or array form) counts as
// held: every reader takes the file as this value, and leaving it alone
// loses nothing. The values are compared in their written form as the
// program reads them (`as_read` for the new value; `held_text()` makes the
// file's, only when the file's bytes are not already what the save
// writes), so that anything a save would write differently (another order
// of entries) is a change.
template <class HeldText>
bool file_holds(bool in_file, const std::optional<std::string>& bytes, std::string_view text,
                std::string_view as_read, HeldText held_text) {
    if (!in_file) return false;
    // The bytes a save writes, as after an earlier save: nothing to compare.
    if (bytes && bytes->size() == text.size() + 1 && bytes->back() == '\n' && bytes->starts_with(text)) return true;
    auto held = held_text();
    return held && *held == as_read;
}

// A configuration's written form as the program reads it: one that selects
// no group (null or left out) is read as selecting its first, so a save
// that names that group changes nothing a reader sees.
Result<std::string, std::string> written_as_read(const config::AppConfig& config) {
    auto value = config::to_json(config);
    if (!config.selected_group_id)
        if (const auto* selected = config::selected_group_config(config)) value["selected_group_id"] = selected->id;
    return orvo::json::write_indented(value);
}

Error unusable_config_refusal(const std::string& warning) {
    return message_error(fmt::format("{}; run `orvo config reset` before replacing a bad config", warning));
}

}  // namespace

// Every save clears what a killed save of the file left, also one that then
// writes nothing. Only beside an existing file: without one, a temporary
// file may hold the only copy of a failed replace's content, and a save
// that goes on to write clears them itself.
void remove_killed_saves(const std::string& path, platform::FileSystem& files) {
    if (files.exists(path)) config::remove_stale_temp_files(path, files);
}

Result<config::ConfigPaths, Error> configuration_paths(platform::Environment& environment) {
    auto paths = config::config_paths(environment);
    if (!paths) return fail(config_error(paths.error()));
    return std::move(*paths);
}

Result<config::LoadedConfig, Error> load_configuration(const config::ConfigPaths& paths,
                                                       platform::FileSystem& files) {
    auto loaded = config::load_app_config(paths, files);
    if (!loaded) return fail(config_error(loaded.error()));
    return std::move(*loaded);
}

Result<config::AppConfig, Error> load_configuration_for_change(const config::ConfigPaths& paths,
                                                               platform::FileSystem& files) {
    auto loaded = load_configuration(paths, files);
    if (!loaded) return fail(std::move(loaded).error());
    if (loaded->warning) return fail(unusable_config_refusal(*loaded->warning));
    return std::move(loaded->config);
}

namespace {

// Writes `config` in place of the file `current` was read from, unless the
// file holds it already; the bytes the file holds after.
Result<std::optional<std::string>, Error> write_unless_held(const config::ConfigPaths& paths,
                                                            const config::AppConfig& config,
                                                            const config::HeldConfig& current,
                                                            platform::FileSystem& files) {
    auto text = config::serialize_app_config(config);
    if (!text) {
        // A value that cannot be written out: the save says why, as before.
        if (auto saved = config::save_app_config(paths, config, files); !saved)
            return fail(config_error(saved.error()));
        return std::optional<std::string>();
    }
    // Only a value that selects no group reads otherwise than it is written.
    std::optional<std::string> as_read;
    if (!config.selected_group_id) {
        auto read = written_as_read(config);
        if (read) as_read = std::move(*read);
    }
    const auto held_text = [&] { return written_as_read(current.loaded.config); };
    if (file_holds(current.in_file, current.text, *text, as_read ? *as_read : *text, held_text))
        return current.text;
    if (auto saved = config::save_app_config_text(paths, config, *text, files); !saved)
        return fail(config_error(saved.error()));
    return std::optional<std::string>(*text + "\n");
}

const config::GroupConfig* group_with_id(const config::AppConfig& config, std::uint32_t id) {
    for (const auto& g : config.groups)
        if (g.id == id) return &g;
    return nullptr;
}

// The id of the group a configuration selects as the program reads it (its
// first when it names none).
std::optional<std::uint32_t> selected_id(const config::AppConfig& config) {
    const auto* selected = config::selected_group_config(config);
    return selected ? std::optional<std::uint32_t>(selected->id) : std::nullopt;
}

// The file as it is, read (and parsed once) with the save lock taken: a
// change made from it is written before another writer reads it.
template <class Held>
struct LockedRead {
    config::SaveLock lock;
    Held current;
};
template <class Read>
auto read_locked(const std::string& path, platform::FileSystem& files, Read read, config::SaveLockWait wait = {})
    -> Result<LockedRead<typename decltype(read(std::declval<const config::SaveLock&>()))::value_type>, Error> {
    remove_killed_saves(path, files);
    auto lock = config::lock_for_change(path, files, wait);
    if (!lock) return fail(config_error(lock.error()));
    auto current = read(*lock);
    if (!current) return fail(config_error(current.error()));
    return LockedRead<typename decltype(read(*lock))::value_type>{std::move(*lock), std::move(*current)};
}

auto read_config_locked(const config::ConfigPaths& paths, platform::FileSystem& files,
                        config::SaveLockWait wait = {}) {
    return read_locked(
        paths.current, files,
        [&](const config::SaveLock& lock) { return config::load_app_config_held(paths, files, &lock); }, wait);
}
auto read_overrides_locked(const std::string& path, platform::FileSystem& files) {
    return read_locked(path, files,
                       [&](const config::SaveLock&) { return config::load_display_overrides_held(path, files); });
}

// Output 1 changed by `change` (which may refuse) and saved.
template <class Change>
Result<void, Error> save_output1_change(const config::ConfigPaths& paths, platform::FileSystem& files,
                                        Change change) {
    // Held from the read to the replace: a running UI's save of its own
    // edits waits for this one and then builds on it, and this one on it.
    auto read = read_config_locked(paths, files);
    if (!read) return fail(std::move(read).error());
    if (read->current.loaded.warning) return fail(unusable_config_refusal(*read->current.loaded.warning));
    config::AppConfig config = std::move(read->current.loaded.config);
    auto* group = config::find_group_config(config, 0);
    if (!group) return fail(message_error("Output 1 is not present in the saved configuration"));
    if (auto changed = change(*group); !changed) return fail(std::move(changed).error());
    if (auto saved = config::save_app_config(paths, config, files); !saved) return fail(config_error(saved.error()));
    return {};
}

// The refresh the Quick Access window gives a group that becomes a mirror
// without one of its own.
constexpr std::uint32_t kMirrorRefreshMillihz = 240000;

const SizedDisplay* find_sized(const std::vector<SizedDisplay>& displays, std::string_view id) {
    for (const auto& d : displays)
        if (equals_ignore_ascii_case(d.id, id)) return &d;
    return nullptr;
}

}  // namespace

std::vector<SizedDisplay> sized_displays(const std::vector<display::DisplayInfo>& displays,
                                         const config::DisplayOverrides* overrides) {
    std::vector<SizedDisplay> sized;
    for (const auto& info : displays) {
        if (info.is_virtual) continue;
        SizedDisplay s{info.id, std::nullopt};
        if (overrides) {
            std::optional<double> width_mm = info.width_mm;
            std::optional<double> height_mm = info.height_mm;
            const auto& list = overrides->displays;
            const auto found = std::find_if(list.begin(), list.end(), [&](const auto& o) {
                return equals_ignore_ascii_case(o.display_id, info.id);
            });
            if (found != list.end()) {
                // The diagonal over the override's ratio, else the native pixels'.
                const double x = found->aspect_ratio ? found->aspect_ratio->width : info.native_width;
                const double y = found->aspect_ratio ? found->aspect_ratio->height : info.native_height;
                const double h = std::hypot(x, y);
                if (h > 0) {
                    width_mm = x * found->diagonal_inches * 25.4 / h;
                    height_mm = y * found->diagonal_inches * 25.4 / h;
                }
            }
            if (width_mm && height_mm) {
                config::DisplayGeometry g;
                g.native_pixels = config::PixelSize{info.native_width, info.native_height};
                g.physical = config::DimensionsMm{*width_mm, *height_mm};
                g.rotation = info.rotation;
                s.geometry = std::move(g);
            }
        }
        sized.push_back(std::move(s));
    }
    return sized;
}

bool target_displaces_reference(const config::GroupConfig& group, std::string_view target_id) {
    const auto* reference = group.reference_source ? group.reference_source->as_display() : nullptr;
    return reference && equals_ignore_ascii_case(reference->display_id, target_id);
}

void retarget_group(config::GroupConfig& group, std::string_view target_id,
                    const std::vector<SizedDisplay>& displays) {
    const bool was_stream_only = group.route.as_stream_only() != nullptr;
    const bool displaced = target_displaces_reference(group, target_id);
    group.route = config::GroupRouteConfig::mirror(std::string(target_id));
    if (!displaced) return;
    const SizedDisplay* reference = nullptr;
    for (const auto& d : displays) {
        if (equals_ignore_ascii_case(d.id, target_id)) continue;
        reference = &d;
        break;
    }
    group.reference_source = reference ? config::ReferenceSource::display(reference->id)
                                       : config::ReferenceSource::manual();
    if (!group.sizing) return;
    // The old sizing was made on the old pair: it does not describe this one.
    config::SizingRequest sizing = *group.sizing;
    group.sizing.reset();
    const SizedDisplay* target = find_sized(displays, target_id);
    if (!target || !target->geometry) return;
    if (reference) {
        if (!reference->geometry) return;
        sizing.reference = *reference->geometry;
    }
    sizing.target = *target->geometry;
    if (was_stream_only) sizing.preferred_refresh_millihz = kMirrorRefreshMillihz;
    if (config::calculate_virtual_mode(sizing)) group.sizing = std::move(sizing);
}

namespace {

Result<void, Error> save_output1_route(const config::ConfigPaths& paths, config::GroupRouteConfig route) {
    return save_output1_change(paths, platform::default_file_system(), [&](config::GroupConfig& group) {
        group.route = std::move(route);
        return Result<void, Error>{};
    });
}

}  // namespace

Result<void, Error> replace_configuration(const config::ConfigPaths& paths, const config::AppConfig& config,
                                          platform::FileSystem& files) {
    auto read = read_config_locked(paths, files);
    if (!read) return fail(std::move(read).error());
    const config::HeldConfig* current = &read->current;
    if (current->loaded.warning) return fail(unusable_config_refusal(*current->loaded.warning));
    auto written = write_unless_held(paths, config, *current, files);
    if (!written) return fail(std::move(written).error());
    return {};
}

config::AppConfig merge_configuration_edits(const config::AppConfig& base, const config::AppConfig& edited,
                                            const config::AppConfig& current) {
    config::AppConfig merged;
    merged.version = current.version;
    for (const auto& now : current.groups) {
        const auto* was = group_with_id(base, now.id);
        const auto* mine = group_with_id(edited, now.id);
        if (was && mine) {
            merged.groups.push_back(*mine == *was ? now : *mine);
        } else if (!was && mine) {
            // Both added a group with this id: the session's edit is the later word.
            merged.groups.push_back(*mine);
        } else if (!was) {
            merged.groups.push_back(now);  // another program's new group
        }
        // Removed by the session: gone, whatever else changed it.
    }
    for (const auto& mine : edited.groups) {
        if (group_with_id(current, mine.id)) continue;
        const auto* was = group_with_id(base, mine.id);
        // New in the session, or edited there after another program removed it.
        if (!was || !(*was == mine)) merged.groups.push_back(mine);
    }
    // Nothing of either left (each removed the other's): the session's view.
    if (merged.groups.empty()) merged.groups = edited.groups;
    const bool selection_edited = selected_id(edited) != selected_id(base);
    merged.selected_group_id = selection_edited ? edited.selected_group_id : current.selected_group_id;
    if (merged.selected_group_id && !group_with_id(merged, *merged.selected_group_id)) {
        const auto other = selection_edited ? current.selected_group_id : edited.selected_group_id;
        merged.selected_group_id =
            other && group_with_id(merged, *other) ? *other : merged.groups.front().id;
    }
    return merged;
}

Result<SavedConfiguration, Error> save_configuration_edits(const config::ConfigPaths& paths,
                                                           const config::AppConfig& base,
                                                           const config::AppConfig& edited, bool base_was_file,
                                                           platform::FileSystem& files, config::SaveLockWait wait) {
    auto read = read_config_locked(paths, files, wait);
    if (!read) return fail(std::move(read).error());
    const config::HeldConfig* current = &read->current;
    SavedConfiguration saved;
    if (current->loaded.warning) {
        saved.config = base;
        saved.bytes = current->text;
        saved.unusable = current->loaded.warning;
        return saved;
    }
    saved.config = merge_configuration_edits(base, edited, current->loaded.config);
    // No edit: nothing is written, also where another program removed the
    // file (a reset). A session that began without a file writes what it
    // shows, as it always has.
    if (base_was_file && edited == base && saved.config == current->loaded.config) {
        saved.bytes = current->text;
        return saved;
    }
    auto written = write_unless_held(paths, saved.config, *current, files);
    if (!written) return fail(std::move(written).error());
    saved.bytes = std::move(*written);
    return saved;
}

Result<std::string, Error> display_overrides_path(platform::Environment& environment) {
    auto path = config::app_data_path(config::kDisplayOverridesFileName, environment);
    if (!path) return fail(config_error(path.error()));
    return std::move(*path);
}

Result<config::LoadedDisplayOverrides, Error> load_display_overrides_file(const std::string& path,
                                                                          platform::FileSystem& files) {
    auto loaded = config::load_display_overrides(path, files);
    if (!loaded) return fail(config_error(loaded.error()));
    return std::move(*loaded);
}

namespace {

Result<std::optional<std::string>, Error> write_overrides_unless_held(const std::string& path,
                                                                      const config::DisplayOverrides& overrides,
                                                                      const config::HeldDisplayOverrides& current,
                                                                      platform::FileSystem& files) {
    auto text = orvo::json::write_indented(config::to_json(overrides));
    if (!text) {
        if (auto saved = config::save_display_overrides(path, overrides, files); !saved)
            return fail(config_error(saved.error()));
        return std::optional<std::string>();
    }
    const auto held_text = [&] { return orvo::json::write_indented(config::to_json(current.loaded.overrides)); };
    if (file_holds(current.in_file, current.text, *text, *text, held_text)) return current.text;
    if (auto saved = config::save_display_overrides_text(path, overrides, *text, files); !saved)
        return fail(config_error(saved.error()));
    return std::optional<std::string>(*text + "\n");
}

}  // namespace

Result<void, Error> replace_display_overrides(const std::string& path, const config::DisplayOverrides& overrides,
                                              platform::FileSystem& files) {
    auto read = read_overrides_locked(path, files);
    if (!read) return fail(std::move(read).error());
    const config::HeldDisplayOverrides* current = &read->current;
    if (current->loaded.warning) return fail(message_error(*current->loaded.warning));
    auto written = write_overrides_unless_held(path, overrides, *current, files);
    if (!written) return fail(std::move(written).error());
    return {};
}

Result<SavedDisplayOverrides, Error> save_display_override_edit(const std::string& path,
                                                                const std::string& display_id,
                                                                const std::optional<config::DisplayOverride>& entry,
                                                                platform::FileSystem& files) {
    auto read = read_overrides_locked(path, files);
    if (!read) return fail(std::move(read).error());
    const config::HeldDisplayOverrides* current = &read->current;
    if (current->loaded.warning) return fail(message_error(*current->loaded.warning));
    SavedDisplayOverrides saved{current->loaded.overrides, std::nullopt};
    auto& list = saved.overrides.displays;
    if (entry) {
        if (auto upserted = config::upsert_display_override(list, entry->display_id, entry->diagonal_inches,
                                                            entry->aspect_ratio);
            !upserted)
            return fail(config_error(upserted.error()));
    } else {
        std::erase_if(list, [&](const auto& o) { return equals_ignore_ascii_case(o.display_id, display_id); });
    }
    auto written = write_overrides_unless_held(path, saved.overrides, *current, files);
    if (!written) return fail(std::move(written).error());
    saved.bytes = std::move(*written);
    return saved;
}

Result<void, Error> reset_configuration(const config::ConfigPaths& paths) {
    // A running UI's save in progress ends first, so it cannot bring back
    // what the reset removes.
    auto lock = config::lock_for_change(paths.current, platform::default_file_system());
    if (!lock) return fail(config_error(lock.error()));
    if (auto reset = config::reset_config(paths); !reset) return fail(config_error(reset.error()));
    return {};
}

Result<void, Error> set_saved_target(const config::ConfigPaths& paths,
                                     const std::vector<display::DisplayInfo>& displays, std::string_view target_id) {
    if (auto found = mapping::find_physical_target(displays, target_id); !found)
        return fail(target_refusal(found.error(), target_id));
    platform::FileSystem& files = platform::default_file_system();
    return save_output1_change(paths, files, [&](config::GroupConfig& group) -> Result<void, Error> {
        std::vector<SizedDisplay> sized;
        if (target_displaces_reference(group, target_id)) {
            // The sizes the window takes: the overrides saved beside the
            // configuration; a file that cannot be used gives none.
            const std::string path =
                platform::join_path(platform::parent_of(paths.current), config::kDisplayOverridesFileName);
            auto overrides = load_display_overrides_file(path, files);
            if (!overrides) return fail(std::move(overrides).error());
            sized = sized_displays(displays, overrides->warning ? nullptr : &overrides->overrides);
        }
        retarget_group(group, target_id, sized);
        return {};
    });
}

Result<void, Error> set_saved_target(const config::ConfigPaths& paths, std::string_view target_id) {
    auto displays = list_displays();
    if (!displays) return fail(std::move(displays).error());
    return set_saved_target(paths, *displays, target_id);
}

Result<void, Error> clear_saved_target(const config::ConfigPaths& paths) {
    return save_output1_route(paths, config::GroupRouteConfig::mirror());
}

Result<std::string, Error> saved_map_target(const config::AppConfig& config) {
    const auto* group = config::find_group_config(config, 0);
    if (!group) return fail(message_error("Output 1 is not present in the saved configuration"));
    const auto* mirror = group->route.as_mirror();
    if (!mirror) return fail(message_error("Output 1 is stream-only; use `orvo plan run` or provide --target"));
    if (!mirror->target_id) return fail(message_error("Output 1 has no saved target display"));
    return *mirror->target_id;
}

Result<config::LoadedConfig, mapping::MappingError> load_configuration_for_mapping() {
    auto paths = config::config_paths();
    if (!paths) return fail(mapping::with_stage(mapping::stage::config, paths.error().message()));
    auto loaded = config::load_app_config(*paths);
    if (!loaded) return fail(mapping::with_stage(mapping::stage::config, loaded.error().message()));
    return std::move(*loaded);
}

Result<config::VirtualMode, mapping::MappingError> saved_target_mode(const config::LoadedConfig& loaded,
                                                                     std::string_view target_id) {
    using mapping::with_stage;
    namespace stage = mapping::stage;
    if (loaded.warning)
        return fail(with_stage(
            stage::config, fmt::format("{}; reset or repair the configuration before mapping", *loaded.warning)));

    const config::SizingRequest* sizing = nullptr;
    for (const auto& group : loaded.config.groups) {
        const auto* mirror = group.route.as_mirror();
        if (!mirror || !mirror->target_id || !equals_ignore_ascii_case(*mirror->target_id, target_id)) continue;
        if (!group.sizing) continue;
        sizing = &*group.sizing;
        break;
    }
    if (!sizing) return config::kDefaultVirtualMode;

    auto result = config::calculate_virtual_mode(*sizing);
    if (!result) return fail(with_stage(stage::geometry, result.error().message()));
    std::uint32_t millihz = 0;
    if (result->preferred_refresh_millihz) {
        millihz = *result->preferred_refresh_millihz;
    } else {
        auto refresh = resolve_target_refresh(target_id);
        if (!refresh) return fail(std::move(refresh).error());
        millihz = *refresh;
    }
    auto mode = config::virtual_mode_from_millihz(result->virtual_width, result->virtual_height, millihz);
    if (!mode) return fail(with_stage(stage::mode, mode.error()));
    return *mode;
}

Result<std::uint32_t, mapping::MappingError> resolve_target_refresh(const std::vector<display::DisplayInfo>& displays,
                                                                    std::string_view target_id) {
    using mapping::with_stage;
    namespace stage = mapping::stage;
    auto target = mapping::resolve_physical_target(displays, target_id);
    if (!target) return fail(std::move(target).error());
    const std::uint64_t n = target->refresh_numerator;
    const std::uint64_t d = target->refresh_denominator;
    if (n == 0 || d == 0) return fail(with_stage(stage::mode, "target display reported an invalid refresh rate"));
    const std::uint64_t millihz = n * 1000 / d;
    if (millihz == 0 || millihz > std::numeric_limits<std::uint32_t>::max())
        return fail(with_stage(stage::mode, "target refresh rate is outside the supported range"));
    return static_cast<std::uint32_t>(millihz);
}

Result<std::uint32_t, mapping::MappingError> resolve_target_refresh(std::string_view target_id) {
    auto displays = list_displays();
    if (!displays) return fail(mapping::with_stage(mapping::stage::target, displays.error().display));
    return resolve_target_refresh(*displays, target_id);
}

}  // namespace orvo::app
