// The virtual-mode size calculation: a pure function of a sizing request.
#pragma once

#include <cstdint>
#include <utility>

#include "common/result.h"
#include "config/geometry.h"

namespace orvo::config {

// The physical lengths the configuration accepts (a display's diagonal,
// width and height), in millimetres.
inline constexpr double kMinPhysicalMm = 10.0;
inline constexpr double kMaxPhysicalMm = 10000.0;
// A finite length within that range.
bool in_physical_mm_range(double mm);

struct UsedPhysicalSize {
    double width_mm = 0.0;
    double height_mm = 0.0;
};

struct VirtualDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of a virtual display that reproduces the reference's pixel
// density on the target, with the target's exact pixel ratio and both sides
// multiples of the alignment. The first failing check is reported.
Result<SizingResult, GeometryError> calculate_virtual_mode(const SizingRequest& request);

// The used (oriented) physical width and height of a display, in mm.
Result<UsedPhysicalSize, GeometryError> physical_size_mm(const DisplayGeometry& geometry);

// The smallest multiple of the target's reduced ratio at or above `wanted`
// whose sides are multiples of the alignment.
Result<VirtualDimensions, GeometryError> fit_virtual_dimensions(double wanted,
                                                                std::uint32_t target_width,
                                                                std::uint32_t target_height,
                                                                std::uint32_t alignment);

}  // namespace orvo::config
