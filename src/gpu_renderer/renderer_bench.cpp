// The draw worker's per-frame costs on host: the dirty-region planner, heap
// allocations per frame after warm-up, bytes copied per frame, and the
// scaling pass of a 4K picture (the CPU form of the shader, with which the
// host's present target draws) at 1:1, 1.5:1 and 2:1.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/dirty_planner.h"
#include "gpu_renderer/frame_loop.h"

// Counting allocations: operator new is replaced by malloc plus a count,
// which GCC's new/delete pairing check cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts calls of the replaced operator new across the whole process, the benchmark library's own
// included. A figure is therefore the difference between two readings, not the value itself.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    // Relaxed order is enough, since the counter publishes no other data between threads.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvo::gpu_renderer {
namespace {

// Feeds the planner a fixed list of dirty rectangles and no moves, so the planning can be timed
// without a real frame source.
struct Regions final : RegionSource {
    std::vector<Rect> dirty;
    Status get_move_rects(MoveRect*, std::uint32_t, std::uint32_t& reported) override {
        reported = 0;
        return {};
    }
    Status get_dirty_rects(Rect* buf, std::uint32_t bytes, std::uint32_t& reported) override {
        // The needed size is reported before the capacity check, so a caller whose buffer is too
        // small still learns how many bytes to provide. Nothing is copied in that case.
        reported = static_cast<std::uint32_t>(dirty.size() * sizeof(Rect));
        if (reported > bytes) return Status::from_hresult(hr::kInvalidCall);
        std::copy(dirty.begin(), dirty.end(), buf);
        return {};
    }
};

// Lays n separate 40 x 30 rectangles on a grid of 32 columns with a pitch of 100, so none touch or
// overlap. Tile 33 falls in column 1 of row 1 and becomes {100, 100, 140, 130}.
std::vector<Rect> tiles(int n) {
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) {
        int x = (i % 32) * 100, y = (i / 32) * 100;
        out.push_back({x, y, x + 40, y + 30});
    }
    return out;
}

// A clock in the corner of a 3840 x 2160 desktop: 4 digits of 7 segments
// drawn as 3 strips each, a colon, and the seconds' anti-aliased edges.
std::vector<Rect> clock_pattern() {
    std::vector<Rect> out;
    for (int digit = 0; digit < 4; ++digit) {
        for (int segment = 0; segment < 7; ++segment) {
            for (int strip = 0; strip < 3; ++strip) {
                // Strips are 4 x 3 at a pitch of 5 across and 4 down, which leaves one pixel
                // between neighbours. Digits start 50 apart, so the last one ends at x = 3784,
                // still on the desktop.
                int x = 3600 + digit * 50 + segment * 5, y = 2100 + strip * 4;
                out.push_back({x, y, x + 4, y + 3});
            }
        }
    }
    for (int i = 0; i < 13; ++i) out.push_back({3590 + i * 2, 2140, 3591 + i * 2, 2150});  // 84 + 13 = 97
    return out;
}

// Times the planner alone on a 3840 x 2160 frame. One planner serves all iterations, as its state
// may carry over between frames, and the rectangles are moved in before the timed loop begins.
void plan_rects(benchmark::State& state, std::vector<Rect> rects) {
    Regions regions;
    regions.dirty = std::move(rects);
    DirtyPlanner planner;
    const auto metadata = static_cast<std::uint32_t>(regions.dirty.size() * sizeof(Rect));
    DirtyPlanner::Plan plan = DirtyPlanner::Plan::Full;
    for (auto _ : state) {
        plan = planner.plan(3840, 2160, metadata, regions).plan;
        benchmark::DoNotOptimize(plan);
    }
    // The label shows the decision of the last iteration, so a change in the planner's choice for
    // a given rectangle count is visible beside its time.
    state.SetLabel(plan == DirtyPlanner::Plan::Regions ? "regions" : plan == DirtyPlanner::Plan::Full ? "full" : "nothing");
}
BENCHMARK_CAPTURE(plan_rects, rects_0, tiles(0));
BENCHMARK_CAPTURE(plan_rects, rects_1, tiles(1));
BENCHMARK_CAPTURE(plan_rects, rects_64, tiles(64));
BENCHMARK_CAPTURE(plan_rects, rects_128, tiles(128));
BENCHMARK_CAPTURE(plan_rects, rects_129, tiles(129));
BENCHMARK_CAPTURE(plan_rects, clock_97, clock_pattern());

// A device that draws nothing and counts what the loop copies.
class CountingDevice final : public FrameDevice {
public:
    std::vector<Rect> dirty;
    std::uint64_t frames = 0, limit = 0, warm_up = 100;
    std::uint64_t copied_bytes = 0, allocations_at_warm_up = 0, allocations_at_end = 0;
    std::atomic<bool>* stop = nullptr;

    Status acquire_next_frame(std::uint32_t, FrameInfo& info) override {
        // The 101st call takes the starting figures, before frame 101 is handed out. Frames 1 to
        // 100 are thereby left out of both the allocation count and the byte count.
        if (frames == warm_up) {
            allocations_at_warm_up = g_allocations.load();
            copied_bytes = 0;
        }
        // With a limit of 1,100 the 1,101st call ends the run: it takes the closing count, sets
        // the stop flag and reports a timeout instead of a frame. The limit must not be below
        // warm_up, or the starting figures are never taken.
        if (frames == limit) {
            allocations_at_end = g_allocations.load();
            stop->store(true);
            return Status::from_hresult(hr::kWaitTimeout);
        }
        ++frames;
        info.has_resource = true;
        info.metadata_size = static_cast<std::uint32_t>(dirty.size() * sizeof(Rect));
        return {};
    }
    Status open_frame_texture(bool& has, FrameDesc& desc) override {
        has = true;
        desc = {3840, 2160, kFormatB8G8R8A8Unorm};
        return {};
    }
    Status get_move_rects(MoveRect*, std::uint32_t, std::uint32_t& reported) override {
        reported = 0;
        return {};
    }
    Status get_dirty_rects(Rect* buf, std::uint32_t bytes, std::uint32_t& reported) override {
        reported = static_cast<std::uint32_t>(dirty.size() * sizeof(Rect));
        if (reported > bytes) return Status::from_hresult(hr::kInvalidCall);
        std::copy(dirty.begin(), dirty.end(), buf);
        return {};
    }
    void release_frame() override {}
    void release_frame_resources() override {}
    Result<void, DrawError> make_source_texture(const FrameDesc&) override {
        // Stays set for the device's lifetime, so the texture and its view are reported as present
        // from the first creation on.
        made = true;
        return {};
    }
    bool has_source_texture() const override { return made; }
    bool has_source_view() const override { return made; }
    // Four bytes per pixel make 33,177,600 bytes for one full copy.
    void copy_full() override { copied_bytes += 3840ull * 2160 * 4; }
    void copy_region(const Rect& r) override {
        // Needs right >= left and bottom >= top, because a negative extent would turn into a huge
        // unsigned number. One 40 x 30 tile adds 4,800 bytes.
        copied_bytes += std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top) * 4;
    }
    void draw() override {}
    Status present() override { return {}; }
    void unbind_source() override {}
    void release_all() override {}

private:
    bool made = false;
};

struct NullReporter final : FrameReporter {
    bool first_frame_presented() override { return true; }
    void frame_rate(std::uint32_t) override {}
};

struct LoopFigures {
    std::uint64_t allocations = 0;
    double bytes_per_frame = 0;
    std::string error;  // the loop's own, when it failed
};

// Runs the real duplication loop on a fresh device. The loop and the device share one stop flag:
// the device sets it from inside acquire_next_frame when its frames are used up. The flag is
// declared first and so outlives the device's pointer to it.
LoopFigures run_frames(CopyMode mode, std::vector<Rect> dirty) {
    std::atomic<bool> stop{false};
    CountingDevice device;
    device.dirty = std::move(dirty);
    device.limit = 1100;  // 100 to warm up, 1,000 counted
    device.stop = &stop;
    NullReporter reporter;
    FrameReportState report;
    report.reporter = &reporter;
    LoopSettings settings;
    auto ran = run_duplication_loop(device, stop, mode, false, report, settings);
    if (!ran) return {0, 0, "the frame loop failed: " + ran.error().text()};
    // The divisor is limit minus warm_up, 1,100 - 100, and has to change together with them.
    return {device.allocations_at_end - device.allocations_at_warm_up, double(device.copied_bytes) / 1000.0, {}};
}

void frame_loop(benchmark::State& state, CopyMode mode, std::vector<Rect> dirty) {
    LoopFigures figures;
    for (auto _ : state) {
        // Passing the rectangles by value copies them for each run. That allocation happens before
        // the warm-up reading and does not enter the figures, which are those of the last
        // iteration.
        figures = run_frames(mode, dirty);
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
    }
    state.counters["allocs_per_1000_frames"] = double(figures.allocations);
    state.counters["bytes_per_frame"] = figures.bytes_per_frame;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(frame_loop, full, CopyMode::Full, tiles(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_loop, dirty_1_rect, CopyMode::Dirty, tiles(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_loop, dirty_64_rects, CopyMode::Dirty, tiles(64))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_loop, dirty_128_rects, CopyMode::Dirty, tiles(128))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_loop, dirty_clock_97, CopyMode::Dirty, clock_pattern())->Unit(benchmark::kMillisecond);

// One scaled picture from a 3840 x 2160 source of noise: 1:1 takes one
// sample per target pixel, 1.5:1 and 2:1 six (the area filter with the
// fringe step).
void scaling_pass(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
    Image source(3840, 2160);
    std::uint32_t seed = 12345;
    for (auto& p : source.pixels) {
        // The top byte is used because the low bits of a generator modulo 2^32 repeat after short
        // periods. The fixed seed gives each target size the same source picture.
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(seed >> 24);
    }
    Image target(width, height);
    for (auto _ : state) {
        scale_image(source.view(), target);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    // Items are target pixels, not source pixels, so the rates of different target sizes can be
    // compared per pixel written.
    state.SetItemsProcessed(state.iterations() * std::int64_t{width} * height);
    state.SetLabel(uses_area_filter(3840, 2160, width, height) ? "area filter" : "bilinear");
}
BENCHMARK_CAPTURE(scaling_pass, one_to_one, 3840, 2160)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scaling_pass, to_2560x1440, 2560, 1440)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scaling_pass, to_1920x1080, 1920, 1080)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo::gpu_renderer
