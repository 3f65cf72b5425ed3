// The configuration model (config-v2.json): records, JSON form, default,
// validation and group lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config_error.h"
#include "config/geometry.h"
#include "config/json_strict.h"

namespace orvo::config {

inline constexpr std::uint32_t kConfigVersion = 2;
inline constexpr std::uint32_t kMaxStreamDimension = 16384;
inline constexpr std::uint32_t kMaxStreamRefreshMillihz = 1'000'000;

struct StreamScreenConfig {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<double> diagonal_inches;
    std::uint32_t refresh_millihz = 0;
    AspectRatio aspect_ratio;
    Rotation rotation = Rotation::Deg0;
    friend bool operator==(const StreamScreenConfig&, const StreamScreenConfig&) = default;
};

// Where a group's virtual display is shown: mirrored onto a physical display
// (a target may not be chosen yet) or only streamed.
struct GroupRouteConfig {
    struct Mirror {
        std::optional<std::string> target_id;
        friend bool operator==(const Mirror&, const Mirror&) = default;
    };
    struct StreamOnly {
        StreamScreenConfig screen;
        friend bool operator==(const StreamOnly&, const StreamOnly&) = default;
    };
    std::variant<Mirror, StreamOnly> value;

    static GroupRouteConfig mirror(std::optional<std::string> target_id = std::nullopt) {
        return GroupRouteConfig{Mirror{std::move(target_id)}};
    }
    static GroupRouteConfig stream_only(StreamScreenConfig screen) {
        return GroupRouteConfig{StreamOnly{std::move(screen)}};
    }
    const Mirror* as_mirror() const { return std::get_if<Mirror>(&value); }
    Mirror* as_mirror() { return std::get_if<Mirror>(&value); }
    const StreamOnly* as_stream_only() const { return std::get_if<StreamOnly>(&value); }
    StreamOnly* as_stream_only() { return std::get_if<StreamOnly>(&value); }
    friend bool operator==(const GroupRouteConfig&, const GroupRouteConfig&) = default;
};

// Which display is the reference of a group's sizing: the geometry entered
// by hand, or a connected display by id.
struct ReferenceSource {
    struct Manual {
        friend bool operator==(const Manual&, const Manual&) = default;
    };
    struct Display {
        std::string display_id;
        friend bool operator==(const Display&, const Display&) = default;
    };
    std::variant<Manual, Display> value;

    static ReferenceSource manual() { return ReferenceSource{Manual{}}; }
    static ReferenceSource display(std::string id) { return ReferenceSource{Display{std::move(id)}}; }
    const Display* as_display() const { return std::get_if<Display>(&value); }
    bool is_manual() const { return std::holds_alternative<Manual>(value); }
    friend bool operator==(const ReferenceSource&, const ReferenceSource&) = default;
};

struct GroupConfig {
    std::uint32_t id = 0;
    GroupRouteConfig route;
    std::optional<ReferenceSource> reference_source;
    std::optional<SizingRequest> sizing;
    friend bool operator==(const GroupConfig&, const GroupConfig&) = default;
};

struct AppConfig {
    std::uint32_t version = kConfigVersion;
    std::vector<GroupConfig> groups;
    std::optional<std::uint32_t> selected_group_id;
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// Version 2, one mirror group 0 without target, reference or sizing, group
// 0 selected.
AppConfig default_app_config();

// The first failing rule, in the fixed order of the rules.
Result<void, ConfigError> validate_app_config(const AppConfig& config);

// The first group with the id, or nullptr.
GroupConfig* find_group_config(AppConfig& config, std::uint32_t id);
const GroupConfig* find_group_config(const AppConfig& config, std::uint32_t id);
// The group the configuration selects: the one `selected_group_id` names,
// the first when it is null or left out; nullptr without groups.
const GroupConfig* selected_group_config(const AppConfig& config);

// The indented text without a final line feed; fails only when the JSON
// writer does (the error is the writer's text).
Result<std::string, ConfigError> serialize_app_config(const AppConfig& config);

nlohmann::ordered_json to_json(const AppConfig& config);
nlohmann::ordered_json to_json(const GroupConfig& group);
nlohmann::ordered_json to_json(const GroupRouteConfig& route);
nlohmann::ordered_json to_json(const StreamScreenConfig& screen);
nlohmann::ordered_json to_json(const ReferenceSource& source);

// Readers: strict (unknown and repeated keys rejected), array forms
// accepted; they do not validate. They throw json::ReadError.
AppConfig read_app_config(const json::Value& value);
GroupConfig read_group_config(const json::Value& value);
GroupRouteConfig read_group_route(const json::Value& value);
StreamScreenConfig read_stream_screen(const json::Value& value);
ReferenceSource read_reference_source(const json::Value& value);

// A whole document as an AppConfig; the error is the reader's text.
Result<AppConfig, std::string> parse_app_config(std::string_view text);

}  // namespace orvo::config
