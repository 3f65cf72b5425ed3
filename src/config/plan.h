// Virtual modes and mapping plans: what a mapping session is asked to run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "config/geometry.h"
#include "config/mapping_error.h"

namespace orvo::config {

inline constexpr std::uint32_t kMaxVirtualDimension = 16384;
inline constexpr std::uint32_t kMaxVirtualRefreshHz = 1000;
inline constexpr std::size_t kMaxMappingGroups = 8;
inline constexpr std::uint32_t kMaxGroupId = 7;

struct VirtualMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_numerator = 0;
    std::uint32_t refresh_denominator = 0;
    friend bool operator==(const VirtualMode&, const VirtualMode&) = default;
};

// The mode of a group without a sizing request: 3840 x 2160 at 240 Hz.
inline constexpr VirtualMode kDefaultVirtualMode{3840, 2160, 240, 1};

struct MirrorRoute {
    std::string target;  // the physical display's id
    friend bool operator==(const MirrorRoute&, const MirrorRoute&) = default;
};

struct StreamOnlyRoute {
    friend bool operator==(const StreamOnlyRoute&, const StreamOnlyRoute&) = default;
};

using MappingRoute = std::variant<MirrorRoute, StreamOnlyRoute>;

struct MappingGroupRequest {
    std::uint32_t id = 0;
    VirtualMode mode;
    Rotation rotation = Rotation::Deg0;
    MappingRoute route;
    friend bool operator==(const MappingGroupRequest&, const MappingGroupRequest&) = default;
};

struct MappingPlan {
    std::vector<MappingGroupRequest> groups;
    friend bool operator==(const MappingPlan&, const MappingPlan&) = default;
};

// Reads a plan file's text (unknown keys skipped, no range checks); the
// error is the reader's text.
Result<MappingPlan, std::string> parse_mapping_plan(std::string_view text);

Result<void, mapping::MappingError> validate_mapping_plan(const MappingPlan& plan);
Result<MappingPlan, mapping::MappingError> validated_mapping_plan(MappingPlan plan);

Result<void, std::string> validate_virtual_mode(const VirtualMode& mode);
// 59940 mHz gives 2997/50; the mode is validated.
Result<VirtualMode, std::string> virtual_mode_from_millihz(std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::uint32_t millihz);

// "group 2 route=stream_only native=1920x1080@60/1 orientation=Deg90 topology_rotation=Deg0"
std::string describe_group_request(const MappingGroupRequest& group);

}  // namespace orvo::config
