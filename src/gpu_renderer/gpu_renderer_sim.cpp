// The draw worker on the simulated machine: the output's frames are copied
// into a CPU source image and scaled by the shader's CPU form into the
// mirror window's present target.
#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/copy_mode.h"
#include "gpu_renderer/gpu_renderer.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"
#include "sim/frames/sim_frames.h"

namespace orvo::gpu_renderer {
namespace {

namespace sf = orvo::sim::frames;

// The status the fault plan puts in place of `call`, if it injects one (a
// zero code injects nothing).
std::optional<Status> injected(sim::SimCall call) {
    const auto code = sim::core().hit(call);
    // A success code other than zero is returned too, so a plan can also replace a call with a
    // mere status.
    if (!code || *code == 0) return std::nullopt;
    return Status::from_hresult(*code);
}

// A frame device in plain memory: an acquire fills frame_, the copies bring source_ up to date
// from it, and present hands source_ to the simulated desktop. The copies also note what changed,
// so that present can say which parts are new.
class SimFrameDevice final : public FrameDevice {
public:
    SimFrameDevice(std::shared_ptr<sf::SimOutput> output, std::uintptr_t window, std::uint32_t width,
                   std::uint32_t height)
        : output_(std::move(output)), duplication_(output_->duplicate()), window_(window), target_width_(width),
          target_height_(height), present_delay_(sf::outputs().present_delay()) {
        // Matches the limit in copy_region, so adding a region does not have to allocate.
        changed_.reserve(256);
    }

    Status acquire_next_frame(std::uint32_t timeout_ms, FrameInfo& info) override {
        // Returns before frame_ and info are touched.
        if (auto status = injected("AcquireNextFrame")) return *status;
        if (!duplication_->acquire(std::chrono::milliseconds(timeout_ms), frame_))
            return Status::from_hresult(hr::kWaitTimeout);
        info.has_resource = true;
        info.metadata_size = frame_.metadata_size;
        return {};
    }
    Status open_frame_texture(bool& has_texture, FrameDesc& desc) override {
        // A frame without pixels leaves desc as it was; the caller has to look at has_texture
        // first.
        has_texture = frame_.pixels != nullptr;
        if (has_texture) {
            desc.width = frame_.pixels->width;
            desc.height = frame_.pixels->height;
            desc.format = kFormatB8G8R8A8Unorm;
        }
        return {};
    }
    Status get_move_rects(MoveRect*, std::uint32_t, std::uint32_t& reported) override {
        reported = 0;
        return injected("GetFrameMoveRects").value_or(Status());
    }
    Status get_dirty_rects(Rect* buffer, std::uint32_t bytes, std::uint32_t& reported) override {
        if (auto status = injected("GetFrameDirtyRects")) return *status;
        std::size_t need = frame_.dirty.size() * sizeof(Rect);
        // Written before the size check, so the caller can enlarge its buffer to this size after a
        // failure.
        reported = static_cast<std::uint32_t>(need);
        if (need > bytes) return Status::from_hresult(0x887A0003u);  // DXGI_ERROR_MORE_DATA
        std::copy(frame_.dirty.begin(), frame_.dirty.end(), buffer);
        return {};
    }
    void release_frame() override {}
    void release_frame_resources() override {}
    Result<void, DrawError> make_source_texture(const FrameDesc& desc) override {
        source_ = Image(desc.width, desc.height);
        has_source_ = true;
        // A list of regions cannot describe a replaced image, so the next present must treat all
        // of it as new.
        whole_changed_ = true;
        return {};
    }
    bool has_source_texture() const override { return has_source_; }
    bool has_source_view() const override { return has_source_; }
    void copy_full() override {
        // Limited to the smaller of the two buffers, so neither is overrun if their sizes differ.
        std::memcpy(source_.pixels.data(), frame_.pixels->bgra.data(),
                    std::min(source_.pixels.size(), frame_.pixels->bgra.size()));
        whole_changed_ = true;
    }
    void copy_region(const Rect& r) override {
        // From the 257th region since the last present on, the list stops growing and the whole
        // picture counts as changed. The pixels are copied in either case.
        if (changed_.size() < 256) {
            changed_.push_back(r);
        } else {
            whole_changed_ = true;
        }
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            // Rows follow each other without padding, 4 bytes a pixel: at width 144, x = 10 and y
            // = 2 start at (2 x 144 + 10) x 4 = 1192. The same offset serves both images, so they
            // must have equal widths and the rectangle must lie inside them.
            std::size_t at = (std::size_t(y) * source_.width + std::size_t(r.left)) * 4;
            std::memcpy(source_.pixels.data() + at, frame_.pixels->bgra.data() + at,
                        std::size_t(r.right - r.left) * 4);
        }
    }
    // The scaled draw happens when the picture is looked at (the present
    // target draws it with the same CPU scaler).
    void draw() override {}
    Status present() override {
        // An injected status stands for the call: an occluded present shows nothing.
        if (auto status = injected("Present")) return *status;
        // Sleeps in real time, not on the loop's clock.
        if (present_delay_.count() > 0) std::this_thread::sleep_for(present_delay_);
        sf::desktop().present(window_, source_.pixels.data(), source_.width, source_.height, whole_changed_, changed_,
                              target_width_, target_height_, [](const sf::Pixels& source, sf::Pixels& target) {
                                  // The function captures nothing and takes its sizes from its
                                  // arguments, so it does not depend on this device still existing
                                  // when it is called.
                                  Image out(target.width, target.height);
                                  scale_image({source.bgra.data(), source.width, source.height,
                                               std::size_t{source.width} * 4},
                                              out);
                                  target.bgra = std::move(out.pixels);
                              });
        // Reached only by a present that was carried out. After an injected status the notes stay,
        // so the changes of an occluded present are passed on with the next one.
        changed_.clear();
        whole_changed_ = false;
        return {};
    }
    void unbind_source() override {}
    void release_all() override {
        source_ = Image();
        has_source_ = false;
    }

private:
    // Must stay declared before duplication_: members are initialised in this order, and the
    // duplication is made by calling output_, the parameter having been moved from.
    std::shared_ptr<sf::SimOutput> output_;
    std::unique_ptr<sf::SimDuplication> duplication_;  // this renderer's own, as DuplicateOutput gives
    std::uintptr_t window_;
    sf::AcquiredFrame frame_;
    Image source_;
    bool has_source_ = false;
    std::uint32_t target_width_;
    std::uint32_t target_height_;
    std::chrono::milliseconds present_delay_;
    std::vector<Rect> changed_;  // source regions copied since the last present
    // Starts as true because nothing has been presented yet.
    bool whole_changed_ = true;
};

}  // namespace

Result<void, std::string> run_gpu_renderer(const GpuRendererInputs& inputs,
                                           const GpuRendererOptions& options) {
    FrameReportState report;
    report.reporter = inputs.reporter;

    // Comes before the output lookup, so an empty rectangle gets its own text and not the one for
    // a missing output.
    if (auto problem = check_gpu_inputs(inputs)) return fail(*problem);
    auto choice = choose_copy_mode(options.environment ? *options.environment : platform::default_environment());

    auto output = sf::outputs().find(inputs.source);
    if (!output) return fail(no_output_text(inputs.source));
    // Only a failing status ends the run here; an injected success code lets it go on.
    if (auto status = injected("DuplicateOutput"); status && !*status) {
        return fail(draw_error_from_hresult(status->code()).text());
    }
    SimFrameDevice device(output, inputs.window, inputs.target_width, inputs.target_height);
    // Stands in for a missing stop flag, since the loop takes a reference. Such a run can end only
    // through a failing call.
    static const std::atomic<bool> never{false};
    auto result = run_duplication_loop(device, inputs.stop ? *inputs.stop : never, choice.mode,
                                       choice.statistics, report, options.loop);
    // Callers get plain text, so the draw error is turned into its message here.
    if (!result) return fail(result.error().text());
    return {};
}

}  // namespace orvo::gpu_renderer
