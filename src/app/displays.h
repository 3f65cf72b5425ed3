// The active displays as the front ends show them: `orvo list` prints them
// and the Quick Access UI offers them as targets and references.
#pragma once

#include <vector>

#include "app/app_error.h"
#include "common/result.h"
#include "display/display.h"

namespace orvo::app {

using DisplayList = Result<std::vector<display::DisplayInfo>, Error>;

// The active displays in the order the system reports them, with their
// identity details (EDID size, stream-host id).
DisplayList list_displays();

}  // namespace orvo::app
