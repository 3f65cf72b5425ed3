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

// The load's branch for a missing config-v2.json: migrate config-v1.json
// when it is usable (saving config-v2.json, and then setting `*migrated_out`
// when given), else the defaults.
Result<LoadedConfig, ConfigError> load_legacy_branch(const ConfigPaths& paths, platform::FileSystem& files,
                                                     bool* migrated_out = nullptr);

}  // namespace orvo::config
