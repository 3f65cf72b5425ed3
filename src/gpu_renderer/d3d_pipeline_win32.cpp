/*
 * Builds the Direct3D 11 objects that scale a captured image into a window, and joins them with a
 * desktop duplication to form the device the frame loop drives. Setup runs from swap chain to back
 * buffer view to compiled shaders, sampler and constant buffer, and stops at the first failure
 * with a DrawError. Per frame, pixels go from the acquired texture into a private copy, and the
 * draw samples that copy into the back buffer. The acquired frame can therefore be given back
 * before anything is drawn.
 */
#include "gpu_renderer/d3d_pipeline_win32.h"

#include <d3dcompiler.h>
#include <fmt/format.h>

#include <cstring>

#include "common/text.h"
#include "gpu_renderer/scaling_shader.h"
#include "platform/os_error.h"

namespace orvo::gpu_renderer {
namespace {

// Strips trailing NULs first, because the whitespace pass does not count NUL as space: with a
// terminator still in place, the newline before it would survive. Text of whitespace alone ends
// with b == e and gives an empty string.
std::string trim(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0;
    while (b < s.size() && is_space(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Compiles in memory with no macros and no include handler, so the source has to be
// self-contained. The compiler's messages are read only on failure; warnings from a successful
// compile are dropped.
Result<std::vector<std::uint8_t>, DrawError> compile_shader_text(std::string_view source, const char* entry,
                                                                 const char* profile) {
    Com<ID3DBlob> code;
    Com<ID3DBlob> errors;
    HRESULT h = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, profile, 0, 0, code.put(),
                           errors.put());
    if (FAILED(h)) {
        std::string message;
        if (errors) {
            message = trim(sanitize_utf8(std::string_view(static_cast<const char*>(errors->GetBufferPointer()),
                                                          errors->GetBufferSize())));
        }
        // The compiler may fail without leaving any text, and then the HRESULT's own text stands
        // in, so the error still says something.
        if (message.empty()) message = platform::check(h).text();
        return fail(DrawError::failed(text::kCompileFailed(message)));
    }
    if (!code) return fail(DrawError::failed(text::kNoBytecode));
    const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    // Copies the bytecode out, since the blob's memory goes away with `code` on return.
    return std::vector<std::uint8_t>(bytes, bytes + code->GetBufferSize());
}

Result<std::vector<std::uint8_t>, DrawError> compile_scaling_shaders(const char* entry, const char* profile) {
    return compile_shader_text(scaling_shader_source(), entry, profile);
}

// Both shaders are compiled before the device is asked for anything, so a compile error surfaces
// before any object exists.
Result<ScalingObjects, DrawError> create_scaling_objects(ID3D11Device* device) {
    ScalingObjects out;
    auto vs = compile_scaling_shaders(kVertexEntry, kVertexProfile);
    if (!vs) return fail(std::move(vs).error());
    auto ps = compile_scaling_shaders(kPixelEntry, kPixelProfile);
    if (!ps) return fail(std::move(ps).error());
    if (auto failed = draw_failure(
            device->CreateVertexShader(vs->data(), vs->size(), nullptr, out.vertex_shader.put())))
        return fail(*failed);
    if (auto failed = draw_failure(
            device->CreatePixelShader(ps->data(), ps->size(), nullptr, out.pixel_shader.put())))
        return fail(*failed);

    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    // Clamping keeps the linear filter from blending in pixels of the opposite edge when it
    // samples at the border of the image.
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MipLODBias = 0;
    sampler.MaxAnisotropy = 0;
    sampler.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(0);
    sampler.MinLOD = 0;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    if (auto failed = draw_failure(device->CreateSamplerState(&sampler, out.sampler.put())))
        return fail(*failed);

    D3D11_BUFFER_DESC buffer{};
    // Room for the four floats of write_scale_parameters (4 * 4 = 16 bytes); Direct3D 11 also
    // wants constant buffer sizes in multiples of 16. Default usage is what lets UpdateSubresource
    // write to it.
    buffer.ByteWidth = 16;
    buffer.Usage = D3D11_USAGE_DEFAULT;
    buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    if (auto failed = draw_failure(device->CreateBuffer(&buffer, nullptr, out.constants.put())))
        return fail(*failed);

    // A success code alone is not taken as proof of an object: each pointer is tested too, so
    // callers can use all four without a null check.
    if (!out.vertex_shader) return fail(DrawError::failed(text::kNoVertexShader));
    if (!out.pixel_shader) return fail(DrawError::failed(text::kNoPixelShader));
    if (!out.sampler) return fail(DrawError::failed(text::kNoSampler));
    if (!out.constants) return fail(DrawError::failed(text::kNoConstantBuffer));
    return out;
}

Result<RenderPipeline, DrawError> create_render_pipeline(const Rect& source, HWND window, std::uint32_t width,
                                                         std::uint32_t height, IDXGIAdapter1* adapter,
                                                         Com<ID3D11Device> device, Com<ID3D11DeviceContext> context) {
    RenderPipeline p;
    p.device = std::move(device);
    p.context = std::move(context);
    p.source = source;
    p.window = window;
    p.target_width = width;
    p.target_height = height;

    // The swap chain has to come from the factory the device's adapter belongs to, so the factory
    // is fetched through the adapter. `adapter` must therefore be the one `device` was created on.
    Com<IDXGIFactory2> factory;
    if (auto failed = draw_failure(
            adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(factory.put()))))
        return fail(*failed);
    // Success without an object: code 0 matches neither of the lost-device or lost-access codes,
    // so the result is a plain Failed error.
    if (!factory) return fail(draw_error_from_hresult(0));

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    // The flip model chosen below does not allow multisampled buffers, so the count stays at 1.
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Two is the smallest buffer count the flip model accepts.
    desc.BufferCount = 2;
    // If the window's client area differs from width x height, DXGI stretches the finished image
    // to fit; the buffers themselves are not resized.
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    desc.Flags = 0;
    if (auto failed = draw_failure(factory->CreateSwapChainForHwnd(p.device.get(), window, &desc, nullptr,
                                                            nullptr, p.swap_chain.put())))
        return fail(*failed);
    if (!p.swap_chain) return fail(draw_error_from_hresult(0));
    // Stops DXGI from switching the window to full screen on Alt+Enter. The call goes to the same
    // factory that made the swap chain, as the association belongs to it.
    if (auto failed = draw_failure(factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER)))
        return fail(*failed);

    {
        // The block limits the direct reference to the back buffer; the render target view keeps
        // the buffer alive afterwards. Buffer 0 is the one to write in Direct3D 11 flip chains, so
        // this single view serves each frame.
        Com<ID3D11Texture2D> buffer;
        if (auto failed = draw_failure(p.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                        reinterpret_cast<void**>(buffer.put()))))
            return fail(*failed);
        if (!buffer) return fail(draw_error_from_hresult(0));
        if (auto failed = draw_failure(
                p.device->CreateRenderTargetView(buffer.get(), nullptr, p.render_target.put())))
            return fail(*failed);
    }
    if (!p.render_target) return fail(DrawError::failed(text::kNoRtv));

    auto objects = create_scaling_objects(p.device.get());
    if (!objects) return fail(std::move(objects).error());
    p.vertex_shader = std::move(objects->vertex_shader);
    p.pixel_shader = std::move(objects->pixel_shader);
    p.sampler = std::move(objects->sampler);
    p.constants = std::move(objects->constants);
    return p;
}

void write_scale_parameters(ID3D11DeviceContext* context, ID3D11Buffer* constants, std::uint32_t source_width,
                            std::uint32_t source_height, std::uint32_t target_width, std::uint32_t target_height) {
    // The order is source size, then target size: a 2560x1440 capture in a 1280x720 window gives
    // {2560, 1440, 1280, 720}. UpdateSubresource takes its copy during the call, so a local array
    // is enough.
    const float values[4] = {static_cast<float>(source_width), static_cast<float>(source_height),
                             static_cast<float>(target_width), static_cast<float>(target_height)};
    context->UpdateSubresource(constants, 0, nullptr, values, 0, 0);
}

void draw_scaled(ID3D11DeviceContext* context, ID3D11RenderTargetView* target, ID3D11VertexShader* vertex_shader,
                 ID3D11PixelShader* pixel_shader, ID3D11SamplerState* sampler, ID3D11Buffer* constants,
                 ID3D11ShaderResourceView* source, std::uint32_t width, std::uint32_t height) {
    // Bound again for each draw, because presenting a flip-model swap chain unbinds the back
    // buffer from the context.
    context->OMSetRenderTargets(1, &target, nullptr);
    D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex_shader, nullptr, 0);
    context->PSSetShader(pixel_shader, nullptr, 0);
    context->PSSetSamplers(0, 1, &sampler);
    context->PSSetConstantBuffers(0, 1, &constants);
    context->PSSetShaderResources(0, 1, &source);
    // No vertex buffer or input layout is set here, so the vertex shader has to produce the three
    // corners by itself.
    context->Draw(3, 0);
}

namespace {

// Keeps two sets of references with different lifetimes. `resource_` and `frame_` belong to the
// frame now acquired and are dropped for each frame, while `source_` and `view_` are the private
// copy and stay until the frame size changes or everything is released.
class D3DFrameDevice final : public FrameDevice {
public:
    D3DFrameDevice(RenderPipeline pipeline, std::unique_ptr<DuplicationSource> duplication)
        : p_(std::move(pipeline)), dup_(std::move(duplication)) {}
    ~D3DFrameDevice() override { release_all(); }

    Status acquire_next_frame(std::uint32_t timeout_ms, FrameInfo& info) override {
        DXGI_OUTDUPL_FRAME_INFO frame{};
        HRESULT h = dup_->acquire_next_frame(timeout_ms, &frame, resource_.put());
        // Filled in on failure as well, so the caller has to look at the status before it trusts
        // `info`.
        info.has_resource = static_cast<bool>(resource_);
        info.metadata_size = frame.TotalMetadataBufferSize;
        return platform::check(h);
    }
    // Needs a non-null `resource_`, which the loop checks through has_resource. The description is
    // also kept in `frame_desc_`, because make_source_texture builds from it.
    Status open_frame_texture(bool& has_texture, FrameDesc& desc) override {
        HRESULT h = resource_->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(frame_.put()));
        if (FAILED(h)) return platform::check(h);
        has_texture = static_cast<bool>(frame_);
        if (has_texture) {
            frame_->GetDesc(&frame_desc_);
            desc.width = frame_desc_.Width;
            desc.height = frame_desc_.Height;
            desc.format = static_cast<std::uint32_t>(frame_desc_.Format);
        }
        return platform::check(h);
    }
    Status get_move_rects(MoveRect* buffer, std::uint32_t bytes, std::uint32_t& reported) override {
        UINT required = 0;
        // The cast relies on MoveRect having the layout of DXGI_OUTDUPL_MOVE_RECT: a source point
        // followed by a destination rectangle, 24 bytes. `reported` is set even when the call
        // fails.
        HRESULT h = dup_->get_frame_move_rects(bytes, reinterpret_cast<DXGI_OUTDUPL_MOVE_RECT*>(buffer), &required);
        reported = required;
        return platform::check(h);
    }
    Status get_dirty_rects(Rect* buffer, std::uint32_t bytes, std::uint32_t& reported) override {
        UINT required = 0;
        HRESULT h = dup_->get_frame_dirty_rects(bytes, reinterpret_cast<RECT*>(buffer), &required);
        reported = required;
        return platform::check(h);
    }
    // The result is dropped, as the interface gives the loop no way to receive it.
    void release_frame() override { (void)dup_->release_frame(); }
    void release_frame_resources() override {
        frame_.reset();
        resource_.reset();
    }
    // Ignores its argument and uses the full description saved by open_frame_texture, so that call
    // has to come first for the same frame.
    Result<void, DrawError> make_source_texture(const FrameDesc&) override {
        // Starting from the frame's own description keeps size, format, mip levels and sample
        // count equal, which CopyResource requires.
        D3D11_TEXTURE2D_DESC desc = frame_desc_;
        // Only the use differs from the frame: a texture the GPU copies into and the pixel shader
        // reads, with no CPU access and none of the frame's sharing flags.
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        desc.CPUAccessFlags = 0;
        desc.MiscFlags = 0;
        Com<ID3D11Texture2D> texture;
        if (auto failed = draw_failure(p_.device->CreateTexture2D(&desc, nullptr, texture.put())))
            return fail(*failed);
        if (!texture) return fail(DrawError::failed(text::kNoTexture));
        Com<ID3D11ShaderResourceView> view;
        if (auto failed =
                draw_failure(p_.device->CreateShaderResourceView(texture.get(), nullptr, view.put())))
            return fail(*failed);
        if (!view) return fail(DrawError::failed(text::kNoSrv));
        // Stored only once both objects exist, so a failure above leaves the former texture and
        // view as a matching pair.
        source_ = std::move(texture);
        view_ = std::move(view);
        // The parameters depend only on the two sizes, and the target size is fixed, so writing
        // them with each new texture is enough.
        write_scale_parameters(p_.context.get(), p_.constants.get(), desc.Width, desc.Height, p_.target_width,
                               p_.target_height);
        return {};
    }
    bool has_source_texture() const override { return static_cast<bool>(source_); }
    bool has_source_view() const override { return static_cast<bool>(view_); }
    void copy_full() override { p_.context->CopyResource(source_.get(), frame_.get()); }
    // Copies to the same coordinates it reads from. The edges must not be negative, since the
    // casts would turn them into huge values; DirtyPlanner rejects such rectangles.
    void copy_region(const Rect& r) override {
        // The depth range 0 to 1 is needed even for a 2D texture: a box with front equal to back
        // is empty and copies nothing.
        D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                      static_cast<UINT>(r.bottom), 1};
        p_.context->CopySubresourceRegion(source_.get(), 0, static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0,
                                          frame_.get(), 0, &box);
    }
    void draw() override {
        draw_scaled(p_.context.get(), p_.render_target.get(), p_.vertex_shader.get(), p_.pixel_shader.get(),
                    p_.sampler.get(), p_.constants.get(), view_.get(), p_.target_width, p_.target_height);
    }
    // Sync interval 1 ties presentation to the vertical blank, which also keeps the loop from
    // running faster than the display.
    Status present() override { return platform::check(p_.swap_chain->Present(1, 0)); }
    void unbind_source() override {
        // The context holds a reference to what is bound, so a null view has to replace it before
        // the slot lets go.
        ID3D11ShaderResourceView* none = nullptr;
        p_.context->PSSetShaderResources(0, 1, &none);
    }
    // Can run twice: the loop calls it on its way out and the destructor calls it again. By then
    // the context is null and the resets find nothing to do.
    void release_all() override {
        frame_.reset();
        resource_.reset();
        view_.reset();
        source_.reset();
        if (p_.context) {
            // Drops the context's own references to the bound view, target and shaders, which
            // would otherwise outlive the resets above.
            p_.context->ClearState();
            p_.context->Flush();
        }
        dup_.reset();
        p_ = RenderPipeline{};
    }

private:
    RenderPipeline p_;
    std::unique_ptr<DuplicationSource> dup_;
    Com<IDXGIResource> resource_;
    Com<ID3D11Texture2D> frame_;
    D3D11_TEXTURE2D_DESC frame_desc_{};
    Com<ID3D11Texture2D> source_;
    Com<ID3D11ShaderResourceView> view_;
};

}  // namespace

std::unique_ptr<FrameDevice> make_d3d_frame_device(RenderPipeline pipeline,
                                                   std::unique_ptr<DuplicationSource> duplication) {
    return std::make_unique<D3DFrameDevice>(std::move(pipeline), std::move(duplication));
}

}  // namespace orvo::gpu_renderer
