// The one conversion between the Win32 RECT and the geometry type set: the
// same four edges, right and bottom exclusive on both sides.
#pragma once

#include <windows.h>

#include "common/geometry.h"

namespace orvo::platform {

constexpr Rect from_win32_rect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
constexpr RECT to_win32_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace orvo::platform
