// Identity pieces that are the same in both builds: the SHA-1 provider
// (BCrypt on Windows, libcrypto on host), stream-host ids, EDID sizes,
// wide-text decoding and virtual-adapter recognition.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "display/display.h"

namespace orvo::display::display_identity_test {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string hex(const std::array<std::uint8_t, 20>& digest) {
    std::string out;
    for (auto b : digest) out += fmt::format("{:02x}", b);
    return out;
}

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
        ASSERT_TRUE(digest.has_value()) << c.input;
        EXPECT_EQ(hex(*digest), c.digest) << c.input;
    }
}

const std::u16string kPath = u"\\\\?\\DISPLAY#DEL4321#5&1a2b3c&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const std::u16string kInstance = u"DISPLAY\\DEL4321\\5&1a2b3c&0&UID4352";

TEST(StreamHostId, NameBasedUuidOfTheMonitorIdentity) {
    const std::vector<std::uint8_t> edid = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // content is not checked
    // Expected values computed independently (RFC 4122 version 5, nil namespace).
    const std::string from_edid = "{0c704991-a9af-5af3-b61e-60c2fe6ed58c}";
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
    EXPECT_FALSE(stream_host_id(u"", {}, u"").has_value());
}

std::vector<std::uint8_t> edid_base() {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), e.begin());
    return e;
}

// A detailed timing descriptor at `offset` with the image size in mm.
void timing(std::vector<std::uint8_t>& e, std::size_t offset, std::uint32_t w, std::uint32_t h) {
    e[offset] = 0x01;
    e[offset + 12] = static_cast<std::uint8_t>(w & 0xFF);
    e[offset + 13] = static_cast<std::uint8_t>(h & 0xFF);
    e[offset + 14] = static_cast<std::uint8_t>(((w >> 8) << 4) | (h >> 8));
}

TEST(EdidSize, DescriptorsThenMaximumImageSize) {
    auto first = edid_base();
    timing(first, 54, 597, 336);
    auto after_display_descriptor = edid_base();
    after_display_descriptor[54 + 3] = 0xFC;  // pixel clock zero: a display descriptor
    timing(after_display_descriptor, 72, 1210, 680);  // high nibbles in use
    auto zero_timings = edid_base();
    timing(zero_timings, 54, 0, 0);
    timing(zero_timings, 72, 700, 0);
    zero_timings[21] = 52;
    zero_timings[22] = 29;
    auto nothing = edid_base();
    nothing[21] = 52;
    auto short_edid = first;
    short_edid.resize(127);
    auto bad_header = first;
    bad_header[7] = 0x01;
    auto extended = first;
    extended.resize(256, 0xAA);

    const struct {
        const char* what;
        std::vector<std::uint8_t> edid;
        std::optional<std::pair<double, double>> size;
    } cases[] = {
        {"first timing descriptor", first, {{597, 336}}},
        {"display descriptor skipped", after_display_descriptor, {{1210, 680}}},
        {"centimetres when timings give none", zero_timings, {{520, 290}}},
        {"no size at all", nothing, std::nullopt},
        {"shorter than a base block", short_edid, std::nullopt},
        {"wrong header", bad_header, std::nullopt},
        {"extension blocks", extended, {{597, 336}}},
    };
    for (const auto& c : cases) {
        const auto size = edid_physical_size(c.edid);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
        if (size) {
            EXPECT_EQ(size->width_mm, c.size->first) << c.what;
            EXPECT_EQ(size->height_mm, c.size->second) << c.what;
        }
    }
}

TEST(WideText, StopsAtNulAndReplacesUnpairedSurrogates) {
    const char16_t full[4] = {u'A', u'B', u'C', u'D'};
    EXPECT_EQ(wide_to_string(full, 4), "ABCD");
    const char16_t cut[5] = {u'A', u'\0', u'C', u'D', u'\0'};
    EXPECT_EQ(wide_to_string(cut, 5), "A");
    const char16_t lone[3] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(wide_to_string(lone, 3), "x\xEF\xBF\xBDy");
    const char16_t pair[2] = {0xD83D, 0xDE00};
    EXPECT_EQ(wide_to_string(pair, 2), "\xF0\x9F\x98\x80");
}

TEST(VirtualAdapter, RecognisedInEitherFormAndAnyCase) {
    for (const char* path : {"\\\\?\\SWD#ORVO#VirtualDisplay-01#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}",
                             "\\\\?\\swd#orvo#virtualdisplay-01#{x}", "SWD\\Orvo\\VIRTUALDISPLAY-01"})
        EXPECT_TRUE(is_orvo_virtual_adapter(path)) << path;
    for (const char* path : {"\\\\?\\PCI#VEN_10DE&DEV_2684#4&1a2b&0&0008#{x}", "SWD#ORVO#VirtualDisplay-02",
                             "swd#orvo\\virtualdisplay-01"})
        EXPECT_FALSE(is_orvo_virtual_adapter(path)) << path;
}

}  // namespace
}  // namespace orvo::display::display_identity_test
