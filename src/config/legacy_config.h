// The version header every configuration file is first read as, and the
// version-1 file that is migrated once into config-v2.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/app_config.h"
#include "config/storage.h"

namespace orvo::config {

struct VersionHeader {
    std::uint32_t version = 0;
};

struct LegacyAppConfig {
    std::uint32_t version = 1;
    std::optional<std::string> target_id;
    std::optional<ReferenceSource> reference_source;
    std::optional<SizingRequest> sizing;
    friend bool operator==(const LegacyAppConfig&, const LegacyAppConfig&) = default;
};

// Only "version" is looked at; other members are skipped.
Result<VersionHeader, std::string> parse_version_header(std::string_view text);
// The same of a parsed document; throws json::ReadError.
VersionHeader read_version_header(const json::Value& root);
Result<LegacyAppConfig, std::string> parse_legacy_config(std::string_view text);

// The checks a legacy record must pass before it is migrated.
Result<void, std::string> check_legacy_config(const LegacyAppConfig& legacy);
// Group 0 mirroring the legacy target, selected.
AppConfig migrate_legacy_config(const LegacyAppConfig& legacy);

// What the load's branch for a missing config-v2.json gives, before it
// writes anything: config-v1.json migrated when it is usable (`migrates`:
// config-v2.json is then to be saved), else the defaults.
struct LegacyBranch {
    LoadedConfig loaded;
    bool migrates = false;
};
Result<LegacyBranch, ConfigError> read_legacy_branch(const ConfigPaths& paths, platform::FileSystem& files);
// "could not migrate {} to {}: {}" (the legacy path, config-v2.json, the reason).
ConfigError migration_error(const ConfigPaths& paths, std::string_view reason);
// The branch, with the migration saved as config-v2.json (then setting
// `*migrated_out` when given); the caller holds the save lock.
Result<LoadedConfig, ConfigError> load_legacy_branch(const ConfigPaths& paths, platform::FileSystem& files,
                                                     bool* migrated_out = nullptr);

}  // namespace orvo::config
