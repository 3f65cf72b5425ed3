// The draw worker's shared vocabulary: how the captured image is copied, the
// error a draw ends with, and how a failed Direct3D/DXGI call maps onto it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/geometry.h"
#include "common/format_text.h"
#include "platform/os_error.h"

namespace orvo::gpu_renderer {

// The status of a Direct3D/DXGI call (Status::from_hresult): DXGI's success
// codes stay successes, WAIT_TIMEOUT is a failure the loop tells apart.
using platform::Status;

// The HRESULTs the draw worker tells apart.
namespace hr {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kNotImplemented = 0x80004001u;   // E_NOTIMPL
inline constexpr std::uint32_t kPointer = 0x80004003u;          // E_POINTER
inline constexpr std::uint32_t kFail = 0x80004005u;             // E_FAIL
inline constexpr std::uint32_t kInvalidArg = 0x80070057u;       // E_INVALIDARG
inline constexpr std::uint32_t kInvalidCall = 0x887A0001u;      // DXGI_ERROR_INVALID_CALL
inline constexpr std::uint32_t kNotFound = 0x887A0002u;         // DXGI_ERROR_NOT_FOUND
inline constexpr std::uint32_t kDeviceRemoved = 0x887A0005u;    // DXGI_ERROR_DEVICE_REMOVED
inline constexpr std::uint32_t kDeviceReset = 0x887A0007u;      // DXGI_ERROR_DEVICE_RESET
inline constexpr std::uint32_t kAccessLost = 0x887A0026u;       // DXGI_ERROR_ACCESS_LOST
inline constexpr std::uint32_t kWaitTimeout = 0x887A0027u;      // DXGI_ERROR_WAIT_TIMEOUT
inline constexpr std::uint32_t kOccluded = 0x087A0001u;         // DXGI_STATUS_OCCLUDED (not a failure)
}  // namespace hr

// Full: the whole captured image every frame. Dirty: changed regions only,
// when that is safe.
enum class CopyMode { Full, Dirty };

inline constexpr std::uint32_t kFormatB8G8R8A8Unorm = 87;  // DXGI_FORMAT_B8G8R8A8_UNORM

class DrawError {
public:
    enum class Kind { DeviceLost, DuplicationAccessLost, Failed };

    DrawError() = default;

    static DrawError device_lost() { return DrawError(Kind::DeviceLost, {}); }
    static DrawError access_lost() { return DrawError(Kind::DuplicationAccessLost, {}); }
    static DrawError failed(std::string text) { return DrawError(Kind::Failed, std::move(text)); }

    Kind kind() const { return kind_; }
    std::string text() const;

private:
    DrawError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_ = Kind::Failed;
    std::string text_;
};

// DEVICE_REMOVED/RESET give DeviceLost, ACCESS_LOST gives
// DuplicationAccessLost, anything else "DXGI/D3D11 call failed: HRESULT(0x...)".
DrawError draw_error_from_hresult(std::uint32_t code);

namespace text {
inline constexpr const char* kDeviceLost = "D3D11 render device was lost";
inline constexpr const char* kAccessLost = "desktop duplication access was lost";
inline constexpr const char* kNoDesktopTexture = "Desktop Duplication returned no texture";
inline constexpr FormatText<std::uint32_t> kUnsupportedFormat = "unsupported Desktop Duplication texture format {}";
inline constexpr const char* kNoTexture = "D3D11 returned no texture";
inline constexpr const char* kNoSrv = "D3D11 returned no SRV";
inline constexpr const char* kSourceNotInitialized = "source texture was not initialized";
inline constexpr const char* kViewNotInitialized = "source texture view was not initialized";
inline constexpr const char* kStartCancelled = "mapping start was cancelled";
inline constexpr const char* kNullWindow = "GPU renderer target HWND is null";
inline constexpr const char* kZeroTarget = "GPU renderer target dimensions must be non-zero";
inline constexpr const char* kEmptySource = "GPU renderer source rectangle is empty";
inline constexpr FormatText<std::int32_t, std::int32_t, std::int32_t, std::int32_t> kNoOutput = "no DXGI output matches source rectangle ({}, {})-({}, {})";
inline constexpr const char* kNoDevice = "D3D11 returned no device";
inline constexpr const char* kNoContext = "D3D11 returned no immediate context";
inline constexpr const char* kNoRtv = "D3D11 returned no RTV";
inline constexpr const char* kNoVertexShader = "D3D11 returned no vertex shader";
inline constexpr const char* kNoPixelShader = "D3D11 returned no pixel shader";
inline constexpr const char* kNoSampler = "D3D11 returned no sampler";
inline constexpr const char* kNoConstantBuffer = "D3D11 returned no constant buffer";
inline constexpr const char* kNoBytecode = "D3DCompile returned no bytecode";
inline constexpr FormatText<std::string_view> kCompileFailed = "D3D shader compilation failed: {}";
}  // namespace text

}  // namespace orvo::gpu_renderer
