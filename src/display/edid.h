// The physical image size an EDID holds: plain bytes in, a size out, with
// no system calls, so that the fuzz build can take it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvo::display {

// The EDID's physical image size in millimetres, when it has one.
struct EdidSize {
    double width_mm = 0;
    double height_mm = 0;
};
std::optional<EdidSize> edid_physical_size(std::span<const std::uint8_t> edid);

}  // namespace orvo::display
