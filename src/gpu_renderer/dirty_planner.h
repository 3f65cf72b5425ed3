// Decides, for one captured frame, which regions bring the private copy of
// the image up to date, or that the whole frame must be copied.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu_renderer/draw_error.h"

namespace orvo::gpu_renderer {

// DXGI_OUTDUPL_MOVE_RECT: 24 bytes.
struct MoveRect {
    std::int32_t source_x = 0;
    std::int32_t source_y = 0;
    Rect destination;
};
static_assert(sizeof(MoveRect) == 24);
static_assert(sizeof(Rect) == 16);

// Where the frame's move and dirty rectangles come from (the duplication).
// Each call fills at most `buffer_bytes` and reports the bytes it wrote (or
// needs) in `reported_bytes`; a failed call leaves the whole frame to copy.
class RegionSource {
public:
    virtual ~RegionSource() = default;
    virtual Status get_move_rects(MoveRect* buffer, std::uint32_t buffer_bytes,
                                  std::uint32_t& reported_bytes) = 0;
    virtual Status get_dirty_rects(Rect* buffer, std::uint32_t buffer_bytes,
                                   std::uint32_t& reported_bytes) = 0;
};

inline constexpr std::uint32_t kMaxMetadataBytes = 0x100000;  // 1 MiB
inline constexpr std::size_t kMaxCopyRects = 128;

class DirtyPlanner {
public:
    enum class Plan {
        Full,     // copy the whole frame
        Nothing,  // the image did not change (or nothing distinct is left)
        Regions,  // copy the rectangles of copy_list()
    };
    struct Outcome {
        Plan plan = Plan::Full;
        std::uint64_t area = 0;  // pixels of the copy list
    };

    DirtyPlanner();

    // The frame is frame_width x frame_height; metadata_size is the frame's
    // TotalMetadataBufferSize. The buffers keep the size they grow to.
    Outcome plan(std::uint32_t frame_width, std::uint32_t frame_height, std::uint32_t metadata_size,
                 RegionSource& source);

    const std::vector<Rect>& copy_list() const { return copy_list_; }

private:
    std::vector<MoveRect> moves_;
    std::vector<Rect> dirty_;
    std::vector<Rect> copy_list_;
};

}  // namespace orvo::gpu_renderer
