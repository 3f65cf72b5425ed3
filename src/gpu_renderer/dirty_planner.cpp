/*
 * Chooses between copying a whole frame, copying a short list of rectangles, and copying nothing.
 * Move and dirty rectangles are read from the source, then checked, deduplicated and added up in
 * one list. Any doubt, such as a failed call, an odd size or a rectangle outside the frame, ends
 * in Full with an empty list, because a region left out would leave old pixels in the copy.
 */
#include "gpu_renderer/dirty_planner.h"

#include <algorithm>
#include <limits>

#include "gpu_renderer/saturating.h"

namespace orvo::gpu_renderer {

// `take` never goes past this size, so adding a rectangle does not reallocate.
DirtyPlanner::DirtyPlanner() { copy_list_.reserve(kMaxCopyRects); }

DirtyPlanner::Outcome DirtyPlanner::plan(std::uint32_t frame_width, std::uint32_t frame_height,
                                         std::uint32_t metadata_size, RegionSource& source) {
    const Outcome full{Plan::Full, 0};
    copy_list_.clear();
    if (metadata_size == 0) return {Plan::Nothing, 0};  // pointer-only update
    if (metadata_size > kMaxMetadataBytes) return full;

    // Move rectangles.
    std::size_t move_count = std::max<std::size_t>(1, (std::size_t{metadata_size} + 23) / 24);
    // Rounded up to whole records: 100 bytes of metadata give room for 5 moves (120 bytes) and,
    // below, 7 dirty rectangles (112 bytes).
    moves_.resize(move_count);
    const auto move_bytes = static_cast<std::uint32_t>(moves_.size() * sizeof(MoveRect));
    std::uint32_t reported = 0;
    if (!source.get_move_rects(moves_.data(), move_bytes, reported)) return full;
    if (reported > move_bytes || reported % sizeof(MoveRect) != 0) return full;
    const std::size_t moves = reported / sizeof(MoveRect);

    // Dirty rectangles.
    std::size_t dirty_count = (std::size_t{metadata_size} + 15) / 16;
    if (dirty_count > 0x0FFFFFFF) return full;
    dirty_.resize(dirty_count);
    const auto dirty_bytes = static_cast<std::uint32_t>(dirty_.size() * sizeof(Rect));
    reported = 0;
    if (!source.get_dirty_rects(dirty_.data(), dirty_bytes, reported)) return full;
    if (reported > dirty_bytes || reported % sizeof(Rect) != 0) return full;
    const std::size_t dirties = reported / sizeof(Rect);

    const std::uint64_t area = std::uint64_t{frame_width} * frame_height;
    if (area == 0) return full;
    // Comparing area * 50 with sum * 100 avoids fractions. For 1920x1080 the limit is 103,680,000,
    // so 1,036,800 pixels already mean a full copy.
    const std::uint64_t limit = saturating_mul(area, 50);

    std::uint64_t sum = 0;
    auto take = [&](const Rect& r) -> bool {
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
            static_cast<std::uint32_t>(r.right) > frame_width ||
            static_cast<std::uint32_t>(r.bottom) > frame_height) {
            return false;
        }
        // Tested before the count limit, so a repeat is accepted even with a full list. Only equal
        // rectangles are merged; overlapping ones count their shared pixels twice.
        if (std::find(copy_list_.begin(), copy_list_.end(), r) != copy_list_.end()) return true;
        if (copy_list_.size() >= kMaxCopyRects) return false;
        const std::uint64_t rect_area = std::uint64_t(std::int64_t{r.right} - r.left) *
                                        std::uint64_t(std::int64_t{r.bottom} - r.top);
        if (__builtin_add_overflow(sum, rect_area, &sum)) return false;
        if (saturating_mul(sum, 100) >= limit) return false;  // half the frame or more
        copy_list_.push_back(r);
        return true;
    };
    for (std::size_t i = 0; i < moves; ++i) {
        // The destination is enough, as the new frame already shows the moved pixels there.
        if (!take(moves_[i].destination)) { copy_list_.clear(); return full; }
    }
    for (std::size_t i = 0; i < dirties; ++i) {
        if (!take(dirty_[i])) { copy_list_.clear(); return full; }
    }
    if (copy_list_.empty()) return {Plan::Nothing, 0};
    return {Plan::Regions, sum};
}

}  // namespace orvo::gpu_renderer
