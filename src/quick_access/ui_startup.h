// Loading the UI's state at start: the group drafts from the configuration
// and the display overrides, into the four shared cells, with the group
// strip filled.
#pragma once

#include <string>

#include "quick_access/group_drafts.h"
#include "quick_access/shared_state.h"
#include "quick_access/ui_loop.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

struct LoadedUiState {
    UiState state;
    std::string overrides_path;  // display-overrides-v1.json
};

// An unusable configuration or an invalid overrides file opens the window
// with the defaults or no overrides, its reason shown once as a notice, kept
// as the last error and written to the log. An overrides file that cannot be
// read at all (a folder in its place) fails the start.
Result<LoadedUiState, std::string> load_ui_state(QuickAccessWindow& window, const Storage& storage,
                                                 UiTimers& timers);

}  // namespace orvo::quick_access
