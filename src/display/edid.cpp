#include "display/edid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace orvo::display {
namespace {

struct EdidPixels {
    std::uint32_t width = 0;   // active pixels of a frame
    std::uint32_t height = 0;  // active lines of a frame: both fields of an interlaced one
    // Pixels and lines with the blanking, as the descriptor writes them.
    std::pair<std::uint32_t, std::uint32_t> totals{};
    bool known() const { return width != 0 && height != 0; }
    std::uint64_t area() const { return std::uint64_t(width) * height; }
};

// How far the shape of w x h misses the pixels' shape: 0 when it is the
// same, 0.1 when one is 10% longer than the other.
double shape_miss(double width, double height, EdidPixels pixels) {
    const double to_pixels = (width / height) / (double(pixels.width) / double(pixels.height));
    return std::max(to_pixels, 1.0 / to_pixels) - 1.0;
}

// Sizes that displays write in place of their size: the aspect ratio, in
// millimetres or in centimetres, and 255 x 255 for "unknown".
bool is_placeholder(std::uint32_t width_mm, std::uint32_t height_mm) {
    static constexpr std::pair<std::uint32_t, std::uint32_t> kPlaceholders[] = {
        {1600, 900}, {160, 90}, {1600, 1000}, {160, 100}, {255, 255}};
    return std::find(std::begin(kPlaceholders), std::end(kPlaceholders), std::pair{width_mm, height_mm}) !=
           std::end(kPlaceholders);
}

// The pixel count, or the count with the blanking, written as millimetres.
bool copies(std::uint32_t width_mm, std::uint32_t height_mm, EdidPixels pixels) {
    const std::pair size{width_mm, height_mm};
    return pixels.known() && (size == std::pair{pixels.width, pixels.height} || size == pixels.totals);
}

// Upright on landscape pixels (or the other way round), and its shape
// beyond a quarter of theirs.
bool crosswise(std::uint32_t width_mm, std::uint32_t height_mm, EdidPixels pixels) {
    const bool across = (width_mm > height_mm && pixels.width < pixels.height) ||
                        (width_mm < height_mm && pixels.width > pixels.height);
    return across && shape_miss(width_mm, height_mm, pixels) > 0.25;
}

// A size some display can have: a diagonal from 3 to 130 inches, sides
// within 4:1 unless the pixels are as long, at most 40 pixels per
// millimetre (about 1000 ppi) on either axis, not the pixel count written
// as millimetres, and not crosswise to the pixels. Unknown pixels are not
// judged.
bool is_believable(std::uint32_t width_mm, std::uint32_t height_mm, EdidPixels pixels) {
    if (width_mm == 0 || height_mm == 0 || is_placeholder(width_mm, height_mm)) return false;
    const double diagonal_in = std::hypot(double(width_mm), double(height_mm)) / 25.4;
    if (diagonal_in < 3.0 || diagonal_in > 130.0) return false;
    const bool known = pixels.known();
    const double ratio = double(width_mm) / double(height_mm);
    if (ratio > 4.0 || ratio < 0.25) {
        if (!known) return false;
        const double to_pixels = ratio / (double(pixels.width) / double(pixels.height));
        if (to_pixels < 0.75 || to_pixels > 4.0 / 3.0) return false;
    }
    if (!known) return true;
    if (pixels.width > 40.0 * width_mm || pixels.height > 40.0 * height_mm) return false;
    return !copies(width_mm, height_mm, pixels) && !crosswise(width_mm, height_mm, pixels);
}

// A side within a fifth of the maximum image size's.
bool agrees(std::uint32_t mm, std::uint32_t max_mm) {
    return std::fabs(double(mm) - double(max_mm)) <= max_mm / 5.0;
}

struct EdidTiming {
    EdidPixels pixels;  // unknown when the descriptor's fields are junk
    bool interlaced = false;  // its frame has both fields' lines
    // The pixel counts as the descriptor writes them, junk or not: the
    // active pixels, the totals, and the frame of two fields when the
    // interlace bit is set. A size equal to any of them is a copy.
    std::pair<std::uint32_t, std::uint32_t> counts[3]{};
    std::uint32_t width_mm = 0;
    std::uint32_t height_mm = 0;
    bool has_size() const { return width_mm != 0 && height_mm != 0; }
    // Its own size, when it has one, fits its own pixels.
    bool consistent() const { return !has_size() || is_believable(width_mm, height_mm, pixels); }
};

// A detailed timing descriptor, or nothing for a display descriptor (pixel
// clock 0) and for filler: a clock under 10 MHz that no display runs at, or
// every byte 0xFF.
std::optional<EdidTiming> timing_of(std::span<const std::uint8_t> block) {
    const std::uint32_t clock_10khz = block[0] | (std::uint32_t(block[1]) << 8);
    if (clock_10khz < 1000 || std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return std::nullopt;
    EdidTiming timing;
    timing.width_mm = block[12] + ((block[14] >> 4) & 0x0Fu) * 256u;
    timing.height_mm = block[13] + (block[14] & 0x0Fu) * 256u;

    const std::uint32_t h_active = block[2] + ((block[4] >> 4) & 0x0Fu) * 256u;
    const std::uint32_t h_blank = block[3] + (block[4] & 0x0Fu) * 256u;
    const std::uint32_t v_active = block[5] + ((block[7] >> 4) & 0x0Fu) * 256u;
    const std::uint32_t v_blank = block[6] + (block[7] & 0x0Fu) * 256u;
    const std::uint32_t h_sync = block[8] + ((block[11] >> 6) & 0x03u) * 256u + block[9] +
                                 ((block[11] >> 4) & 0x03u) * 256u;
    const std::uint32_t v_sync = ((block[10] >> 4) & 0x0Fu) + ((block[11] >> 2) & 0x03u) * 16u +
                                 (block[10] & 0x0Fu) + (block[11] & 0x03u) * 16u;
    const bool interlace_bit = (block[17] & 0x80) != 0;
    timing.counts[0] = {h_active, v_active};
    timing.counts[1] = {h_active + h_blank, v_active + v_blank};
    if (interlace_bit) timing.counts[2] = {h_active, v_active * 2};
    // No pixels, no blanking, or a sync pulse that ends past the blanking:
    // not a timing any display runs, so its pixels say nothing.
    if (h_active == 0 || v_active == 0 || h_blank == 0 || v_blank == 0 || h_sync > h_blank || v_sync > v_blank)
        return timing;
    const EdidPixels as_written{h_active, v_active, {h_active + h_blank, v_active + v_blank}};
    timing.pixels = as_written;
    if (interlace_bit) {
        // Interlaced: the lines are per field and a frame has both. A size
        // that lies crosswise to that frame yet fits the lines as written
        // marks a progressive mode with a stray interlace bit.
        EdidPixels frame = as_written;
        frame.height *= 2;
        const bool stray = timing.has_size() && crosswise(timing.width_mm, timing.height_mm, frame) &&
                           is_believable(timing.width_mm, timing.height_mm, as_written);
        if (!stray) {
            timing.pixels = frame;
            timing.interlaced = true;
        }
    }
    return timing;
}

// The detailed timings of the base block, and those of CTA-861 extension
// blocks (after the data blocks, up to the first that is not a timing).
std::vector<EdidTiming> timings_of(std::span<const std::uint8_t> edid, std::optional<EdidTiming>& sized) {
    std::vector<EdidTiming> timings;
    for (std::size_t offset : {54u, 72u, 90u, 108u}) {
        if (auto timing = timing_of(edid.subspan(offset, 18))) {
            if (!sized && timing->has_size()) sized = timing;
            timings.push_back(*timing);
        }
    }
    for (std::size_t block = 128; block + 128 <= edid.size(); block += 128) {
        if (edid[block] != 0x02 || edid[block + 2] < 4) continue;
        for (std::size_t offset = block + edid[block + 2]; offset + 18 <= block + 127; offset += 18) {
            const auto timing = timing_of(edid.subspan(offset, 18));
            if (!timing) break;
            timings.push_back(*timing);
        }
    }
    return timings;
}

// The panel: the largest timing whose pixels are real and whose own size,
// if any, fits them. An interlaced frame is a TV mode beside the panel's,
// and its lines may be written per frame where they belong per field, so it
// is the panel only when no progressive timing can be.
EdidPixels panel_of(const std::vector<EdidTiming>& timings) {
    EdidPixels progressive, interlaced;
    for (const EdidTiming& timing : timings) {
        if (!timing.pixels.known() || !timing.consistent()) continue;
        EdidPixels& largest = timing.interlaced ? interlaced : progressive;
        if (timing.pixels.area() > largest.area()) largest = timing.pixels;
    }
    return progressive.known() ? progressive : interlaced;
}

// An upright panel timing that is one of two tiles side by side (a 5K or
// 8K monitor driven as two streams): a landscape size of the EDID lies
// crosswise to it and has the shape of the two joined, within 10%.
bool is_tile(EdidPixels panel, std::uint32_t width_mm, std::uint32_t height_mm) {
    if (!panel.known() || panel.width >= panel.height || width_mm <= height_mm || height_mm == 0) return false;
    const EdidPixels joined{panel.width * 2, panel.height, {}};
    return crosswise(width_mm, height_mm, panel) && shape_miss(width_mm, height_mm, joined) <= 0.10;
}

}  // namespace

std::optional<EdidSize> edid_physical_size(std::span<const std::uint8_t> edid) {
    static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin()))
        return std::nullopt;
    // The first detailed timing of the base block with both sides gives the
    // size. It is often a tile, half the panel, a low mode or junk, so the
    // panel's own pixels judge it. A timing whose size does not fit its own
    // pixels judges nothing.
    std::optional<EdidTiming> sized;
    const std::vector<EdidTiming> timings = timings_of(edid, sized);
    EdidPixels panel = panel_of(timings);

    // Bytes 21 and 22: the maximum image size in whole centimetres. Two
    // one-digit values are an aspect ratio (4 x 3, 8 x 5, 7 x 4 for 16:9),
    // and their rounding alone could bend the shape by more than 10%.
    const std::uint32_t max_width_mm = edid[21] * 10u;
    const std::uint32_t max_height_mm = edid[22] * 10u;
    const bool max_given = edid[21] >= 10 || edid[22] >= 10;

    // A panel timing that is a tile judges as the two tiles joined.
    if ((max_given && is_tile(panel, max_width_mm, max_height_mm)) ||
        (sized && is_tile(panel, sized->width_mm, sized->height_mm)))
        panel = {panel.width * 2, panel.height, {panel.totals.first * 2, panel.totals.second}};

    // A size that copies the pixel count of any timing, the panel's or
    // another's, is that count written in the size's place.
    const auto copies_a_count = [&](std::uint32_t width_mm, std::uint32_t height_mm) {
        return std::any_of(timings.begin(), timings.end(), [&](const EdidTiming& timing) {
            return std::find(std::begin(timing.counts), std::end(timing.counts), std::pair{width_mm, height_mm}) !=
                   std::end(timing.counts);
        });
    };
    const bool max_believable = max_given && is_believable(max_width_mm, max_height_mm, panel) &&
                                !copies_a_count(max_width_mm, max_height_mm);
    if (sized) {
        const auto [width, height] = std::pair{sized->width_mm, sized->height_mm};
        // Without the panel's pixels the timing's own judge it.
        const bool believable = (panel.known() ? is_believable(width, height, panel) : sized->consistent()) &&
                                !copies_a_count(width, height);
        if (believable) {
            // A size within a fifth of a believable maximum image size,
            // either way round, stands.
            const bool contradicted = max_believable &&
                                      !(agrees(width, max_width_mm) && agrees(height, max_height_mm)) &&
                                      !(agrees(width, max_height_mm) && agrees(height, max_width_mm));
            if (!contradicted) return EdidSize{double(width), double(height)};
            // Which of the two is wrong: the maximum image size only when
            // it has the panel's shape, else neither can be trusted.
            if (!panel.known() || shape_miss(max_width_mm, max_height_mm, panel) > 0.10) return std::nullopt;
        }
    }
    if (max_believable) return EdidSize{double(max_width_mm), double(max_height_mm)};
    return std::nullopt;
}

}  // namespace orvo::display
