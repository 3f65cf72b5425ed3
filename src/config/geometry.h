// Display geometry and sizing requests: plain values and their JSON forms,
// shared by the configuration, the legacy file, the overrides and the plans.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/json_strict.h"

namespace orvo::config {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Physical aspect ratio as two whole terms (16 and 9 for 16:9).
struct AspectRatio {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

struct DimensionsMm {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const DimensionsMm&, const DimensionsMm&) = default;
};

struct DiagonalMm {
    double diagonal = 0.0;
    friend bool operator==(const DiagonalMm&, const DiagonalMm&) = default;
};

using PhysicalMeasurement = std::variant<DimensionsMm, DiagonalMm>;

enum class Rotation : std::uint8_t { Deg0 = 0, Deg90 = 1, Deg180 = 2, Deg270 = 3 };

// "Deg0", "Deg90", "Deg180", "Deg270": the form diagnostic texts print.
std::string_view rotation_debug_name(Rotation rotation);
// "deg0" ... "deg270": the file form.
std::string_view rotation_file_name(Rotation rotation);
// Deg90 and Deg270 exchange width and height.
inline bool swaps_axes(Rotation rotation) {
    return rotation == Rotation::Deg90 || rotation == Rotation::Deg270;
}

struct DisplayGeometry {
    PixelSize native_pixels;
    PhysicalMeasurement physical = DimensionsMm{};
    std::optional<AspectRatio> aspect_ratio;
    Rotation rotation = Rotation::Deg0;
    friend bool operator==(const DisplayGeometry&, const DisplayGeometry&) = default;
};

enum class SizingStrategy : std::uint8_t { MatchPhysicalSize = 0, RoundedScale = 1, IntegerScale = 2 };

std::string_view strategy_file_name(SizingStrategy strategy);

struct SizingRequest {
    DisplayGeometry reference;
    DisplayGeometry target;
    SizingStrategy strategy = SizingStrategy::MatchPhysicalSize;
    std::uint32_t alignment = 2;
    std::optional<std::uint32_t> preferred_refresh_millihz;
    friend bool operator==(const SizingRequest&, const SizingRequest&) = default;
};

struct SizingResult {
    std::optional<std::uint32_t> preferred_refresh_millihz;
    std::uint32_t virtual_width = 0;
    std::uint32_t virtual_height = 0;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    double scale_x = 0.0;
    double scale_y = 0.0;
    friend bool operator==(const SizingResult&, const SizingResult&) = default;
};

class GeometryError {
public:
    explicit GeometryError(std::string message) : message_(std::move(message)) {}
    // The display form: the message alone.
    const std::string& message() const { return message_; }
    // GeometryError("...")
    std::string debug() const;
    friend bool operator==(const GeometryError&, const GeometryError&) = default;

private:
    std::string message_;
};

std::ostream& operator<<(std::ostream& out, Rotation rotation);

// JSON forms. The writers build nodes for the enclosing document; the
// readers throw json::ReadError, which fails the whole document.
nlohmann::ordered_json to_json(const PixelSize& value);
nlohmann::ordered_json to_json(const AspectRatio& value);
nlohmann::ordered_json to_json(const PhysicalMeasurement& value);
nlohmann::ordered_json to_json(Rotation value);
nlohmann::ordered_json to_json(SizingStrategy value);
nlohmann::ordered_json to_json(const DisplayGeometry& value);
nlohmann::ordered_json to_json(const SizingRequest& value);
// A float member: the shortest form that reads back, null when not finite.
nlohmann::ordered_json float_json(double value);

PixelSize read_pixel_size(const json::Value& value);
AspectRatio read_aspect_ratio(const json::Value& value);
PhysicalMeasurement read_physical_measurement(const json::Value& value);
// In a stream screen {"deg90": {}} is accepted as well.
Rotation read_rotation(const json::Value& value, bool allow_empty_object = false);
SizingStrategy read_sizing_strategy(const json::Value& value);
DisplayGeometry read_display_geometry(const json::Value& value);
SizingRequest read_sizing_request(const json::Value& value);

}  // namespace orvo::config
