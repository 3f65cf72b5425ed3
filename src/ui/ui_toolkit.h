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
// longer ends when the last window is hidden or closed. Both steps below,
// in order.
Result<void, std::string> finish_ui_toolkit();

// The first step: the application font, the hooks on accessibility, native
// windows and frames, and the loop's ending. A style that loads reads the
// application font, so this comes before any markup is read.
Result<void, std::string> install_ui_toolkit_hooks();
// The second: the bundled Roboto faces, and the stand-ins for faces a
// machine may lack. Reading the faces takes some milliseconds, which the
// reading of the window's markup may overlap.
Result<void, std::string> add_bundled_fonts();

// The family name of the bundled font.
inline constexpr const char* kUiFontFamily = "Roboto";

}  // namespace orvo::ui
