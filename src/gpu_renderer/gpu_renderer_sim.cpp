// The draw worker on the simulated machine: the output's frames are copied
// into a CPU source image and scaled by the shader's CPU form into the
// mirror window's present target.
#include <cstring>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/copy_mode.h"
#include "gpu_renderer/gpu_renderer.h"
#include "sim/frames/sim_desktop.h"
#include "sim/frames/sim_frames.h"

namespace orvo::gpu_renderer {
namespace {

namespace sf = orvo::sim::frames;

HResult fault(platform::FaultPlan& plan, const char* call) {
    auto code = plan.hit(call);
    return code ? *code : hr::kOk;
}

class SimFrameDevice final : public FrameDevice {
public:
    SimFrameDevice(std::shared_ptr<sf::SimOutput> output, std::uintptr_t window, std::uint32_t width,
                   std::uint32_t height)
        : output_(std::move(output)), duplication_(output_->duplicate()), window_(window), target_width_(width),
          target_height_(height) {
        changed_.reserve(256);
    }

    HResult acquire_next_frame(std::uint32_t timeout_ms, FrameInfo& info) override {
        if (HResult code = fault(output_->faults(), "AcquireNextFrame")) return code;
        if (!duplication_->acquire(std::chrono::milliseconds(timeout_ms), frame_)) return hr::kWaitTimeout;
        info.has_resource = true;
        info.metadata_size = frame_.metadata_size;
        return hr::kOk;
    }
    HResult open_frame_texture(bool& has_texture, FrameDesc& desc) override {
        has_texture = frame_.pixels != nullptr;
        if (has_texture) {
            desc.width = frame_.pixels->width;
            desc.height = frame_.pixels->height;
            desc.format = kFormatB8G8R8A8Unorm;
        }
        return hr::kOk;
    }
    HResult get_move_rects(MoveRect*, std::uint32_t, std::uint32_t& reported) override {
        reported = 0;
        return fault(output_->faults(), "GetFrameMoveRects");
    }
    HResult get_dirty_rects(Rect* buffer, std::uint32_t bytes, std::uint32_t& reported) override {
        if (HResult code = fault(output_->faults(), "GetFrameDirtyRects")) return code;
        std::size_t need = frame_.dirty.size() * sizeof(Rect);
        reported = static_cast<std::uint32_t>(need);
        if (need > bytes) return 0x887A0003u;  // DXGI_ERROR_MORE_DATA
        for (std::size_t i = 0; i < frame_.dirty.size(); ++i) {
            const auto& r = frame_.dirty[i];
            buffer[i] = Rect{r.left, r.top, r.right, r.bottom};
        }
        return hr::kOk;
    }
    void release_frame() override {}
    void release_frame_resources() override {}
    Result<void, DrawError> make_source_texture(const FrameDesc& desc) override {
        source_ = Image(desc.width, desc.height);
        has_source_ = true;
        whole_changed_ = true;
        return {};
    }
    bool has_source_texture() const override { return has_source_; }
    bool has_source_view() const override { return has_source_; }
    void copy_full() override {
        std::memcpy(source_.pixels.data(), frame_.pixels->bgra.data(),
                    std::min(source_.pixels.size(), frame_.pixels->bgra.size()));
        whole_changed_ = true;
    }
    void copy_region(const Rect& r) override {
        if (changed_.size() < 256) {
            changed_.push_back(Rect{r.left, r.top, r.right, r.bottom});
        } else {
            whole_changed_ = true;
        }
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            std::size_t at = (std::size_t(y) * source_.width + std::size_t(r.left)) * 4;
            std::memcpy(source_.pixels.data() + at, frame_.pixels->bgra.data() + at,
                        std::size_t(r.right - r.left) * 4);
        }
    }
    // The scaled draw happens when the picture is looked at (the present
    // target draws it with the same CPU scaler).
    void draw() override {}
    HResult present() override {
        if (HResult code = fault(output_->faults(), "Present")) return code;
        sf::desktop().present(window_, source_.pixels.data(), source_.width, source_.height, whole_changed_, changed_,
                              target_width_, target_height_, [](const sf::Pixels& source, sf::Pixels& target) {
                                  Image out(target.width, target.height);
                                  scale_image({source.bgra.data(), source.width, source.height,
                                               std::size_t{source.width} * 4},
                                              out);
                                  target.bgra = std::move(out.pixels);
                              });
        changed_.clear();
        whole_changed_ = false;
        return hr::kOk;
    }
    void unbind_source() override {}
    void release_all() override {
        source_ = Image();
        has_source_ = false;
    }

private:
    std::shared_ptr<sf::SimOutput> output_;
    std::unique_ptr<sf::SimDuplication> duplication_;  // this renderer's own, as DuplicateOutput gives
    std::uintptr_t window_;
    sf::AcquiredFrame frame_;
    Image source_;
    bool has_source_ = false;
    std::uint32_t target_width_;
    std::uint32_t target_height_;
    std::vector<Rect> changed_;  // source regions copied since the last present
    bool whole_changed_ = true;
};

}  // namespace

Result<void, std::string> run_gpu_renderer(const GpuRendererInputs& inputs,
                                           const GpuRendererOptions& options) {
    FrameReportState report;
    report.reporter = inputs.reporter;

    if (auto problem = check_gpu_inputs(inputs)) return fail(*problem);
    auto choice = choose_copy_mode(options.environment ? *options.environment : platform::default_environment());

    const Rect wanted{inputs.source.left, inputs.source.top, inputs.source.right, inputs.source.bottom};
    auto output = sf::outputs().find(wanted);
    if (!output) return fail(no_output_text(inputs.source));
    if (HResult code = fault(output->faults(), "DuplicateOutput")) {
        return fail(draw_error_from_hresult(code).text());
    }
    SimFrameDevice device(output, inputs.window, inputs.target_width, inputs.target_height);
    static const std::atomic<bool> never{false};
    auto result = run_duplication_loop(device, inputs.stop ? *inputs.stop : never, choice.mode,
                                       choice.statistics, report, options.loop);
    if (!result) return fail(result.error().text());
    return {};
}

}  // namespace orvo::gpu_renderer
