/*
 * Reads a mapping plan from JSON and checks it in a separate pass. parse_mapping_plan builds
 * groups through read_group, read_mode and read_route, which check structure and integer form but
 * not whether the values make sense. validate_mapping_plan then applies the limits on modes, ids
 * and targets and returns the first failure with its stage and, where there is one, its group. A
 * parsed plan should therefore go through validation before it is used.
 */
#include "config/plan.h"

#include <fmt/format.h>

#include "common/text.h"
#include "config/white_space.h"

namespace orvo::config {
namespace {

// Zeros and oversized values pass here, as long as they are 32-bit integers; validate_virtual_mode
// refuses them later.
VirtualMode read_mode(const json::Value& value) {
    json::Record rec(value, "struct VirtualMode",
                     {"width", "height", "refresh_numerator", "refresh_denominator"},
                     json::UnknownKeys::skip);
    VirtualMode m;
    m.width = json::read_u32(rec.required(0));
    m.height = json::read_u32(rec.required(1));
    m.refresh_numerator = json::read_u32(rec.required(2));
    m.refresh_denominator = json::read_u32(rec.required(3));
    return m;
}

// The route's tag, which may stand anywhere among the members.
const json::Value& route_kind(const json::Value& value) {
    // In array form the tag has to be the first element, matching the field lists in read_route.
    if (value.kind == json::Value::Kind::array) {
        if (value.items.empty()) json::throw_at(value, "missing field `kind` in route");
        return value.items.front();
    }
    const auto& members = json::read_object(value);
    const json::Value* kind = nullptr;
    // The loop runs on after a match so that a second `kind` is found; stopping at the first would
    // let it through.
    for (const json::Member& m : members) {
        if (m.key != "kind") continue;
        if (kind != nullptr) throw json::ReadError("duplicate field `kind` in route", m.key_offset);
        kind = &m.value;
    }
    if (kind == nullptr) json::throw_at(value, "missing field `kind` in route");
    return *kind;
}

MappingRoute read_route(const json::Value& value) {
    // The tag is read first because it decides which fields the record has.
    const json::Value& kind = route_kind(value);
    const std::string& name = json::read_string(kind);
    if (name == "mirror") {
        // `kind` is listed although it has been read already, so that array positions stay right:
        // in ["mirror", "X"] the target is element 1.
        json::Record rec(value, "route mirror", {"kind", "target"}, json::UnknownKeys::skip);
        return MirrorRoute{json::read_string(rec.required(1))};
    }
    if (name == "stream_only") {
        // An object with a stray `target` is accepted, since that key is unknown here and skipped.
        // The array ["stream_only", "X"] is refused for its length.
        json::Record rec(value, "route stream_only", {"kind"}, json::UnknownKeys::skip);
        return StreamOnlyRoute{};
    }
    json::throw_at(kind, fmt::format("unknown variant {}, expected `mirror` or `stream_only`", json::backticked(name)));
}

MappingGroupRequest read_group(const json::Value& value) {
    json::Record rec(value, "struct MappingGroupRequest", {"id", "mode", "rotation", "route"},
                     json::UnknownKeys::skip);
    MappingGroupRequest g;
    g.id = json::read_u32(rec.required(0));
    g.mode = read_mode(rec.required(1));
    // An absent rotation keeps the default of MappingGroupRequest. A null is not treated as absent
    // and goes to read_rotation.
    if (const json::Value* r = rec.get(2)) g.rotation = read_rotation(*r);
    g.route = read_route(rec.required(3));
    return g;
}

}  // namespace

Result<MappingPlan, std::string> parse_mapping_plan(std::string_view text) {
    return json::read_document(text, [](const json::Value& root) {
        json::Record rec(root, "struct MappingPlan", {"groups"}, json::UnknownKeys::skip);
        MappingPlan plan;
        for (const json::Value& g : json::read_array(rec.required(0))) plan.groups.push_back(read_group(g));
        return plan;
    });
}

Result<void, std::string> validate_virtual_mode(const VirtualMode& mode) {
    if (mode.width == 0 || mode.width > kMaxVirtualDimension || mode.height == 0 ||
        mode.height > kMaxVirtualDimension)
        return fail(fmt::format("virtual dimensions must be between 1 and {}", kMaxVirtualDimension));
    if (mode.refresh_numerator == 0 || mode.refresh_denominator == 0)
        return fail(std::string("virtual refresh numerator and denominator must be non-zero"));
    // Comparing the two parts avoids a division: 60/1 passes and 59/60 does not. Equal parts,
    // exactly 1 Hz, are allowed.
    if (mode.refresh_numerator < mode.refresh_denominator)
        return fail(std::string("virtual refresh must be at least 1 Hz"));
    // Widened to 64 bits because a large 32-bit denominator times the limit could wrap around and
    // reject or accept the wrong rates.
    if (static_cast<std::uint64_t>(mode.refresh_numerator) >
        static_cast<std::uint64_t>(mode.refresh_denominator) * kMaxVirtualRefreshHz)
        return fail(fmt::format("virtual refresh must not exceed {} Hz", kMaxVirtualRefreshHz));
    return {};
}

// Turns a rate in thousandths of a hertz into a reduced fraction over 1000. For 59940 the common
// divisor is 20, which gives 2997/50; 60000 gives 60/1.
Result<VirtualMode, std::string> virtual_mode_from_millihz(std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::uint32_t millihz) {
    // Gives zero its own message; otherwise it would reduce to 0/1 and fail in the general check
    // below.
    if (millihz == 0) return fail(std::string("virtual refresh must be non-zero"));
    std::uint32_t a = millihz;
    std::uint32_t b = 1000;
    // Euclid's algorithm: it ends with the greatest common divisor in `a`. For 59940 and 1000 the
    // remainders are 940, 60, 40, 20 and 0, leaving 20.
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    const VirtualMode mode{width, height, millihz / a, 1000 / a};
    auto valid = validate_virtual_mode(mode);
    if (!valid) return fail(std::move(valid.error()));
    return mode;
}

Result<void, mapping::MappingError> validate_mapping_plan(const MappingPlan& plan) {
    using mapping::with_stage;
    using mapping::with_group_stage;
    namespace stage = mapping::stage;
    if (plan.groups.empty())
        return fail(with_stage(stage::plan, "at least one mapping group is required"));
    // Checked before the loop, which also bounds the pairwise comparisons made there.
    if (plan.groups.size() > kMaxMappingGroups)
        return fail(with_stage(
            stage::plan, fmt::format("at most {} mapping groups are supported", kMaxMappingGroups)));
    for (std::size_t i = 0; i < plan.groups.size(); ++i) {
        const MappingGroupRequest& g = plan.groups[i];
        if (g.id > kMaxGroupId)
            return fail(with_group_stage(
                g.id, stage::plan,
                fmt::format("group id must be a connector index between 0 and {}", kMaxGroupId)));
        // Compares with earlier groups only, so of two groups sharing an id the later one triggers
        // the error.
        for (std::size_t j = 0; j < i; ++j) {
            if (plan.groups[j].id == g.id)
                return fail(with_group_stage(g.id, stage::plan, "mapping group id is duplicated"));
        }
        if (auto mode = validate_virtual_mode(g.mode); !mode)
            return fail(with_group_stage(g.id, stage::mode, std::move(mode.error())));
        const auto* mirror = std::get_if<MirrorRoute>(&g.route);
        // Stream-only groups have no target, so the remaining checks do not apply to them.
        if (mirror == nullptr) continue;
        if (is_blank(mirror->target))
            return fail(with_group_stage(g.id, stage::plan, "mirror target id must not be empty"));
        // Targets differing only in ASCII case count as the same display: "DISP1" and "disp1"
        // collide, and the later group is named in the error.
        for (std::size_t j = 0; j < i; ++j) {
            const auto* earlier = std::get_if<MirrorRoute>(&plan.groups[j].route);
            if (earlier != nullptr && equals_ignore_ascii_case(earlier->target, mirror->target))
                return fail(with_group_stage(
                    g.id, stage::plan, "a physical target may only belong to one mapping group"));
        }
    }
    return {};
}

// Takes the plan by value and hands the same plan back once it has passed, so a caller can chain
// on the result.
Result<MappingPlan, mapping::MappingError> validated_mapping_plan(MappingPlan plan) {
    auto valid = validate_mapping_plan(plan);
    if (!valid) return fail(std::move(valid.error()));
    return plan;
}

std::string describe_group_request(const MappingGroupRequest& group) {
    std::string route = "stream_only";
    if (const auto* mirror = std::get_if<MirrorRoute>(&group.route))
        route = "mirror target=" + mirror->target;
    // The mode is shown as its raw fraction, such as 1920x1080@60/1. topology_rotation is the
    // constant Deg0, whatever the group's own rotation, which appears as the orientation.
    return fmt::format("group {} route={} native={}x{}@{}/{} orientation={} topology_rotation={}",
                       group.id, route, group.mode.width, group.mode.height,
                       group.mode.refresh_numerator, group.mode.refresh_denominator,
                       rotation_debug_name(group.rotation), rotation_debug_name(Rotation::Deg0));
}

}  // namespace orvo::config
