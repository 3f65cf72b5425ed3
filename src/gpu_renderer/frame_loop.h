// The draw worker's frame loop: take the next captured frame, bring the
// private source copy up to date (whole frame or changed regions), release
// the frame, draw the copy scaled into the mirror window and present it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/result.h"
#include "gpu_renderer/dirty_planner.h"
#include "gpu_renderer/draw_error.h"
#include "platform/clock.h"

namespace orvo::gpu_renderer {

struct FrameInfo {
    std::uint32_t metadata_size = 0;  // TotalMetadataBufferSize
    bool has_resource = false;        // a desktop resource came back
};

struct FrameDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = kFormatB8G8R8A8Unorm;
};

// The duplication and the drawing objects the loop drives: Direct3D 11 in
// the product, a CPU device on the simulated machine, fakes in tests. The
// loop owns the order and the decisions; an implementation only does the
// one call each method names.
class FrameDevice : public RegionSource {
public:
    // AcquireNextFrame; a failure with kWaitTimeout when nothing new came.
    virtual Status acquire_next_frame(std::uint32_t timeout_ms, FrameInfo& info) = 0;
    // The frame's texture interface and its description; has_texture false
    // when the query succeeded without an interface.
    virtual Status open_frame_texture(bool& has_texture, FrameDesc& desc) = 0;
    // ReleaseFrame; a failure is ignored.
    virtual void release_frame() = 0;
    // Drops this pass's frame texture and desktop resource.
    virtual void release_frame_resources() = 0;
    // A new source texture and view of the frame's size, replacing the old
    // ones, and the scale parameters rewritten for it.
    virtual Result<void, DrawError> make_source_texture(const FrameDesc& desc) = 0;
    virtual bool has_source_texture() const = 0;
    virtual bool has_source_view() const = 0;
    virtual void copy_full() = 0;
    virtual void copy_region(const Rect& rect) = 0;
    // Binds the pipeline and draws the covering triangle.
    virtual void draw() = 0;
    virtual Status present() = 0;
    // Unbinds the source view from the pixel stage.
    virtual void unbind_source() = 0;
    // Releases the buffers, the source copy, the duplication and the pipeline.
    virtual void release_all() = 0;
};

// Where the loop announces its first presented frame and its frame rates.
class FrameReporter {
public:
    virtual ~FrameReporter() = default;
    // False when nobody waits for the first frame any more.
    virtual bool first_frame_presented() = 0;
    virtual void frame_rate(std::uint32_t fps) = 0;
};

struct FrameReportState {
    std::uint32_t frame_count = 0;
    bool first_frame_pending = true;
    FrameReporter* reporter = nullptr;
    std::chrono::nanoseconds window_start{0};  // set at the first presented frame
};

// The loop's time limits; tests shorten them.
struct LoopSettings {
    std::uint32_t acquire_timeout_ms = 50;
    std::chrono::nanoseconds frame_rate_window = std::chrono::seconds(1);
    std::chrono::nanoseconds statistics_window = std::chrono::seconds(10);
    platform::Clock* clock = nullptr;  // nullptr: the system clock
};

// Runs until the stop flag is seen (success) or a call fails.
Result<void, DrawError> run_duplication_loop(FrameDevice& device, const std::atomic<bool>& stop,
                                             CopyMode copy_mode, bool statistics,
                                             FrameReportState& report, const LoopSettings& settings);

// Frames per second over `elapsed`, rounded half away from zero and clamped
// to 32 bits.
std::uint32_t frames_per_second(std::uint32_t frames, std::chrono::nanoseconds elapsed);

// "frames={} partial={} full_fallbacks={} rects={} copied={:.2f}%".
struct CopyStatistics {
    std::uint64_t frames = 0;
    std::uint64_t full_fallbacks = 0;
    std::uint64_t partial = 0;
    std::uint64_t rects = 0;
    std::uint64_t copied = 0;
};
std::string statistics_message(const CopyStatistics& stats, std::uint32_t frame_width,
                               std::uint32_t frame_height);

}  // namespace orvo::gpu_renderer
