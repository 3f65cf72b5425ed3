// Direct3D 11 side of the draw worker (Windows build only): the drawing
// pipeline for the mirror window, the shader compiler, the scaled draw and
// the duplication seam the frame loop reads from.
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/com_win32.h"
#include "gpu_renderer/draw_error.h"
#include "gpu_renderer/frame_loop.h"
#include "gpu_renderer/gpu_renderer.h"

namespace orvo::gpu_renderer {

using platform::Com;

// The draw's error for a failed Direct3D or DXGI call, nothing on success:
//     if (auto failed = draw_failure(device->CreateBuffer(...))) return fail(*failed);
inline std::optional<DrawError> draw_failure(HRESULT h) {
    if (const Status status = platform::check(h); !status) return draw_error_from_hresult(status.code());
    return std::nullopt;
}

// What create_render_pipeline builds and the frame loop owns.
struct RenderPipeline {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Com<IDXGISwapChain1> swap_chain;
    Com<ID3D11RenderTargetView> render_target;
    Com<ID3D11VertexShader> vertex_shader;
    Com<ID3D11PixelShader> pixel_shader;
    Com<ID3D11SamplerState> sampler;
    Com<ID3D11Buffer> constants;
    Rect source;
    HWND window = nullptr;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
};

// The scaling shaders, sampler and constant buffer: everything of the
// pipeline that does not depend on the window.
struct ScalingObjects {
    Com<ID3D11VertexShader> vertex_shader;
    Com<ID3D11PixelShader> pixel_shader;
    Com<ID3D11SamplerState> sampler;
    Com<ID3D11Buffer> constants;
};

Result<std::vector<std::uint8_t>, DrawError> compile_shader_text(std::string_view source, const char* entry,
                                                                 const char* profile);
// The shipped shader, for "vertex_main"/"vs_5_0" and "pixel_main"/"ps_5_0".
Result<std::vector<std::uint8_t>, DrawError> compile_scaling_shaders(const char* entry, const char* profile);

Result<ScalingObjects, DrawError> create_scaling_objects(ID3D11Device* device);

// Takes over the device and the context in every case.
Result<RenderPipeline, DrawError> create_render_pipeline(const Rect& source, HWND window,
                                                         std::uint32_t width, std::uint32_t height,
                                                         IDXGIAdapter1* adapter, Com<ID3D11Device> device,
                                                         Com<ID3D11DeviceContext> context);

// Writes ScaleParameters for a source of the given size.
void write_scale_parameters(ID3D11DeviceContext* context, ID3D11Buffer* constants, std::uint32_t source_width,
                            std::uint32_t source_height, std::uint32_t target_width, std::uint32_t target_height);

// The draw of one frame: binds the pipeline and draws the covering
// triangle from `source` into `target` (no clear: it covers every pixel).
void draw_scaled(ID3D11DeviceContext* context, ID3D11RenderTargetView* target, ID3D11VertexShader* vertex_shader,
                 ID3D11PixelShader* pixel_shader, ID3D11SamplerState* sampler, ID3D11Buffer* constants,
                 ID3D11ShaderResourceView* source, std::uint32_t width, std::uint32_t height);
inline void draw_scaled(ID3D11DeviceContext* context, ID3D11RenderTargetView* target, const ScalingObjects& objects,
                        ID3D11ShaderResourceView* source, std::uint32_t width, std::uint32_t height) {
    draw_scaled(context, target, objects.vertex_shader.get(), objects.pixel_shader.get(), objects.sampler.get(),
                objects.constants.get(), source, width, height);
}

// The duplication as the frame loop sees it: IDXGIOutputDuplication in the
// product, textures of a test's own under Wine (where DuplicateOutput is
// not implemented).
class DuplicationSource {
public:
    virtual ~DuplicationSource() = default;
    virtual HRESULT acquire_next_frame(UINT timeout_ms, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) = 0;
    virtual HRESULT get_frame_move_rects(UINT size, DXGI_OUTDUPL_MOVE_RECT* buffer, UINT* required) = 0;
    virtual HRESULT get_frame_dirty_rects(UINT size, RECT* buffer, UINT* required) = 0;
    virtual HRESULT release_frame() = 0;
};

class DuplicationFactory {
public:
    virtual ~DuplicationFactory() = default;
    virtual HRESULT duplicate(IDXGIOutput1* output, ID3D11Device* device, std::unique_ptr<DuplicationSource>& out) = 0;
};

// The frame loop's device over a pipeline and a duplication.
std::unique_ptr<FrameDevice> make_d3d_frame_device(RenderPipeline pipeline,
                                                   std::unique_ptr<DuplicationSource> duplication);

}  // namespace orvo::gpu_renderer
