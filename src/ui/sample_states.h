// Root values the controller writes in a few everyday states, with its own
// labels and details: the tests and the scenes program start from them.
#pragma once

#include <utility>
#include <vector>

#include "ui/ui_value.h"

namespace orvo::ui {

using RootWrites = std::vector<std::pair<const char*, UiValue>>;

// One idle mirror group onto the second of two displays; the first display
// is its reference.
RootWrites idle_mirror_group();

// The target screen size page's values for a display that reports its
// size by EDID.
RootWrites edid_target_display();

// The streaming screen page's values for a stream-only group at 3840 ×
// 2160, 120 Hz, landscape.
RootWrites stream_only_screen();

}  // namespace orvo::ui
