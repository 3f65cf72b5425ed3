/*
 * Runs the mirror: acquires a captured frame, brings a private texture up to date, gives the frame
 * back, then draws and presents from that texture. A first frame or a new size rebuilds the
 * texture and copies it whole; in Dirty mode later frames copy only what the planner asks for.
 * Every return goes through `finish`, which releases the device's resources, and errors while a
 * frame is held give it back first. Copy statistics last for one call, while the reporting state
 * belongs to the caller.
 */
#include "gpu_renderer/frame_loop.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "diagnostics/diagnostics.h"
#include "gpu_renderer/saturating.h"

namespace orvo::gpu_renderer {

std::uint32_t frames_per_second(std::uint32_t frames, std::chrono::nanoseconds elapsed) {
    // Rules out a division by zero and a clock that did not advance.
    if (elapsed.count() <= 0) return 0;
    // Uses the real elapsed time, not the nominal window: 5 frames in 2 s are 2.5, which rounds to
    // 3.
    double fps = static_cast<double>(frames) / (static_cast<double>(elapsed.count()) / 1e9);
    double rounded = std::round(fps);  // half away from zero
    if (!(rounded >= 0.0)) return 0;
    if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

std::string statistics_message(const CopyStatistics& stats, std::uint32_t frame_width,
                               std::uint32_t frame_height) {
    // Pixels a full copy of each frame would have cost, at the current frame size. With 4 frames
    // of 100x100 and 10,000 pixels copied, the result is 25.00%.
    std::uint64_t total = saturating_mul(saturating_mul(frame_width, stats.frames), frame_height);
    double percentage = total == 0 ? 0.0 : static_cast<double>(stats.copied) * 100.0 / static_cast<double>(total);
    return fmt::format("frames={} partial={} full_fallbacks={} rects={} copied={:.2f}%", stats.frames,
                       stats.partial, stats.full_fallbacks, stats.rects, percentage);
}

Result<void, DrawError> run_duplication_loop(FrameDevice& device, const std::atomic<bool>& stop,
                                             CopyMode copy_mode, bool statistics,
                                             FrameReportState& report, const LoopSettings& settings) {
    platform::Clock& clock = settings.clock ? *settings.clock : platform::default_clock();
    DirtyPlanner planner;
    CopyStatistics stats;
    auto stats_start = clock.now();
    bool initialized = false;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;

    auto finish = [&](Result<void, DrawError> result) {
        device.release_all();
        return result;
    };
    // An error while the frame is held: give the frame back first.
    auto fail_held = [&](DrawError error) {
        device.release_frame();
        return finish(fail(std::move(error)));
    };

    for (;;) {
        // Looked at once per round, so a stop request can wait for as long as the acquire timeout.
        if (stop.load()) return finish({});

        FrameInfo info;
        Status status = device.acquire_next_frame(settings.acquire_timeout_ms, info);
        // Has to come before the general check, since a timeout is a failure status too. No frame
        // is held here, so there is none to give back.
        if (status.code() == hr::kWaitTimeout) {
            device.release_frame_resources();
            continue;
        }
        if (!status) return finish(fail(draw_error_from_hresult(status.code())));
        if (!info.has_resource) return fail_held(DrawError::failed(text::kNoDesktopTexture));

        bool has_texture = false;
        FrameDesc desc;
        status = device.open_frame_texture(has_texture, desc);
        if (!status) return fail_held(draw_error_from_hresult(status.code()));
        if (!has_texture) return fail_held(draw_error_from_hresult(hr::kPointer));
        if (desc.format != kFormatB8G8R8A8Unorm) {
            return fail_held(DrawError::failed(text::kUnsupportedFormat(desc.format)));
        }

        // Also guards the planner: changed regions are enough only if the texture already holds
        // the previous image, which a newly made one does not.
        const bool reused = initialized && desc.width == source_width && desc.height == source_height;
        if (!reused) {
            auto made = device.make_source_texture(desc);
            if (!made) return fail_held(std::move(made).error());
            source_width = desc.width;
            source_height = desc.height;
        }
        if (!device.has_source_texture()) return fail_held(DrawError::failed(text::kSourceNotInitialized));

        const std::uint64_t frame_area = std::uint64_t{desc.width} * desc.height;
        bool full_copy = true;
        if (copy_mode == CopyMode::Dirty && reused) {
            auto outcome = planner.plan(desc.width, desc.height, info.metadata_size, device);
            // Nothing to copy still counts as a partial frame, and the unchanged image is drawn
            // and presented again.
            if (outcome.plan == DirtyPlanner::Plan::Nothing) {
                full_copy = false;
                stats.frames += 1;
                stats.partial += 1;
            } else if (outcome.plan == DirtyPlanner::Plan::Regions) {
                full_copy = false;
                for (const auto& rect : planner.copy_list()) device.copy_region(rect);
                stats.frames += 1;
                stats.partial += 1;
                stats.rects += planner.copy_list().size();
                stats.copied += outcome.area;
            }
        }
        // Reached in Full mode, for a new texture, and when the planner answers Full; all three
        // count as full_fallbacks.
        if (full_copy) {
            device.copy_full();
            stats.frames += 1;
            stats.full_fallbacks += 1;
            stats.copied += frame_area;
        }
        // From here on only the private copy is read, so the frame goes back before the draw and
        // the wait in present. Later errors therefore use `finish`, not `fail_held`.
        device.release_frame();

        if (!device.has_source_view()) return finish(fail(DrawError::failed(text::kViewNotInitialized)));
        device.draw();
        // DXGI_STATUS_OCCLUDED is a success: the window is hidden, not broken.
        status = device.present();
        if (!status) return finish(fail(draw_error_from_hresult(status.code())));

        if (report.first_frame_pending) {
            // Announced only after a successful present. A missing reporter or a false answer ends
            // the loop as a cancelled start.
            if (!report.reporter || !report.reporter->first_frame_presented()) {
                return finish(fail(DrawError::failed(text::kStartCancelled)));
            }
            report.first_frame_pending = false;
            // The frame-rate window opens at the first presented frame: the
            // set-up before it is no frame time, and the first rate comes a
            // whole window after the start has seen its first frame.
            report.frame_count = 0;
            report.window_start = clock.now();
        } else {
            // Stops at the maximum instead of wrapping to 0.
            if (report.frame_count != std::numeric_limits<std::uint32_t>::max()) report.frame_count += 1;
            auto now = clock.now();
            // Checked only after a presented frame, so a still desktop delays the report and
            // lowers the rate: 30 frames over 3 s give 10, even with a window of 1 s.
            if (now - report.window_start >= settings.frame_rate_window) {
                std::uint32_t fps = frames_per_second(report.frame_count, now - report.window_start);
                report.reporter->frame_rate(fps);
                report.frame_count = 0;
                // Reads the clock again, so time spent in the reporter is not charged to the next
                // window.
                report.window_start = clock.now();
            }
        }
        device.unbind_source();

        if (statistics && copy_mode == CopyMode::Dirty) {
            auto stats_now = clock.now();
            if (stats_now - stats_start >= settings.statistics_window) {
                diagnostics::log_event(diagnostics::LogLevel::info, diagnostics::module::renderer,
                                       "dirty-copy-stats", std::nullopt,
                                       statistics_message(stats, desc.width, desc.height));
                // Each message covers only its own window, as the counters start over with it.
                stats = CopyStatistics{};
                stats_start = stats_now;
            }
        }
        device.release_frame_resources();
        // Set only after a complete round, once the texture holds a full image for later frames to
        // build on.
        initialized = true;
    }
}

}  // namespace orvo::gpu_renderer
