#include "gpu_renderer/draw_error.h"

#include <fmt/format.h>

#include "common/text.h"

namespace orvo::gpu_renderer {

std::string DrawError::text() const {
    switch (kind_) {
    case Kind::DeviceLost: return text::kDeviceLost;
    case Kind::DuplicationAccessLost: return text::kAccessLost;
    case Kind::Failed: break;
    }
    return text_;
}

std::string hresult_text(HResult code) { return fmt::format("HRESULT({})", hex32(code)); }

DrawError draw_error_from_hresult(HResult code) {
    switch (code) {
    case hr::kDeviceRemoved:
    case hr::kDeviceReset: return DrawError::device_lost();
    case hr::kAccessLost: return DrawError::access_lost();
    default: return DrawError::failed(fmt::format("DXGI/D3D11 call failed: {}", hresult_text(code)));
    }
}

}  // namespace orvo::gpu_renderer
