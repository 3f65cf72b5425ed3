// User corrections of physical display sizes (display-overrides-v1.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config_error.h"
#include "config/geometry.h"
#include "config/json_strict.h"
#include "platform/fs.h"

namespace orvo::config {

inline constexpr std::string_view kDisplayOverridesFileName = "display-overrides-v1.json";
inline constexpr std::uint32_t kDisplayOverridesVersion = 1;
inline constexpr std::size_t kMaxDisplayOverrides = 256;

struct DisplayOverride {
    std::string display_id;  // compared ignoring ASCII case
    double diagonal_inches = 0.0;
    std::optional<AspectRatio> aspect_ratio;
    friend bool operator==(const DisplayOverride&, const DisplayOverride&) = default;
};

struct DisplayOverrides {
    std::uint32_t version = kDisplayOverridesVersion;
    std::vector<DisplayOverride> displays;
    friend bool operator==(const DisplayOverrides&, const DisplayOverrides&) = default;
};

struct LoadedDisplayOverrides {
    DisplayOverrides overrides;
    // Present exactly when an existing file was unusable (overrides empty).
    std::optional<std::string> warning;
};

Result<void, ConfigError> validate_display_override(std::string_view display_id,
                                                    double diagonal_inches,
                                                    const std::optional<AspectRatio>& aspect_ratio);
Result<void, ConfigError> validate_display_overrides(const DisplayOverrides& overrides);

// Replaces the entry with the same id (ignoring ASCII case; the new
// spelling is kept) or appends one, then sorts by lower-cased id. On error
// the list is unchanged.
Result<void, ConfigError> upsert_display_override(std::vector<DisplayOverride>& displays,
                                                  std::string display_id, double diagonal_inches,
                                                  std::optional<AspectRatio> aspect_ratio);

Result<LoadedDisplayOverrides, ConfigError> load_display_overrides(
    const std::string& path, platform::FileSystem& files = platform::default_file_system());

// The load a save starts from, with what the file holds (as HeldConfig).
struct HeldDisplayOverrides {
    LoadedDisplayOverrides loaded;
    // The file's bytes, when it existed.
    std::optional<std::string> text;
    // Whether the file holds `loaded.overrides`: it was read from it.
    bool in_file = false;
};
Result<HeldDisplayOverrides, ConfigError> load_display_overrides_held(const std::string& path,
                                                                      platform::FileSystem& files);
// The same from the file's bytes, already read (none: no file).
HeldDisplayOverrides held_display_overrides_from(const std::string& path, std::optional<std::string> bytes);

Result<void, ConfigError> save_display_overrides(
    const std::string& path, const DisplayOverrides& overrides,
    platform::FileSystem& files = platform::default_file_system());
// The same with `text`, the overrides' indented text, already made.
Result<void, ConfigError> save_display_overrides_text(const std::string& path, const DisplayOverrides& overrides,
                                                      std::string_view text, platform::FileSystem& files);

nlohmann::ordered_json to_json(const DisplayOverrides& overrides);
DisplayOverrides read_display_overrides(const json::Value& value);

}  // namespace orvo::config
