// Root values the controller writes in a few everyday states, with its own
// labels and details: the tests and the scenes program start from them,
// writing them by name as the controller would.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "quick_access/window_view.h"
#include "ui/quick_access_root.h"

namespace orvo::ui {

using RootValue = quick_access::PropertyValue;
using RootWrites = std::vector<std::pair<const char*, RootValue>>;

// A controller write of the named root property (no callback fires); fails
// for an unknown name or a value of another type.
Result<void, std::string> write_root_value(QuickAccessRoot& root, std::string_view name, const RootValue& value);
Result<RootValue, std::string> read_root_value(const QuickAccessRoot& root, std::string_view name);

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
