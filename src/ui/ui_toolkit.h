// The toolkit set-up every program that shows the Quick Access UI does, in
// two halves around the creation of the application object.
#pragma once

#include <QString>
#include <future>
#include <memory>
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
// machine may lack.
Result<void, std::string> add_bundled_fonts();

// The second step on a thread of its own (on the UI thread in finish() on
// Windows). Reading the faces takes some milliseconds, and the UI thread is
// wanted meanwhile: the QML engine's loader thread waits on it at every
// module it loads.
class BundledFonts {
public:
    // What the thread found: the records font's stand-in, or an error.
    using Faces = Result<QString, std::string>;

    // A thread still adding the faces is waited for by its future; faces
    // left to finish() are then not read at all.
    ~BundledFonts() = default;
    BundledFonts(const BundledFonts&) = delete;
    BundledFonts& operator=(const BundledFonts&) = delete;

    // Waits for the faces, then puts the stand-ins in place, which only the
    // UI thread may do. Once; a second call fails.
    Result<void, std::string> finish();

private:
    friend std::unique_ptr<BundledFonts> start_adding_bundled_fonts();
    BundledFonts() = default;

    std::future<Faces> adding_;
};

// Starts the second step; what needs the faces waits for finish().
std::unique_ptr<BundledFonts> start_adding_bundled_fonts();

// The family name of the bundled font.
inline constexpr const char* kUiFontFamily = "Roboto";

}  // namespace orvo::ui
