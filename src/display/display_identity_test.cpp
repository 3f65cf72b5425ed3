// Identity pieces that are the same in both builds: the SHA-1 provider
// (BCrypt on Windows, libcrypto on host), stream-host ids, EDID sizes,
// wide-text decoding and virtual-adapter recognition.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "display/display.h"

namespace orvo::display::display_identity_test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Two digits per byte with leading zeros, so a digest is 40 characters long and can be compared as
// text.
std::string hex(const std::array<std::uint8_t, 20>& digest) {
    std::string out;
    for (auto b : digest) out += fmt::format("{:02x}", b);
    return out;
}

// The three inputs take different ways through the padding: no data, less than one block, and 56
// bytes, which with the end mark and the 8-byte length no longer fit into 64 and need a second
// block.
TEST(Sha1, KnownVectors) {
    const struct {
        std::string input, digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& c : cases) {
        const auto input = bytes_of(c.input);
        const auto digest = sha1_digest(input);
        // Stops the test here on a missing digest, because the next line dereferences it.
        ASSERT_TRUE(digest.has_value()) << c.input;
        EXPECT_EQ(hex(*digest), c.digest) << c.input;
    }
}

// The same monitor in both spellings: the device path joins its pieces with '#' and ends in an
// interface class, the instance id below uses backslashes and has neither prefix nor class.
const std::u16string kPath = u"\\\\?\\DISPLAY#DEL4321#5&1a2b3c&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const std::u16string kInstance = u"DISPLAY\\DEL4321\\5&1a2b3c&0&UID4352";

// Two cases have to agree on the id made from the EDID, which shows that the piece between the
// second and third ampersand is left out of the hash. The other three lack something that way
// needs, so they all have to give the id of the monitor path.
TEST(StreamHostId, NameBasedUuidOfTheMonitorIdentity) {
    const std::vector<std::uint8_t> edid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // content is not checked
    // Expected values computed independently (RFC 4122 version 5, nil namespace).
    const std::string from_edid = "{0c704991-a9af-5af3-b61e-60c2fe6ed58c}";
    // Neither the EDID nor the instance id enters this one, so it is the same for three different
    // inputs.
    const std::string from_path = "{a5edb243-0530-54c8-80dd-d9b72a8ea2f3}";
    const struct {
        const char* what;
        std::u16string instance;
        std::vector<std::uint8_t> edid;
        std::string expected;
    } cases[] = {
        {"EDID and instance id", kInstance, edid, from_edid},
        {"only the third piece differs", u"DISPLAY\\DEL4321\\5&1a2b3c&7&UID4352", edid, from_edid},
        {"two ampersands only", u"DISPLAY\\DEL4321\\5&1a2b3c&UID4352", edid, from_path},
        {"no EDID", kInstance, {}, from_path},
        {"no instance id", u"", edid, from_path},
    };
    for (const auto& c : cases) {
        const auto id = stream_host_id(c.instance, c.edid, kPath);
        ASSERT_TRUE(id.has_value()) << c.what;
        EXPECT_EQ(*id, c.expected) << c.what;
    }
    // With the path empty as well there are no bytes to hash, and no id is expected.
    EXPECT_FALSE(stream_host_id(u"", {}, u"").has_value());
}

// A block of zeros behind the fixed eight-byte header. The callers fill in bytes 21-22 and the
// descriptors; the checksum in byte 127 is not computed.
std::vector<std::uint8_t> edid_base() {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), e.begin());
    return e;
}

// A detailed timing: its active pixels (lines per field when interlaced)
// and its image size in mm.
struct Timing {
    // The zero defaults matter to the table below: {1920, 1080} is a timing that has pixels to
    // judge a size by but offers no size of its own.
    std::uint32_t px_w = 0, px_h = 0, w = 0, h = 0;
    bool interlaced = false;
};

// A detailed timing descriptor at `offset`: 148.5 MHz, 280 x 45 of blanking
// with the sync pulses inside it.
void timing(std::vector<std::uint8_t>& e, std::size_t offset, Timing t) {
    // Pixels, blanking and image size are 12-bit values: the low eight bits have a byte of their
    // own, and the high four share a byte with their neighbour's. For 2560 pixels (0xA00) and 280
    // of blanking (0x118), bytes 2 to 4 become 0x00, 0x18 and 0xA1.
    constexpr std::uint32_t h_blank = 280, v_blank = 45;
    // The pixel clock in units of 10 kHz, low byte first: 0x3A02 is 14850. It must not be zero, as
    // that would mark a display descriptor.
    e[offset] = 0x02;
    e[offset + 1] = 0x3A;
    e[offset + 2] = static_cast<std::uint8_t>(t.px_w & 0xFF);
    e[offset + 3] = static_cast<std::uint8_t>(h_blank & 0xFF);
    e[offset + 4] = static_cast<std::uint8_t>(((t.px_w >> 8) << 4) | (h_blank >> 8));
    e[offset + 5] = static_cast<std::uint8_t>(t.px_h & 0xFF);
    e[offset + 6] = static_cast<std::uint8_t>(v_blank & 0xFF);
    e[offset + 7] = static_cast<std::uint8_t>(((t.px_h >> 8) << 4) | (v_blank >> 8));
    e[offset + 8] = 88;  // front porch and sync width: 88 and 44 pixels, 4 and 5 lines
    e[offset + 9] = 44;
    // The vertical pair shares one byte: front porch 4 in the high half, sync width 5 in the low
    // half.
    e[offset + 10] = 0x45;
    e[offset + 12] = static_cast<std::uint8_t>(t.w & 0xFF);
    e[offset + 13] = static_cast<std::uint8_t>(t.h & 0xFF);
    // The high bits of both sides: 1872 x 1053 mm is 0x750 x 0x41D, stored as 0x50, 0x1D and 0x74.
    e[offset + 14] = static_cast<std::uint8_t>(((t.w >> 8) << 4) | (t.h >> 8));
    // The top bit marks an interlaced timing; px_h then has to be given per field, 540 for a
    // 1080-line picture.
    e[offset + 17] = t.interlaced ? 0x80 : 0x00;
}

// A display descriptor (pixel clock zero) with the given tag.
void descriptor(std::vector<std::uint8_t>& e, std::size_t offset, std::uint8_t tag) { e[offset + 3] = tag; }

// The timings in the first descriptors, display descriptors after them.
std::vector<std::uint8_t> edid_with(const std::vector<Timing>& timings, std::uint8_t max_w_cm,
                                    std::uint8_t max_h_cm) {
    auto e = edid_base();
    // Whole centimetres, so a size taken from here comes back in steps of 10 mm: 60 and 34 stand
    // for 600 x 340.
    e[21] = max_w_cm;
    e[22] = max_h_cm;
    const std::uint8_t tags[] = {0xFC, 0xFD, 0xFF, 0xFE};
    for (std::size_t i = 0; i < 4; ++i) {
        // Four descriptors of 18 bytes at 54, 72, 90 and 108, ending at byte 125. The test below
        // uses these offsets directly when it changes a finished block.
        const std::size_t offset = 54 + 18 * i;
        if (i < timings.size())
            timing(e, offset, timings[i]);
        else
            descriptor(e, offset, tags[i - timings.size()]);
    }
    return e;
}

std::vector<std::uint8_t> edid_of(std::uint32_t px_w, std::uint32_t px_h, std::uint32_t w, std::uint32_t h,
                                  std::uint8_t max_w_cm, std::uint8_t max_h_cm, bool interlaced = false) {
    // The timing goes to offset 54; the other three descriptors carry tags and no timing.
    return edid_with({{px_w, px_h, w, h, interlaced}}, max_w_cm, max_h_cm);
}

// A CTA-861 extension block after the base block, without data blocks,
// holding the given detailed timings.
std::vector<std::uint8_t> with_cta(std::vector<std::uint8_t> e, const std::vector<Timing>& timings) {
    // The new block is filled with zeros, so after the last timing written here the next slot has
    // a zero pixel clock, which ends the list.
    e.resize(256, 0);
    e[128] = 0x02;
    e[128 + 1] = 0x03;
    // Where the timings start, counted from the start of the extension: 4 is directly behind its
    // header.
    e[128 + 2] = 4;
    for (std::size_t i = 0; i < timings.size(); ++i) timing(e, 128 + 4 + 18 * i, timings[i]);
    return e;
}

// Expected sizes are in millimetres. A timing's size stands when it is plausible for the pixels
// and does not contradict bytes 21-22; otherwise those bytes, times ten, have to be plausible
// themselves, and if they are not, no size is expected. For a 500 x 280 mm maximum a width of 600
// is still accepted, while 601 gives way to 500 x 280.
TEST(EdidSize, TimingSizeWhenBelievableElseMaximumImageSize) {
    using Size = std::optional<std::pair<double, double>>;
    // Stands for "no size" in the table; entries with a size spell out the pair, width first.
    const Size none;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> edid;
        Size size;
    };
    // Many limits are tested from both sides. 3840 pixels on 96 mm are exactly 40 px/mm, on 95 mm
    // 40.4. 130 in are 3302 mm: the diagonal of 2877 x 1618 is about 3300.8, that of 2878 x 1619
    // about 3302.1. Pixels of 1920 x 360 have a ratio of 5.33, a third more is 7.11, so 711 x 100
    // passes and 712 x 100 does not. Against 16:9, 195 x 100 is 9.7% longer and 196 x 100 is 10.3%
    // longer.
    std::vector<Case> cases = {
        // Monitors whose EDID tells the truth.
        {"27-inch 1440p monitor", edid_of(2560, 1440, 597, 336, 60, 34), {{597, 336}}},
        {"32:9 monitor", edid_of(3840, 1080, 1193, 336, 119, 34), {{1193, 336}}},
        {"portrait tablet panel", edid_of(1200, 1920, 136, 217, 14, 22), {{136, 217}}},
        {"85-inch TV", edid_of(3840, 2160, 1872, 1053, 187, 105), {{1872, 1053}}},
        {"bar display as long as its pixels", edid_of(1920, 360, 250, 47, 25, 5), {{250, 47}}},
        {"timing without pixels", edid_of(0, 0, 597, 336, 0, 0), {{597, 336}}},
        {"no maximum image size", edid_of(1920, 1080, 527, 296, 0, 0), {{527, 296}}},
        {"maximum image size when timings give none", edid_of(1920, 1080, 0, 0, 52, 29), {{520, 290}}},
        {"maximum image size with one side zero", edid_of(1920, 1080, 0, 0, 52, 0), none},
        // Placeholders: an aspect ratio where the size belongs.
        {"1600 x 900 mm TV with its size in centimetres", edid_of(1366, 768, 1600, 900, 52, 29), {{520, 290}}},
        {"160 x 90 mm TV", edid_of(1920, 1080, 160, 90, 0, 0), none},
        {"1600 x 1000 mm with 16 x 10 cm", edid_of(1920, 1200, 1600, 1000, 16, 10), none},
        {"1600 x 900 mm with 160 x 90 cm", edid_of(1920, 1080, 1600, 900, 160, 90), none},
        // Sizes no display has.
        {"centimetres written as millimetres", edid_of(1920, 1080, 52, 29, 52, 29), {{520, 290}}},
        {"34 x 19 mm laptop", edid_of(1920, 1080, 34, 19, 34, 19), {{340, 190}}},
        {"denser than any panel", edid_of(3840, 2160, 70, 39, 0, 0), none},
        {"sides beyond 4:1", edid_of(1920, 1080, 289, 21, 0, 0), none},
        {"largest encodable size", edid_of(1920, 1080, 4095, 4095, 0, 0), none},
        {"contradicts the maximum image size", edid_of(1920, 1080, 1000, 560, 52, 29), {{520, 290}}},

        // Real monitors whose timing and bytes 21-22 disagree.
        {"32:9 monitor with a 16:9 maximum image size", edid_of(3840, 1080, 1193, 336, 107, 60), none},
        {"19-inch monitor with an upright maximum image size", edid_of(1600, 900, 430, 240, 174, 240),
         {{430, 240}}},
        {"TV with its shape in centimetres", edid_of(1360, 768, 700, 394, 7, 4), {{700, 394}}},
        {"85-inch default beside its 64-inch size", edid_of(3840, 2160, 1872, 1053, 142, 80), {{1420, 800}}},
        // The pixel count written as millimetres.
        {"pixels as millimetres", edid_of(1920, 1080, 1920, 1080, 0, 0), none},
        {"16:10 pixels as millimetres", edid_of(1280, 800, 1280, 800, 0, 0), none},
        {"totals as millimetres", edid_of(1920, 1080, 2200, 1125, 0, 0), none},
        {"interlaced pixels as millimetres", edid_of(1920, 540, 1920, 1080, 0, 0, true), none},
        {"maximum image size copies the pixels", edid_of(1920, 1080, 0, 0, 192, 108), none},
        {"maximum image size copies the pixels, timing right", edid_of(1920, 1080, 527, 296, 192, 108),
         {{527, 296}}},
        // Upright on landscape pixels.
        {"upright at 40 px/mm on landscape pixels", edid_of(1280, 720, 32, 86, 0, 0), none},
        {"upright within a quarter of near-square pixels", edid_of(1152, 1024, 360, 390, 0, 0), {{360, 390}}},
        {"upright beyond a quarter of near-square pixels", edid_of(1152, 1024, 350, 390, 0, 0), none},
        // The agreement: a fifth of bytes 21-22 (500 x 280 mm), each side.
        {"width a fifth over", edid_of(1920, 1080, 600, 280, 50, 28), {{600, 280}}},
        {"width past a fifth over", edid_of(1920, 1080, 601, 280, 50, 28), {{500, 280}}},
        {"width a fifth under", edid_of(1920, 1080, 400, 280, 50, 28), {{400, 280}}},
        {"width past a fifth under", edid_of(1920, 1080, 399, 280, 50, 28), {{500, 280}}},
        {"height a fifth over", edid_of(1920, 1080, 500, 336, 50, 28), {{500, 336}}},
        {"height past a fifth over", edid_of(1920, 1080, 500, 337, 50, 28), {{500, 280}}},
        {"height a fifth under", edid_of(1920, 1080, 500, 224, 50, 28), {{500, 224}}},
        {"height past a fifth under", edid_of(1920, 1080, 500, 223, 50, 28), {{500, 280}}},
        {"portrait timing beside landscape bytes", edid_of(1080, 1920, 336, 597, 60, 34), {{336, 597}}},
        {"upright timing on square pixels beside landscape bytes", edid_of(1920, 1920, 336, 597, 60, 34),
         {{336, 597}}},
        // On a contradiction bytes 21-22 need the pixels' shape within 10%.
        {"maximum image size 9.7% longer than the pixels", edid_of(1920, 1080, 1000, 560, 195, 100),
         {{1950, 1000}}},
        {"maximum image size 10.3% longer than the pixels", edid_of(1920, 1080, 1000, 560, 196, 100), none},
        {"interlaced timing, bytes right", edid_of(1920, 540, 1000, 560, 52, 29, true), {{520, 290}}},
        {"contradiction without pixels to judge it", edid_of(0, 0, 1000, 560, 52, 29), none},
        // The other limits.
        {"40 px/mm", edid_of(3840, 2160, 96, 54, 0, 0), {{96, 54}}},
        {"over 40 px/mm in width", edid_of(3840, 2160, 95, 54, 0, 0), none},
        {"over 40 px/mm in height", edid_of(3840, 2160, 96, 53, 0, 0), none},
        {"just under 130 in", edid_of(3840, 2160, 2877, 1618, 0, 0), {{2877, 1618}}},
        {"just over 130 in", edid_of(3840, 2160, 2878, 1619, 0, 0), none},
        {"sides of 4:1", edid_of(1920, 1080, 800, 200, 0, 0), {{800, 200}}},
        {"sides past 4:1", edid_of(1920, 1080, 801, 200, 0, 0), none},
        {"upright sides past 4:1", edid_of(1080, 1920, 200, 801, 0, 0), none},
        {"a third longer than long pixels", edid_of(1920, 360, 711, 100, 0, 0), {{711, 100}}},
        {"over a third longer than long pixels", edid_of(1920, 360, 712, 100, 0, 0), none},
        // Either byte under 10 is still a size, landscape or upright.
        {"bar display's maximum image size", edid_of(1920, 360, 0, 0, 25, 5), {{250, 50}}},
        {"upright bar display's maximum image size", edid_of(360, 1920, 0, 0, 5, 25), {{50, 250}}},
        // 255 x 255 mm: "size unknown".
        {"255 x 255 mm beside the maximum image size", edid_of(1920, 1200, 255, 255, 71, 40), {{710, 400}}},
        {"255 x 255 mm alone", edid_of(1920, 1200, 255, 255, 0, 0), none},

        // The first timing is not the panel's: the largest believable one judges.
        {"4K panel as two tiles", edid_with({{1920, 2160, 698, 392}, {3840, 2160, 698, 392}}, 70, 39),
         {{698, 392}}},
        {"one tile's timing only", edid_with({{1920, 2160, 698, 392}}, 70, 39), {{700, 390}}},
        {"low mode first, the panel's shape decides", edid_with({{1024, 768, 1000, 560}, {1920, 1080}}, 52, 29),
         {{520, 290}}},
        {"panel first, a low mode after it", edid_with({{1920, 1080, 1000, 560}, {1024, 768}}, 52, 29),
         {{520, 290}}},
        {"low mode's pixels as millimetres", edid_with({{1280, 720, 1280, 720}, {2560, 1440}}, 0, 0), none},
        // A progressive mode with a stray interlace bit: 1280 x 768, not 1280 x 1536.
        {"stray interlace bit", edid_with({{1280, 768, 410, 230, true}}, 41, 23), {{410, 230}}},
        {"stray interlace bit, no maximum image size", edid_with({{1280, 768, 410, 230, true}}, 0, 0),
         {{410, 230}}},
        {"stray interlace bit before the panel's timing", edid_with({{1280, 768, 410, 230, true}, {1366, 768}}, 0, 0),
         {{410, 230}}},
        // Of two sized timings the first one's size stands.
        {"two sized timings, the panel's first", edid_with({{2560, 1440, 597, 336}, {1920, 1080, 527, 296}}, 0, 0),
         {{597, 336}}},
        {"two sized timings, a low mode's first", edid_with({{1920, 1080, 527, 296}, {2560, 1440, 597, 336}}, 0, 0),
         {{527, 296}}},
        // The largest timing is the panel, not the widest.
        {"portrait panel beside a wider landscape mode", edid_with({{1920, 1080}, {1200, 1920, 136, 217}}, 0, 0),
         {{136, 217}}},
        {"4:3 panel beside a wider mode, its shape decides",
         edid_with({{1600, 1200, 1000, 560}, {2048, 1536}, {2560, 1080}}, 40, 30), {{400, 300}}},
        // The pixel count of any timing written as the size, with no other
        // timing to judge it: capture adapters and projectors.
        {"capture adapter's 720p in pixels and millimetres", edid_of(1280, 720, 1280, 720, 128, 72), none},
        {"projector's 1280 x 800 in pixels and millimetres", edid_of(1280, 800, 1280, 800, 128, 80), none},
        {"maximum image size copies another timing's pixels",
         edid_with({{1920, 1080, 1920, 1080}, {1280, 720}}, 192, 108), none},
    };

    // Bytes 0x01 throughout: a 2.57 MHz "timing" of 1 x 257 mm, filler.
    auto filler = edid_of(1920, 1080, 0, 0, 48, 27);
    // Replaces the second descriptor. The first still has its 1920 x 1080 pixels but no size, so
    // 480 x 270 has to come from bytes 48 and 27, not from the filler.
    std::fill_n(filler.begin() + 72, 18, std::uint8_t{0x01});
    cases.push_back({"filler descriptor skipped", filler, {{480, 270}}});
    auto filler_then_timing = filler;
    // Takes away the maximum image size, so that 600 x 340 can come only from the third
    // descriptor, behind the filler.
    filler_then_timing[21] = filler_then_timing[22] = 0;
    timing(filler_then_timing, 90, {1920, 1080, 600, 340});
    cases.push_back({"timing after a filler descriptor", filler_then_timing, {{600, 340}}});

    // Junk descriptors judge nothing.
    auto all_ff = edid_of(1920, 1080, 0, 0, 38, 30);
    // 72 bytes are all four descriptors. No pixels are left to judge by, yet 38 x 30 cm is still
    // expected to count.
    std::fill_n(all_ff.begin() + 54, 72, std::uint8_t{0xFF});
    cases.push_back({"all-0xFF descriptors", all_ff, {{380, 300}}});
    auto ff_then_timing = all_ff;
    ff_then_timing[21] = ff_then_timing[22] = 0;
    timing(ff_then_timing, 72, {1280, 1024, 376, 301});
    cases.push_back({"timing after an all-0xFF descriptor", ff_then_timing, {{376, 301}}});
    // A 3000 x 3000 timing whose sync pulse ends past its blanking.
    auto sync_past_blanking = edid_with({{1920, 1080, 1000, 560}, {3000, 3000}}, 52, 29);
    // Front porch 250 and sync width 44 make 294 pixels, more than the 280 of blanking. If this
    // square timing counted as the largest, its shape would refuse 520 x 290; ignored, it leaves
    // 1920 x 1080 to confirm those bytes.
    sync_past_blanking[72 + 8] = 250;
    cases.push_back({"timing with its sync past the blanking", sync_past_blanking, {{520, 290}}});
    auto vsync_past_blanking = edid_with({{1920, 1080, 1000, 560}, {3000, 3000}}, 52, 29);
    // Bits 2 and 3 hold the high part of the vertical front porch: 3 x 16 + 4 = 52 lines, and 5
    // lines of sync end at 57, past the 45 of blanking.
    vsync_past_blanking[72 + 11] = 0x0C;  // front porch 52 lines
    cases.push_back({"timing with its vertical sync past the blanking", vsync_past_blanking, {{520, 290}}});
    auto no_blanking = edid_with({{1920, 1080, 1000, 560}, {3000, 3000}}, 52, 29);
    no_blanking[72 + 3] = 0;
    // Clears the high bits of the blanking but keeps those of the 3000 pixels (0xBB8) in the upper
    // half, so the timing is still the larger one and differs in its blanking alone.
    no_blanking[72 + 4] &= 0xF0;
    std::fill_n(no_blanking.begin() + 72 + 8, 4, std::uint8_t{0});  // no sync pulses either
    cases.push_back({"timing without blanking", no_blanking, {{520, 290}}});
    // The whole panel's timing in a CTA-861 extension.
    auto tile_extension = edid_with({{1920, 2160, 698, 392}}, 70, 39);
    // The base block alone describes one tile, 1920 x 2160, on which 698 x 392 mm looks wrong; the
    // table above expects 700 x 390 for it. The extension has to change that answer.
    tile_extension.resize(256, 0);
    tile_extension[128] = 0x02;
    tile_extension[128 + 1] = 0x03;
    tile_extension[128 + 2] = 4;  // no data blocks
    timing(tile_extension, 128 + 4, {1920, 2160});
    // The second slot, 4 + 18. Its 3840 x 2160 is the largest timing and has the shape of 698 x
    // 392, so the base block's size stands.
    timing(tile_extension, 128 + 22, {3840, 2160});
    cases.push_back({"tile with the panel's timing in an extension", tile_extension, {{698, 392}}});
    // An interlaced TV mode in the extension, its lines written per frame
    // (read as 1920 x 2160), beside the panel's progressive timing.
    cases.push_back({"interlaced mode with lines per frame beside the panel",
                     with_cta(edid_of(1920, 1080, 598, 336, 60, 34), {{1920, 1080, 0, 0, true}}), {{598, 336}}});
    // 540 lines per field make a frame of 1920 x 1080, which fits 600 x 340. Read as 540 lines,
    // the shape would be twice as wide and the bytes refused.
    cases.push_back({"interlaced mode alone is the panel",
                     with_cta(edid_with({}, 60, 34), {{1920, 540, 0, 0, true}}), {{600, 340}}});
    // 100 x 340 mm is upright while the frame of 1920 x 1080 is landscape, so there is nothing to
    // fall back on.
    cases.push_back({"interlaced mode alone refuses upright bytes",
                     with_cta(edid_with({}, 10, 34), {{1920, 540, 0, 0, true}}), none});
    // A 5K monitor: no base-block timing, one of its two tiles in the extension.
    cases.push_back({"one tile alone in an extension", with_cta(edid_with({}, 60, 33), {{2560, 2880}}), {{600, 330}}});
    // The tile has more pixels than the low mode and is upright, but two of them side by side make
    // 5120 x 2880, the shape of 597 x 336. The size of the base block's timing therefore has to
    // survive.
    cases.push_back({"one tile alone with a low mode in the base block",
                     with_cta(edid_with({{1920, 1080, 597, 336}}, 0, 0), {{2560, 2880}}), {{597, 336}}});
    // Two tiles would have a ratio of 1.78, while 60 x 40 has 1.5, more than 10% off. The 60 x 33
    // of the first tile case, at 1.82, is close enough.
    cases.push_back({"upright timing alone, landscape bytes not two tiles' shape",
                     with_cta(edid_with({}, 60, 40), {{2560, 2880}}), none});
    auto padded_extension = tile_extension;
    // A zero pixel clock in the first slot ends the list, so the 3840 x 2160 timing behind it is
    // not reached and the answer is that of the single tile again.
    std::fill_n(padded_extension.begin() + 128 + 4, 18, std::uint8_t{0});
    cases.push_back({"extension timings end at padding", padded_extension, {{700, 390}}});

    // The search itself.
    auto clock_high_byte = edid_of(1920, 1080, 600, 340, 0, 0);
    // A zero clock means both bytes are zero; a reader that looked at the low byte alone would
    // take this timing for a display descriptor.
    clock_high_byte[54] = 0x00;  // 74.24 MHz: the low byte is zero
    clock_high_byte[55] = 0x1D;
    cases.push_back({"pixel clock with a zero low byte", clock_high_byte, {{600, 340}}});
    auto second_timing = edid_of(1920, 1080, 0, 0, 0, 0);
    // The first timing has no size and bytes 21-22 are zero, so the search has to go on to the
    // second descriptor.
    timing(second_timing, 72, {1920, 1080, 600, 340});
    cases.push_back({"timing after one without size", second_timing, {{600, 340}}});
    auto fourth = edid_of(1920, 1080, 0, 0, 0, 0);
    // edid_of put a timing here; it is wiped before the tag goes in, which leaves the fourth
    // descriptor as the block's one timing.
    std::fill_n(fourth.begin() + 54, 18, std::uint8_t{0});
    descriptor(fourth, 54, 0xFE);
    // 1210 x 680 is 0x4BA x 0x2A8, so the shared byte is 0x42; without it the size would read as
    // 186 x 168.
    timing(fourth, 108, {1920, 1080, 1210, 680});  // high nibbles in use
    cases.push_back({"fourth descriptor", fourth, {{1210, 680}}});

    auto short_edid = edid_of(2560, 1440, 597, 336, 60, 34);
    // One byte short of a block. The timing and bytes 21-22 are still there, so it is the length
    // that has to refuse it.
    short_edid.resize(127);
    cases.push_back({"shorter than a base block", short_edid, none});
    auto bad_header = edid_of(2560, 1440, 597, 336, 60, 34);
    // Changes the last of the eight header bytes, so a comparison that stops early would miss it.
    bad_header[7] = 0x01;
    cases.push_back({"wrong header", bad_header, none});
    auto extended = edid_of(2560, 1440, 597, 336, 60, 34);
    // resize keeps the first 128 bytes. The added block does not carry the CTA tag 0x02, and what
    // it holds must not disturb the size from the base block.
    extended.resize(256, 0xAA);
    cases.push_back({"extension blocks", extended, {{597, 336}}});

    for (const auto& c : cases) {
        const auto size = edid_physical_size(c.edid);
        EXPECT_EQ(size.has_value(), c.size.has_value()) << c.what;
        // The check above does not stop the loop, so later cases still run after a mismatch; this
        // guard keeps an empty optional from being dereferenced.
        if (size && c.size) {
            // Exact comparison of doubles works here because the expected sizes are whole
            // millimetres, which a double holds exactly.
            EXPECT_EQ(size->width_mm, c.size->first) << c.what;
            EXPECT_EQ(size->height_mm, c.size->second) << c.what;
        }
    }
}

TEST(WideText, StopsAtNulAndReplacesUnpairedSurrogates) {
    // No terminator in this array: the length has to end the text.
    const char16_t full[4] = {u'A', u'B', u'C', u'D'};
    EXPECT_EQ(wide_to_string(full, 4), "ABCD");
    // The length covers five units, but the text ends at the first NUL and the C and D after it
    // are dropped.
    const char16_t cut[5] = {u'A', u'\0', u'C', u'D', u'\0'};
    EXPECT_EQ(wide_to_string(cut, 5), "A");
    // A high surrogate followed by an ordinary letter: it becomes U+FFFD, the bytes EF BF BD, and
    // the y after it must not be swallowed.
    const char16_t lone[3] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(wide_to_string(lone, 3), "x\xEF\xBF\xBDy");
    // A proper pair is one character: 0x10000 + 0x3D x 0x400 + 0x200 = U+1F600, four bytes in
    // UTF-8.
    const char16_t pair[2] = {0xD83D, 0xDE00};
    EXPECT_EQ(wide_to_string(pair, 2), "\xF0\x9F\x98\x80");
}

TEST(VirtualAdapter, RecognisedInEitherFormAndAnyCase) {
    // Device paths with their prefix and interface class, and a bare instance id: the name may
    // stand anywhere in the text, in upper or lower case.
    for (const char* path : {"\\\\?\\SWD#ORVO#VirtualDisplay-01#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}",
                             "\\\\?\\swd#orvo#virtualdisplay-01#{x}", "SWD\\Orvo\\VIRTUALDISPLAY-01"})
        EXPECT_TRUE(is_orvo_virtual_adapter(path)) << path;
    // A different bus, a different device number, and a mix of both separators, which matches
    // neither of the two spellings.
    for (const char* path : {"\\\\?\\PCI#VEN_10DE&DEV_2684#4&1a2b&0&0008#{x}", "SWD#ORVO#VirtualDisplay-02",
                             "swd#orvo\\virtualdisplay-01"})
        EXPECT_FALSE(is_orvo_virtual_adapter(path)) << path;
}

}  // namespace
}  // namespace orvo::display::display_identity_test
