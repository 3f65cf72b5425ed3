/*
 * Holds the configuration's way to JSON text and back, and the rules a usable configuration must
 * meet. Text passes through parse_app_config into nested readers, which throw on a wrong shape;
 * going out, serialize_app_config builds an ordered JSON tree from nested to_json calls and then
 * indents it. Neither direction applies the rules on ranges, duplicates or selection: those sit in
 * validate_app_config, so a caller has to run it on what was parsed. Readers and writers must
 * agree on member names, since the readers refuse unknown ones.
 */
#include "config/app_config.h"

#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "config/sizing.h"
#include "config/white_space.h"

namespace orvo::config {

using nlohmann::ordered_json;

AppConfig default_app_config() {
    AppConfig config;
    config.version = kConfigVersion;
    GroupConfig group;
    group.id = 0;
    group.route = GroupRouteConfig::mirror();
    config.groups.push_back(std::move(group));
    // Must name the group added above, because validation refuses a selected id that no group has.
    config.selected_group_id = 0;
    return config;
}

// Scans in list order, so with duplicate ids the earliest group wins. The pointer refers into
// config.groups and becomes invalid once that vector reallocates or the group is erased.
GroupConfig* find_group_config(AppConfig& config, std::uint32_t id) {
    for (GroupConfig& g : config.groups)
        if (g.id == id) return &g;
    return nullptr;
}

const GroupConfig* find_group_config(const AppConfig& config, std::uint32_t id) {
    for (const GroupConfig& g : config.groups)
        if (g.id == id) return &g;
    return nullptr;
}

const GroupConfig* selected_group_config(const AppConfig& config) {
    // A selected id that matches no group gives nullptr; it does not fall back to the first group.
    // With groups 0 and 1 and a selected id of 3, the result is nullptr.
    if (config.selected_group_id) return find_group_config(config, *config.selected_group_id);
    return config.groups.empty() ? nullptr : &config.groups.front();
}

// Applies the list-wide rules first, then takes the groups one by one, finishing each group's
// rules before the next group is looked at. A bad refresh in group 0 is therefore reported before
// a blank target in a later group.
Result<void, ConfigError> validate_app_config(const AppConfig& config) {
    auto error = [](std::string text) { return fail(ConfigError(std::move(text))); };
    // Checked before everything else, so the contents of a configuration with another version are
    // not judged by these rules.
    if (config.version != kConfigVersion)
        return error(fmt::format("refusing unsupported config version {}", config.version));
    if (config.groups.empty()) return error("configuration must contain at least one mapping group");
    // The limit of 8 matches the id range 0 to 7 below: with unique ids, no more groups could
    // exist.
    if (config.groups.size() > 8)
        return error(fmt::format("configuration may contain at most {} mapping groups", 8));
    for (std::size_t i = 0; i < config.groups.size(); ++i) {
        const GroupConfig& g = config.groups[i];
        if (g.id > 7)
            return error(fmt::format("mapping group id {} must be between 0 and {}", g.id, 7));
        // Null for a stream-only route. A mirror without a target passes, while a target that is
        // present but blank does not.
        const auto* mirror = g.route.as_mirror();
        if (mirror != nullptr && mirror->target_id && is_blank(*mirror->target_id))
            return error(fmt::format("mapping group {} has an empty target id", g.id));
        if (const auto* stream = g.route.as_stream_only()) {
            const StreamScreenConfig& s = stream->screen;
            // The fields are unsigned, so the lower check catches exactly zero.
            if (s.width < 1 || s.width > kMaxStreamDimension || s.height < 1 ||
                s.height > kMaxStreamDimension)
                return error(fmt::format("mapping group {} stream dimensions must be between 1 and {}",
                                         g.id, kMaxStreamDimension));
            if (s.refresh_millihz < 1 || s.refresh_millihz > kMaxStreamRefreshMillihz)
                return error(fmt::format(
                    "mapping group {} stream refresh must be between 1 and {} millihertz", g.id,
                    kMaxStreamRefreshMillihz));
            if (s.aspect_ratio.width == 0 || s.aspect_ratio.height == 0)
                return error(fmt::format(
                    "mapping group {} stream aspect ratio dimensions must be positive", g.id));
            if (s.diagonal_inches) {
                // The diagonal is stored in inches but limited in millimetres. For example, 0.39
                // inches is 9.906 mm and fails, 393.7 is 9999.98 mm and passes, and 393.71 is
                // 10000.234 mm and fails.
                if (!in_physical_mm_range(*s.diagonal_inches * 25.4))
                    return error(fmt::format(
                        "mapping group {} stream diagonal must be between 10 and 10000 millimetres",
                        g.id));
            }
        }
        if (g.reference_source) {
            const auto* display = g.reference_source->as_display();
            if (display != nullptr && is_blank(display->display_id))
                return error(fmt::format("mapping group {} has an empty reference display id", g.id));
        }
        if (g.sizing) {
            // Runs the real calculation just to learn whether it succeeds, and drops the result.
            // This keeps validation in step with what calculate_virtual_mode accepts.
            auto sized = calculate_virtual_mode(*g.sizing);
            if (!sized)
                return error(fmt::format("mapping group {} has invalid sizing parameters: {}", g.id,
                                         sized.error().message()));
        }
        // Looks at earlier groups only, so each pair is compared once and the later group is the
        // one reported. It follows the group's own rules, so a duplicate id with a blank target is
        // reported as a blank target.
        for (std::size_t j = 0; j < i; ++j)
            if (config.groups[j].id == g.id)
                return error(fmt::format("mapping group id {} is duplicated", g.id));
        if (mirror != nullptr && mirror->target_id) {
            // Target ids are compared without regard to ASCII case but with their spaces kept: "A"
            // and "a" collide, "A" and "A " do not. Mirrors without a target never collide.
            for (std::size_t j = 0; j < i; ++j) {
                const auto* earlier = config.groups[j].route.as_mirror();
                if (earlier != nullptr && earlier->target_id &&
                    equals_ignore_ascii_case(*earlier->target_id, *mirror->target_id))
                    return error(fmt::format("mirror target {} belongs to more than one mapping group",
                                             cut_text(*mirror->target_id)));
            }
        }
    }
    // Comes last, so a bad group is reported before a selection that points nowhere.
    if (config.selected_group_id && find_group_config(config, *config.selected_group_id) == nullptr)
        return error(fmt::format("selected mapping group id {} does not exist",
                                 *config.selected_group_id));
    return {};
}

// ---- writing ----

ordered_json to_json(const StreamScreenConfig& s) {
    // An ordered_json object keeps insertion order, so the order of these assignments is the order
    // of members in the written text.
    ordered_json j = ordered_json::object();
    j["width"] = s.width;
    j["height"] = s.height;
    // An absent diagonal is left out instead of being written as null; the reader treats both as
    // absent.
    if (s.diagonal_inches) j["diagonal_inches"] = float_json(*s.diagonal_inches);
    j["refresh_millihz"] = s.refresh_millihz;
    j["aspect_ratio"] = to_json(s.aspect_ratio);
    j["rotation"] = to_json(s.rotation);
    return j;
}

ordered_json to_json(const GroupRouteConfig& route) {
    ordered_json j = ordered_json::object();
    if (const auto* mirror = route.as_mirror()) {
        j["kind"] = "mirror";
        if (mirror->target_id) j["target_id"] = *mirror->target_id;
    } else {
        j["kind"] = "stream_only";
        // The variant has two alternatives, so a route that is not a mirror holds a StreamOnly. A
        // third alternative would make this dereference a null pointer.
        j["screen"] = to_json(route.as_stream_only()->screen);
    }
    return j;
}

// The two forms differ in JSON type: a display becomes an object with one member, manual a bare
// string. read_reference_source tells them apart by that type.
ordered_json to_json(const ReferenceSource& source) {
    if (const auto* display = source.as_display()) {
        ordered_json j = ordered_json::object();
        j["display"] = display->display_id;
        return j;
    }
    return "manual";
}

ordered_json to_json(const GroupConfig& g) {
    ordered_json j = ordered_json::object();
    j["id"] = g.id;
    j["route"] = to_json(g.route);
    if (g.reference_source) j["reference_source"] = to_json(*g.reference_source);
    if (g.sizing) j["sizing"] = to_json(*g.sizing);
    return j;
}

ordered_json to_json(const AppConfig& config) {
    ordered_json j = ordered_json::object();
    j["version"] = config.version;
    ordered_json groups = ordered_json::array();
    for (const GroupConfig& g : config.groups) groups.push_back(to_json(g));
    j["groups"] = std::move(groups);
    if (config.selected_group_id) j["selected_group_id"] = *config.selected_group_id;
    return j;
}

Result<std::string, ConfigError> serialize_app_config(const AppConfig& config) {
    auto text = json::write_indented(to_json(config));
    // The writer's error is plain text and is wrapped here, so callers get the same error type as
    // from validation.
    if (!text) return fail(ConfigError(std::move(text.error())));
    return std::move(*text);
}

// ---- reading ----

StreamScreenConfig read_stream_screen(const json::Value& value) {
    // The position of a name in this list is the index used with required and get below, and also
    // its place in the array form. Changing the order means changing the indices, and it alters
    // which arrays are accepted.
    json::Record rec(value, "struct StreamScreenConfig",
                     {"width", "height", "diagonal_inches", "refresh_millihz", "aspect_ratio",
                      "rotation"},
                     json::UnknownKeys::reject);
    StreamScreenConfig s;
    s.width = json::read_u32(rec.required(0));
    s.height = json::read_u32(rec.required(1));
    // Absent and null both give an empty optional. In the array form the null is needed to hold
    // the place, or the refresh value would be read as the diagonal.
    s.diagonal_inches = json::read_optional(rec.get(2), json::read_f64);
    s.refresh_millihz = json::read_u32(rec.required(3));
    s.aspect_ratio = read_aspect_ratio(rec.required(4));
    // Unlike a geometry's or a plan's rotation, this one is an optional
    // member like any other: null means absent (deg0).
    if (const json::Value* r = rec.get_non_null(5)) s.rotation = read_rotation(*r, true);
    return s;
}

GroupRouteConfig read_group_route(const json::Value& value) {
    // The route is taken whole, then interpreted by its "kind", which may
    // stand anywhere among the members (first in the array form).
    const json::Value* kind = nullptr;
    // In the array form the kind must be the first item. An empty array leaves kind null and ends
    // in the missing field error.
    if (value.kind == json::Value::Kind::array) {
        if (!value.items.empty()) kind = &value.items.front();
    } else {
        // The kind has to be known before a Record can be built, because each variant allows
        // different members. Hence this separate pass over the raw members, which skips all other
        // keys.
        for (const json::Member& m : json::read_object(value)) {
            if (m.key != "kind") continue;
            if (kind != nullptr)
                throw json::ReadError("duplicate field `kind` in route", m.key_offset);
            kind = &m.value;
        }
    }
    if (kind == nullptr) json::throw_at(value, "missing field `kind` in route");
    const std::string& name = json::read_string(*kind);
    if (name == "mirror") {
        // The whole value is read again, so "kind" must be listed although it is not fetched here;
        // otherwise it would be refused as unknown. A member of the other variant, such as
        // "screen", is refused at this point.
        json::Record rec(value, "route mirror", {"kind", "target_id"}, json::UnknownKeys::reject);
        return GroupRouteConfig::mirror(json::read_optional(rec.get(1), json::read_string));
    }
    if (name == "stream_only") {
        json::Record rec(value, "route stream_only", {"kind", "screen"}, json::UnknownKeys::reject);
        return GroupRouteConfig::stream_only(read_stream_screen(rec.required(1)));
    }
    json::throw_at(*kind,
                   fmt::format("unknown variant {}, expected `mirror` or `stream_only`", json::backticked(name)));
}

ReferenceSource read_reference_source(const json::Value& value) {
    static constexpr std::string_view kExpected = "`manual` or {\"display\": id}";
    // A bare string can stand for manual only, since a display needs an id to go with it.
    if (value.kind == json::Value::Kind::string) {
        if (value.string == "manual") return ReferenceSource::manual();
        json::throw_at(value, fmt::format("unknown variant {}, expected {}", json::backticked(value.string), kExpected));
    }
    // Demands exactly one member, so an object naming both "display" and "manual" falls through to
    // the invalid type error at the end.
    if (value.kind == json::Value::Kind::object && value.members.size() == 1) {
        const json::Member& m = value.members.front();
        // The object form of manual carries no data, so its value must be null.
        if (m.key == "manual") {
            if (!m.value.is_null())
                json::throw_at(m.value, fmt::format("invalid type: {}, expected unit variant `manual`",
                                                    json::describe_kind(m.value)));
            return ReferenceSource::manual();
        }
        // An empty id is accepted here and refused later by validation.
        if (m.key == "display") return ReferenceSource::display(json::read_string(m.value));
        throw json::ReadError(fmt::format("unknown variant {}, expected {}", json::backticked(m.key), kExpected),
                              m.key_offset);
    }
    json::throw_at(value, fmt::format("invalid type: {}, expected {}", json::describe_kind(value),
                                      kExpected));
}

GroupConfig read_group_config(const json::Value& value) {
    json::Record rec(value, "struct GroupConfig", {"id", "route", "reference_source", "sizing"},
                     json::UnknownKeys::reject);
    GroupConfig g;
    // Any 32-bit id is read; the limit of 7 belongs to validation.
    g.id = json::read_u32(rec.required(0));
    g.route = read_group_route(rec.required(1));
    g.reference_source = json::read_optional(rec.get(2), read_reference_source);
    g.sizing = json::read_optional(rec.get(3), read_sizing_request);
    return g;
}

AppConfig read_app_config(const json::Value& value) {
    json::Record rec(value, "struct AppConfig", {"version", "groups", "selected_group_id"},
                     json::UnknownKeys::reject);
    AppConfig config;
    // The number is stored without comparing it to kConfigVersion, so a document of another
    // version can still parse if its shape fits.
    config.version = json::read_u32(rec.required(0));
    config.groups.clear();
    for (const json::Value& g : json::read_array(rec.required(1)))
        config.groups.push_back(read_group_config(g));
    config.selected_group_id = json::read_optional(rec.get(2), json::read_u32);
    return config;
}

// The boundary between the throwing readers and callers that expect a Result: a reader's failure
// comes back as text.
Result<AppConfig, std::string> parse_app_config(std::string_view text) {
    return json::read_document(text, read_app_config);
}

}  // namespace orvo::config
