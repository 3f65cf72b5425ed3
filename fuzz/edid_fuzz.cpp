// The EDID's physical size: a size, when there is one, is one the EDID
// holds (the image size of a base-block descriptor, or bytes 21-22 in
// centimetres), never a placeholder written in a size's place, never the
// pixel count of a detailed timing, and within what a display can be. Each
// input is read as it is and again with the EDID header written over its
// first bytes, so that most mutations reach the descriptors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "display/edid.h"
#include "fuzz_support.h"

using namespace orvo::fuzz;

namespace {

using Pair = std::pair<double, double>;

std::uint32_t nibbled(std::uint8_t low, std::uint8_t high_nibble) { return low + high_nibble * 256u; }

constexpr std::uint32_t kTenMhz = 1000;  // in the descriptors' 10 kHz steps

std::uint32_t clock_of(const std::uint8_t* d) { return d[0] | (std::uint32_t(d[1]) << 8); }

// The detailed timings that run at 10 MHz or more: those of the base block
// and those of each CTA-861 block, from the byte its third byte names up to
// the first slower or all-0xFF descriptor (the padding after them).
std::vector<const std::uint8_t*> timings(const std::vector<std::uint8_t>& edid) {
    std::vector<const std::uint8_t*> out;
    for (std::size_t offset = 54; offset <= 108; offset += 18)
        if (clock_of(edid.data() + offset) >= kTenMhz) out.push_back(edid.data() + offset);
    for (std::size_t block = 128; block + 128 <= edid.size(); block += 128) {
        if (edid[block] != 0x02 || edid[block + 2] < 4) continue;
        for (std::size_t offset = block + edid[block + 2]; offset + 18 <= block + 127; offset += 18) {
            const std::uint8_t* d = edid.data() + offset;
            if (clock_of(d) < kTenMhz || std::all_of(d, d + 18, [](std::uint8_t b) { return b == 0xFF; })) break;
            out.push_back(edid.data() + offset);
        }
    }
    return out;
}

bool same(const std::optional<orvo::display::EdidSize>& a, const std::optional<orvo::display::EdidSize>& b) {
    return a.has_value() == b.has_value() && (!a || (a->width_mm == b->width_mm && a->height_mm == b->height_mm));
}

void check_size(const std::vector<std::uint8_t>& edid) {
    const auto size = orvo::display::edid_physical_size(edid);
    check(same(size, orvo::display::edid_physical_size(edid)), "two reads of one EDID differ");

    // The size is the image size's and the timings': the vendor, product,
    // colour and mode-list bytes, the extension count and the checksum do
    // not move it, nor does an extension block of another kind.
    if (edid.size() >= 128) {
        auto other_bytes = edid;
        for (std::size_t i = 8; i < 54; ++i)
            if (i != 21 && i != 22) other_bytes[i] ^= 0x5A;
        other_bytes[126] ^= 0x5A;
        other_bytes[127] ^= 0x5A;
        check(same(size, orvo::display::edid_physical_size(other_bytes)),
              "a byte outside the sizes and descriptors moved the size");
    }
    if (edid.size() % 128 == 0) {
        auto extended = edid;
        extended.resize(edid.size() + 128, 0);
        extended[edid.size()] = 0x70;  // DisplayID
        check(same(size, orvo::display::edid_physical_size(extended)), "a DisplayID extension moved the size");
    }
    if (!size) return;
    const Pair got{size->width_mm, size->height_mm};
    const std::string shown = fmt::format("{} x {} mm", got.first, got.second);
    check(edid.size() >= 128, "a size from fewer than 128 bytes", shown);

    // One the EDID holds.
    bool held = got == Pair{edid[21] * 10.0, edid[22] * 10.0};
    for (std::size_t offset = 54; offset <= 108; offset += 18) {
        const std::uint8_t* d = edid.data() + offset;
        if (clock_of(d) == 0) continue;
        held = held || got == Pair{double(nibbled(d[12], d[14] >> 4)), double(nibbled(d[13], d[14] & 0x0F))};
    }
    check(held, "a size the EDID does not hold", shown);

    // Never a placeholder, nor a size no display has.
    static constexpr Pair kPlaceholders[] = {{1600, 900}, {160, 90}, {1600, 1000}, {160, 100}, {255, 255}};
    check(std::find(std::begin(kPlaceholders), std::end(kPlaceholders), got) == std::end(kPlaceholders),
          "a placeholder given as the size", shown);
    const double diagonal_in = std::hypot(got.first, got.second) / 25.4;
    check(got.first > 0 && got.second > 0 && diagonal_in >= 3.0 && diagonal_in <= 130.0,
          "a size no display has", shown);

    // Never the pixel count of a timing.
    for (const std::uint8_t* d : timings(edid)) {
        const Pair pixels{double(nibbled(d[2], d[4] >> 4)), double(nibbled(d[5], d[7] >> 4))};
        check(got != pixels, "a timing's pixel count given as the size", shown);
        if ((d[17] & 0x80) != 0)
            check(got != Pair{pixels.first, pixels.second * 2}, "an interlaced frame's pixels given as the size",
                  shown);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> edid(data, data + size);
    check_size(edid);
    if (edid.size() >= 8) {
        static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(edid.data(), kHeader, sizeof kHeader);
        check_size(edid);
    }
    return 0;
}
