/*
 * Reads a version-1 configuration file and turns it into the current configuration form.
 * load_legacy_branch is the outer step: read_legacy_branch reads the file, looks at its version,
 * parses it strictly, checks it and migrates it in memory, and only then is the result saved. A
 * file that is missing or unusable gives the defaults, with a warning in the unusable case. Errors
 * are kept for a file that cannot be read and a result that cannot be saved.
 */
#include "config/legacy_config.h"

#include <fmt/format.h>

#include "config/json_strict.h"
#include "config/sizing.h"
#include "config/white_space.h"

namespace orvo::config {

VersionHeader read_version_header(const json::Value& root) {
    // Other members are skipped so that a file of a different version, with fields unknown here,
    // still yields its version number.
    json::Record rec(root, "struct VersionHeader", {"version"}, json::UnknownKeys::skip);
    return VersionHeader{json::read_u32(rec.required(0))};
}

Result<VersionHeader, std::string> parse_version_header(std::string_view text) {
    return json::read_document(text, read_version_header);
}

Result<LegacyAppConfig, std::string> parse_legacy_config(std::string_view text) {
    return json::read_document(text, [](const json::Value& root) {
        // Unlike the header, the full record rejects unknown keys. The indexes used below follow
        // the order of this list.
        json::Record rec(root, "struct LegacyAppConfig",
                         {"version", "target_id", "reference_source", "sizing"},
                         json::UnknownKeys::reject);
        LegacyAppConfig legacy;
        legacy.version = json::read_u32(rec.required(0));
        // Tested here as well as in read_legacy_branch, because this function can be called on its
        // own. Throwing at the version's value puts its position into the message.
        if (legacy.version != 1)
            json::throw_at(rec.required(0),
                           fmt::format("invalid value: integer `{}`, expected version 1", legacy.version));
        legacy.target_id = json::read_optional(rec.get(1), json::read_string);
        legacy.reference_source = json::read_optional(rec.get(2), read_reference_source);
        legacy.sizing = json::read_optional(rec.get(3), read_sizing_request);
        return legacy;
    });
}

// Absent fields pass; only a field that is present must be usable, so a blank target id fails
// where a missing one does not.
Result<void, std::string> check_legacy_config(const LegacyAppConfig& legacy) {
    if (legacy.target_id && is_blank(*legacy.target_id))
        return fail(std::string("legacy target id cannot be empty"));
    if (legacy.reference_source) {
        const auto* display = legacy.reference_source->as_display();
        if (display != nullptr && is_blank(display->display_id))
            return fail(std::string("legacy reference display id cannot be empty"));
    }
    if (legacy.sizing) {
        // Calculated only to learn whether it succeeds; the mode itself is dropped and migration
        // carries the request over as it stands.
        auto sized = calculate_virtual_mode(*legacy.sizing);
        if (!sized) return fail("legacy sizing parameters are invalid: " + sized.error().message());
    }
    return {};
}

AppConfig migrate_legacy_config(const LegacyAppConfig& legacy) {
    AppConfig config;
    config.version = kConfigVersion;
    GroupConfig group;
    group.id = 0;
    group.route = GroupRouteConfig::mirror(legacy.target_id);
    group.reference_source = legacy.reference_source;
    group.sizing = legacy.sizing;
    config.groups.push_back(std::move(group));
    // Must equal the id given to the only group above.
    config.selected_group_id = 0;
    return config;
}

Result<LegacyBranch, ConfigError> read_legacy_branch(const ConfigPaths& paths, platform::FileSystem& files) {
    // paths.legacy must be set; it is dereferenced without a test.
    const std::string& legacy_path = *paths.legacy;
    auto bytes = read_file_if_present(legacy_path, files);
    if (!bytes) return fail(std::move(bytes.error()));
    // The outer Result tells whether reading worked, the inner optional whether the file exists. A
    // missing file is normal and gives no warning.
    if (!*bytes) return LegacyBranch{LoadedConfig{default_app_config(), std::nullopt}, false};
    const std::string& text = **bytes;
    auto invalid = [&](std::string_view reason) {
        return LegacyBranch{LoadedConfig{default_app_config(),
                                         fmt::format("{} is invalid and was left unchanged: {}", legacy_path, reason)},
                            false};
    };
    // The version is read before the strict parse. A file with version 3 and new members is then
    // reported as an unsupported version and not as one with an unknown field.
    auto header = parse_version_header(text);
    if (!header) return invalid(header.error());
    if (header->version != 1)
        return LegacyBranch{LoadedConfig{default_app_config(),
                                         fmt::format("{} uses unsupported config version {} and was left unchanged",
                                                     legacy_path, header->version)},
                            false};
    auto legacy = parse_legacy_config(text);
    if (!legacy) return invalid(legacy.error());
    if (auto checked = check_legacy_config(*legacy); !checked) return invalid(checked.error());
    // Nothing has been written yet; `migrates` tells the caller that the configuration still has
    // to be saved.
    return LegacyBranch{LoadedConfig{migrate_legacy_config(*legacy), std::nullopt}, true};
}

ConfigError migration_error(const ConfigPaths& paths, std::string_view reason) {
    return ConfigError(fmt::format("could not migrate {} to {}: {}", *paths.legacy, paths.current, reason));
}

Result<LoadedConfig, ConfigError> load_legacy_branch(const ConfigPaths& paths, platform::FileSystem& files,
                                                     bool* migrated_out) {
    auto branch = read_legacy_branch(paths, files);
    if (!branch) return fail(std::move(branch.error()));
    // Defaults are returned without being saved, so the legacy file is considered again on the
    // next load.
    if (!branch->migrates) return std::move(branch->loaded);
    if (auto saved = save_app_config(paths, branch->loaded.config, files); !saved)
        return fail(migration_error(paths, saved.error().message()));
    // Set only after the save has succeeded; on a failure the caller's flag keeps its value.
    if (migrated_out) *migrated_out = true;
    return std::move(branch->loaded);
}

}  // namespace orvo::config
