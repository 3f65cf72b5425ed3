// The draw worker on Windows: the output that shows the virtual display,
// a device on its adapter, its desktop duplication and the mirror window's
// pipeline, handed to the frame loop.
#include "gpu_renderer/copy_mode.h"
#include "gpu_renderer/d3d_pipeline_win32.h"
#include "gpu_renderer/gpu_renderer.h"
#include "platform/rect_win32.h"

namespace orvo::gpu_renderer {
namespace {

// Passes each call straight on to DXGI and returns its HRESULT unchanged, so that the frame loop
// can run on a real duplication or on another source behind the same interface.
class OutputDuplication final : public DuplicationSource {
public:
    // The pointer arrives with the reference that DuplicateOutput gave out. duplicate() keeps
    // nothing of it, so dup_ is the one that has to release it.
    explicit OutputDuplication(IDXGIOutputDuplication* d) : dup_(d) {}
    HRESULT acquire_next_frame(UINT timeout_ms, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override {
        return dup_->AcquireNextFrame(timeout_ms, info, resource);
    }
    HRESULT get_frame_move_rects(UINT size, DXGI_OUTDUPL_MOVE_RECT* buffer, UINT* required) override {
        return dup_->GetFrameMoveRects(size, buffer, required);
    }
    HRESULT get_frame_dirty_rects(UINT size, RECT* buffer, UINT* required) override {
        return dup_->GetFrameDirtyRects(size, buffer, required);
    }
    HRESULT release_frame() override { return dup_->ReleaseFrame(); }

private:
    Com<IDXGIOutputDuplication> dup_;
};

class OutputDuplicationFactory final : public DuplicationFactory {
public:
    // Fills out only when DXGI both succeeds and returns an object. A caller must therefore check
    // the HRESULT and the pointer, as run_gpu_renderer does.
    HRESULT duplicate(IDXGIOutput1* output, ID3D11Device* device, std::unique_ptr<DuplicationSource>& out) override {
        IDXGIOutputDuplication* dup = nullptr;
        HRESULT h = output->DuplicateOutput(device, &dup);
        if (FAILED(h)) return h;
        if (dup) out = std::make_unique<OutputDuplication>(dup);
        return h;
    }
};

// The two are kept together because desktop duplication needs a device created on the adapter that
// the output belongs to.
struct ChosenOutput {
    Com<IDXGIAdapter1> adapter;
    Com<IDXGIOutput1> output;
};

// Goes through the adapters and the outputs of each, and takes the first output whose desktop
// coordinates equal the source on all four edges; an overlap is not enough. Any DXGI failure on
// the way ends the search with that error.
Result<ChosenOutput, DrawError> find_output(const Rect& source) {
    Com<IDXGIFactory1> factory;
    HRESULT h = CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put()));
    if (auto failed = draw_failure(h)) return fail(*failed);
    if (!factory) return fail(draw_error_from_hresult(0));
    for (UINT a = 0;; ++a) {
        Com<IDXGIAdapter1> adapter;
        h = factory->EnumAdapters1(a, adapter.put());
        // Running out of adapters is the normal end of the search, so it is tested before
        // draw_failure and gets a text that names the rectangle. For outputs, further down, the
        // same code only moves on to the next adapter.
        if (h == DXGI_ERROR_NOT_FOUND) return fail(DrawError::failed(no_output_text(source)));
        if (auto failed = draw_failure(h)) return fail(*failed);
        for (UINT o = 0;; ++o) {
            Com<IDXGIOutput> output;
            h = adapter->EnumOutputs(o, output.put());
            if (h == DXGI_ERROR_NOT_FOUND) break;
            if (auto failed = draw_failure(h)) return fail(*failed);
            DXGI_OUTPUT_DESC desc{};
            if (auto failed = draw_failure(output->GetDesc(&desc))) return fail(*failed);
            if (platform::from_win32_rect(desc.DesktopCoordinates) != source) continue;
            ChosenOutput chosen;
            if (auto failed = draw_failure(output->QueryInterface(
                    __uuidof(IDXGIOutput1), reinterpret_cast<void**>(chosen.output.put()))))
                return fail(*failed);
            if (!chosen.output) return fail(draw_error_from_hresult(hr::kPointer));
            // Moving the loop's adapter out is fine here because the function returns at once.
            chosen.adapter = std::move(adapter);
            return chosen;
        }
    }
}

}  // namespace

// Each step needs the one before: the output gives the adapter, the adapter the device, and the
// device the duplication and the pipeline. The first failure returns its text, and the objects
// made so far are released on the way out. The inputs are checked before the copy mode is read, so
// bad inputs leave no copy mode record.
Result<void, std::string> run_gpu_renderer(const GpuRendererInputs& inputs, const GpuRendererOptions& options) {
    FrameReportState report;
    report.reporter = inputs.reporter;

    if (auto problem = check_gpu_inputs(inputs)) return fail(*problem);
    auto choice = choose_copy_mode(options.environment ? *options.environment : platform::default_environment());

    auto chosen = find_output(inputs.source);
    if (!chosen) return fail(chosen.error().text());

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    // With an explicit adapter, Direct3D demands the driver type UNKNOWN; any other type makes the
    // call fail.
    HRESULT h = D3D11CreateDevice(chosen->adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                  D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2, D3D11_SDK_VERSION, device.put(),
                                  nullptr, context.put());
    if (auto failed = draw_failure(h)) return fail(failed->text());
    if (!device) return fail(std::string(text::kNoDevice));
    if (!context) return fail(std::string(text::kNoContext));

    std::unique_ptr<DuplicationSource> duplication;
    OutputDuplicationFactory own;
    // A factory from the options takes the place of the DXGI one. The local one lives until the
    // function returns, so the reference stays valid.
    DuplicationFactory& factory = options.duplication ? *options.duplication : own;
    h = factory.duplicate(chosen->output.get(), device.get(), duplication);
    if (auto failed = draw_failure(h)) return fail(failed->text());
    if (!duplication) return fail(draw_error_from_hresult(0).text());  // success without an object

    // Device and context are moved into the pipeline here, so the duplication, which needs the
    // device, has to be created before this.
    auto pipeline = create_render_pipeline(inputs.source, reinterpret_cast<HWND>(inputs.window),
                                           inputs.target_width, inputs.target_height, chosen->adapter.get(),
                                           std::move(device), std::move(context));
    if (!pipeline) return fail(pipeline.error().text());

    // Takes the place of a missing stop flag and stays false, so the loop is then not stopped from
    // outside.
    static const std::atomic<bool> never{false};
    auto frame_device = make_d3d_frame_device(std::move(*pipeline), std::move(duplication));
    auto result = run_duplication_loop(*frame_device, inputs.stop ? *inputs.stop : never, choice.mode,
                                       choice.statistics, report, options.loop);
    // Releases the duplication and the pipeline on success and failure alike, before the result is
    // turned into text.
    frame_device.reset();
    if (!result) return fail(result.error().text());
    return {};
}

}  // namespace orvo::gpu_renderer
