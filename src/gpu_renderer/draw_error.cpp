/*
 * Sorts HRESULTs into the three kinds of draw error and supplies their messages; the two lost
 * kinds have fixed texts, and only Failed carries its own.
 */
#include "gpu_renderer/draw_error.h"

#include <fmt/format.h>

#include "platform/os_error.h"

#include "common/text.h"

namespace orvo::gpu_renderer {

std::string DrawError::text() const {
    switch (kind_) {
    case Kind::DeviceLost: return text::kDeviceLost;
    case Kind::DuplicationAccessLost: return text::kAccessLost;
    // Leaves the switch to return the text stored at creation.
    case Kind::Failed: break;
    }
    return text_;
}

DrawError draw_error_from_hresult(std::uint32_t code) {
    switch (code) {
    case hr::kDeviceRemoved:
    case hr::kDeviceReset: return DrawError::device_lost();
    case hr::kAccessLost: return DrawError::access_lost();
    default: return DrawError::failed(fmt::format("DXGI/D3D11 call failed: {}", platform::hresult_code_text(code)));
    }
}

}  // namespace orvo::gpu_renderer
