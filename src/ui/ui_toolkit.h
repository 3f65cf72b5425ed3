// The toolkit set-up every program that shows the Quick Access UI does, in
// two halves around the creation of the application object.
#pragma once

#include <string>

#include "common/result.h"

namespace orvo::ui {

// Before the application object exists: the software renderer, the Basic
// style, and a check that a windowing platform can start (Qt aborts the
// process when its platform plugin cannot, instead of reporting it).
Result<void, std::string> prepare_ui_toolkit();

// After: the bundled Roboto becomes the application font, and the loop no
// longer ends when the last window is hidden or closed.
Result<void, std::string> finish_ui_toolkit();

// The family name of the bundled font.
inline constexpr const char* kUiFontFamily = "Roboto";

}  // namespace orvo::ui
