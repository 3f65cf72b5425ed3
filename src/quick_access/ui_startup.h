// Loading the UI's state at start: the group drafts from the configuration
// and the display overrides, into the four shared cells, with the group
// strip filled.
#pragma once

#include <string>

#include "common/result.h"
#include "quick_access/group_drafts.h"
#include "quick_access/shared_state.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

struct LoadedUiState {
    UiState state;
    std::string overrides_path;  // display-overrides-v1.json
};

// Fails only when the overrides file's path cannot be found or the file
// cannot be read; an invalid file is shown on the target page instead.
Result<LoadedUiState, std::string> load_ui_state(QuickAccessWindow& window, const Storage& storage);

}  // namespace orvo::quick_access
