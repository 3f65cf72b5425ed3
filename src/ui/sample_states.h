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

}  // namespace orvo::ui
