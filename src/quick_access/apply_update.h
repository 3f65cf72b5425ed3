// Applying the UI worker's updates on the UI thread: the one place where
// discoveries, the mapping session and the stream hosts reach the drafts,
// the display metadata, the root window and the tray.
#pragma once

#include "quick_access/shared_state.h"
#include "quick_access/ui_loop.h"
#include "quick_access/ui_messages.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

// 38 characters: braces at the ends, dashes at 9, 14, 19 and 24, hex digits.
bool is_braced_guid(std::string_view text);

void apply_ui_update(QuickAccessWindow& window, TrayMenu* tray, const UiState& state, UiTimers& timers,
                     UiUpdate update);

}  // namespace orvo::quick_access
