// ORVO_RENDER_COPY_MODE: how the draw worker copies the captured image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "gpu_renderer/draw_error.h"
#include "platform/fs.h"

namespace orvo::gpu_renderer {

inline constexpr const char* kCopyModeVariable = "ORVO_RENDER_COPY_MODE";

// Unset: Dirty. Otherwise the value trimmed of white space and with A-Z
// lowered: "full" or nothing left gives Full, "dirty" gives Dirty. Anything
// else is an error holding the value as it was set (quoted and escaped when
// it is not valid UTF-8).
Result<CopyMode, std::string> read_copy_mode(const std::optional<std::string>& value);

struct CopyModeChoice {
    CopyMode mode = CopyMode::Dirty;
    bool statistics = false;  // only when the variable says "dirty" itself
};

// Reads the variable, decides the mode and writes the "copy-mode" record
// that belongs to the value (none when unset, "full" or empty).
CopyModeChoice choose_copy_mode(platform::Environment& environment);

}  // namespace orvo::gpu_renderer
