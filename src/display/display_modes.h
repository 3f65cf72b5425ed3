// Display mode apply (one display into a virtual mode, dynamically) and the
// restore of the physical displays' saved positions, sizes and refresh rates
// (staged in the registry, then applied together).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "config/plan.h"
#include "display/display.h"

namespace orvo::display {

// The refresh rate rounded to the nearest whole hertz; nothing for a zero
// denominator.
std::optional<std::uint32_t> whole_hertz(std::uint32_t numerator, std::uint32_t denominator);

Result<void, DisplayError> apply_display_mode(const DisplayInfo& display, const config::VirtualMode& mode);
Result<void, DisplayError> apply_display_mode(DisplaySystem& system, const DisplayInfo& display,
                                              const config::VirtualMode& mode);

Result<void, DisplayError> restore_physical_topology(const std::vector<DisplayInfo>& saved);
Result<void, DisplayError> restore_physical_topology(DisplaySystem& system,
                                                     const std::vector<DisplayInfo>& saved);

}  // namespace orvo::display
