/*
 * Converts the geometry and sizing types to and from JSON and supplies the fixed names of their
 * enum values. Writers and readers mirror each other: larger records are built from the functions
 * for their parts, and the key and variant names must agree on both sides or saved data can no
 * longer be read back. Readers report malformed input by throwing json::ReadError and mostly check
 * form, not whether values make sense. The sizing strategy also accepts an older form, which is
 * never written.
 */
#include "config/geometry.h"

#include <cmath>

#include <fmt/format.h>

#include "config/config_error.h"

namespace orvo::config {

using nlohmann::ordered_json;

std::string_view rotation_debug_name(Rotation rotation) {
    // With no default label, compilers can warn when an enumerator is added without a name. The
    // return after the switch covers values outside the enum.
    switch (rotation) {
        case Rotation::Deg0: return "Deg0";
        case Rotation::Deg90: return "Deg90";
        case Rotation::Deg180: return "Deg180";
        case Rotation::Deg270: return "Deg270";
    }
    return "Deg0";
}

// These names go into files; read_rotation must list the same ones.
std::string_view rotation_file_name(Rotation rotation) {
    switch (rotation) {
        case Rotation::Deg0: return "deg0";
        case Rotation::Deg90: return "deg90";
        case Rotation::Deg180: return "deg180";
        case Rotation::Deg270: return "deg270";
    }
    return "deg0";
}

std::string_view strategy_file_name(SizingStrategy strategy) {
    switch (strategy) {
        case SizingStrategy::MatchPhysicalSize: return "match_physical_size";
        case SizingStrategy::RoundedScale: return "rounded_scale";
        case SizingStrategy::IntegerScale: return "integer_scale";
    }
    return "match_physical_size";
}

std::ostream& operator<<(std::ostream& out, Rotation rotation) {
    return out << rotation_debug_name(rotation);
}

std::string GeometryError::debug() const { return "GeometryError(" + debug_quote(message_) + ")"; }

// ---- writing ----

ordered_json float_json(double value) {
    // JSON has no way to write NaN or infinity, so they become null.
    if (!std::isfinite(value)) return nullptr;
    return ordered_json(value);
}

ordered_json to_json(const PixelSize& value) {
    ordered_json j = ordered_json::object();
    j["width"] = value.width;
    j["height"] = value.height;
    return j;
}

ordered_json to_json(const AspectRatio& value) {
    ordered_json j = ordered_json::object();
    j["width"] = value.width;
    j["height"] = value.height;
    return j;
}

ordered_json to_json(const PhysicalMeasurement& value) {
    ordered_json j = ordered_json::object();
    // The variant is written as an object whose single key names the alternative, such as
    // {"diagonal_mm": 685.8}. The else branch counts on there being only two alternatives; with a
    // third, std::get would throw.
    if (const auto* dims = std::get_if<DimensionsMm>(&value)) {
        ordered_json inner = ordered_json::object();
        inner["width"] = float_json(dims->width);
        inner["height"] = float_json(dims->height);
        j["dimensions_mm"] = std::move(inner);
    } else {
        j["diagonal_mm"] = float_json(std::get<DiagonalMm>(value).diagonal);
    }
    return j;
}

ordered_json to_json(Rotation value) { return std::string(rotation_file_name(value)); }

ordered_json to_json(SizingStrategy value) { return std::string(strategy_file_name(value)); }

ordered_json to_json(const DisplayGeometry& value) {
    ordered_json j = ordered_json::object();
    j["native_pixels"] = to_json(value.native_pixels);
    j["physical"] = to_json(value.physical);
    // Left out when absent, unlike the refresh rate of a sizing request, which is written as null.
    if (value.aspect_ratio) j["aspect_ratio"] = to_json(*value.aspect_ratio);
    j["rotation"] = to_json(value.rotation);
    return j;
}

ordered_json to_json(const SizingRequest& value) {
    ordered_json j = ordered_json::object();
    j["reference"] = to_json(value.reference);
    j["target"] = to_json(value.target);
    j["strategy"] = to_json(value.strategy);
    j["alignment"] = value.alignment;
    if (value.preferred_refresh_millihz)
        j["preferred_refresh_millihz"] = *value.preferred_refresh_millihz;
    else
        j["preferred_refresh_millihz"] = nullptr;
    return j;
}

// ---- reading ----

namespace {

// Works for a type with `width` and `height` members; `name` is the type name handed to the record
// reader. Zero is accepted here, so a caller that needs positive terms must check for itself.
template <class T>
T read_two_terms(const json::Value& value, std::string_view name) {
    json::Record rec(value, name, {"width", "height"}, json::UnknownKeys::reject);
    T out;
    out.width = json::read_u32(rec.required(0));
    out.height = json::read_u32(rec.required(1));
    return out;
}

// The legacy {"integer_scale": {"max_scale": N}} form; nullopt when the
// value does not have that form.
std::optional<std::uint64_t> legacy_max_scale(const json::Value& value) {
    // Requires exactly one member, so the old form with an extra key beside it does not count as a
    // match.
    if (value.kind != json::Value::Kind::object || value.members.size() != 1 ||
        value.members.front().key != "integer_scale")
        return std::nullopt;
    try {
        json::Record inner(value.members.front().value, "struct LegacyIntegerScale",
                           {"max_scale"}, json::UnknownKeys::skip);
        // 255 only bounds the parsing; the narrower range of 1 to 8 is the caller's check. So 9
        // gets the range message, while 256 fails here and is reported as matching no form.
        return json::read_unsigned(inner.required(0), 255, "u8");
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

}  // namespace

PixelSize read_pixel_size(const json::Value& value) {
    return read_two_terms<PixelSize>(value, "struct PixelSize");
}

AspectRatio read_aspect_ratio(const json::Value& value) {
    return read_two_terms<AspectRatio>(value, "struct AspectRatio");
}

PhysicalMeasurement read_physical_measurement(const json::Value& value) {
    static constexpr std::string_view kExpected =
        "enum PhysicalMeasurement with one of `dimensions_mm` or `diagonal_mm`";
    // The object must have exactly one key, since that key selects the alternative. An empty
    // object is reported with " with 0 entries", other kinds by their kind alone.
    if (value.kind != json::Value::Kind::object || value.members.size() != 1)
        json::throw_at(value, fmt::format("invalid type: {}{}, expected {}",
                                          json::describe_kind(value),
                                          value.kind == json::Value::Kind::object
                                              ? fmt::format(" with {} entries", value.members.size())
                                              : std::string(),
                                          kExpected));
    const json::Member& m = value.members.front();
    if (m.key == "dimensions_mm") {
        // Extra keys are skipped here, whereas pixel sizes and aspect ratios reject them.
        json::Record rec(m.value, "struct DimensionsMm", {"width", "height"},
                         json::UnknownKeys::skip);
        // Braces evaluate left to right, so width is read first and its error is the one reported
        // if both are bad.
        return DimensionsMm{json::read_f64(rec.required(0)), json::read_f64(rec.required(1))};
    }
    if (m.key == "diagonal_mm") return DiagonalMm{json::read_f64(m.value)};
    // Placed at the key's offset, because the key is what is wrong and not its value.
    throw json::ReadError(
        fmt::format("unknown variant {}, expected `dimensions_mm` or `diagonal_mm`", json::backticked(m.key)),
        m.key_offset);
}

Rotation read_rotation(const json::Value& value, bool allow_empty_object) {
    // The result of read_unit_variant is cast straight to the enum, so this list must follow the
    // order of the enumerators: "deg90" is index 1 and has to be the value of Deg90.
    return static_cast<Rotation>(
        json::read_unit_variant(value, {"deg0", "deg90", "deg180", "deg270"}, allow_empty_object));
}

SizingStrategy read_sizing_strategy(const json::Value& value) {
    try {
        // The same index-to-enum cast as in read_rotation, so these names too must stay in
        // enumerator order.
        return static_cast<SizingStrategy>(json::read_unit_variant(
            value, {"match_physical_size", "rounded_scale", "integer_scale"}));
    } catch (const json::ReadError&) {
        // Not the current form: try the legacy one.
    }
    // The first error is dropped on purpose: if the old form does not match either, one message
    // covers both. {"integer_scale": {"max_scale": 4}} gives 4 here and ends as IntegerScale.
    const std::optional<std::uint64_t> max_scale = legacy_max_scale(value);
    if (!max_scale)
        json::throw_at(value, "data did not match any variant of untagged enum Compatible");
    // The number is checked although it is then discarded, so an old setting outside 1 to 8 is
    // refused and not quietly accepted.
    if (*max_scale < 1 || *max_scale > 8)
        json::throw_at(value, "legacy max_scale must be between 1 and 8");
    return SizingStrategy::IntegerScale;
}

DisplayGeometry read_display_geometry(const json::Value& value) {
    json::Record rec(value, "struct DisplayGeometry",
                     {"native_pixels", "physical", "aspect_ratio", "rotation"},
                     json::UnknownKeys::reject);
    DisplayGeometry g;
    g.native_pixels = read_pixel_size(rec.required(0));
    g.physical = read_physical_measurement(rec.required(1));
    g.aspect_ratio = json::read_optional(rec.get(2), read_aspect_ratio);
    // Without the key, `g` keeps the rotation it was constructed with.
    if (const json::Value* r = rec.get(3)) g.rotation = read_rotation(*r);
    return g;
}

SizingRequest read_sizing_request(const json::Value& value) {
    json::Record rec(value, "struct SizingRequest",
                     {"reference", "target", "strategy", "alignment", "preferred_refresh_millihz"},
                     json::UnknownKeys::reject);
    SizingRequest s;
    s.reference = read_display_geometry(rec.required(0));
    s.target = read_display_geometry(rec.required(1));
    // Strategy and alignment may be missing and then keep the defaults of SizingRequest; only the
    // two geometries are required.
    if (const json::Value* v = rec.get(2)) s.strategy = read_sizing_strategy(*v);
    if (const json::Value* v = rec.get(3)) s.alignment = json::read_u32(*v);
    // Takes the null that to_json writes for an unset rate back to an empty optional.
    s.preferred_refresh_millihz = json::read_optional(rec.get(4), json::read_u32);
    return s;
}

}  // namespace orvo::config
