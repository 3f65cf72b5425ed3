// read_displays on the simulated machine: records, retries, failure texts
// and identity details.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display.h"
#include "sim/display/sim_display_fixture.h"

namespace orvo::display::display_read_test {
namespace {

using namespace std::chrono_literals;
using sim::displays;

// Checks read_displays from its public result down to the calls it makes, using monitors placed on
// the simulated machine. A test describes its monitors, adds them, may plant faults under the name
// of a system call, then reads and compares records, error texts, call counts and elapsed
// simulated time. The argument of read_displays switches the identity lookup on, which adds the
// physical size and the stream host id. Monitors, faults, call counts and clock are shared by all
// reads within a test, so a test that reads several times clears or measures them between steps.
class ReadDisplays : public sim::SimDisplayTest {};

// Three paths cover the ways a native size is found: a usable active size, a zero active width,
// and no target mode at all. The list must keep the order in which the monitors were added.
TEST_F(ReadDisplays, OneRecordPerActivePathInSystemOrder) {
    auto left = physical(1, 0, 0, {2560, 1440, 144, 32, 144000, 1000});
    auto right = physical(2, 2560, -200, {1080, 1920, 60});
    right.rotation = 2;  // 90°
    right.active_size = std::make_pair(0u, 1080u);  // no usable active size
    right.modes = {{1080, 1920, 60}};
    auto clone = physical(3, 0, 0);
    clone.clone_of = left.gdi_name;
    clone.rotation = 3;
    // With no target mode the native size has to come from the source mode, here the 2560 x 1440
    // of the display it clones. Half a turn keeps width and height in place, so the expected
    // native width is still 2560.
    clone.target_mode = false;
    for (const auto& m : {left, right, clone}) displays().add_monitor(m);

    auto result = read_displays(false);
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto& list = *result;
    ASSERT_EQ(list.size(), 3u);

    EXPECT_EQ(list[0].id, "\\\\?\\DISPLAY#DEL4010#5&1a2b3c&0&UID411#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    EXPECT_EQ(list[0].name, "Monitor 1");
    EXPECT_EQ(list[0].device, "\\\\.\\DISPLAY1");
    // Right and bottom are position plus source size. For the second display that is 2560 + 1080 =
    // 3640 and -200 + 1920 = 1720, so a negative origin must survive the sum.
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 2560, 1440}));
    EXPECT_EQ(list[0].connector, 0u);
    EXPECT_EQ(list[0].native_width, 2560u);
    EXPECT_EQ(list[0].native_height, 1440u);
    EXPECT_EQ(list[0].refresh_numerator, 144000u);  // as reported, not reduced
    EXPECT_EQ(list[0].refresh_denominator, 1000u);
    EXPECT_TRUE(list[0].primary);
    EXPECT_FALSE(list[0].is_virtual);
    EXPECT_EQ(list[0].rotation, config::Rotation::Deg0);

    // A zero active width on a display rotated by 90°: the source size, exchanged.
    EXPECT_EQ(list[1].rect, (Rect{2560, -200, 3640, 1720}));
    EXPECT_EQ(list[1].rotation, config::Rotation::Deg90);
    // The source is 1080 x 1920, already turned, and the panel is 1920 x 1080. The rectangle keeps
    // the turned size and the native size is turned back.
    EXPECT_EQ(list[1].native_width, 1920u);
    EXPECT_EQ(list[1].native_height, 1080u);
    EXPECT_FALSE(list[1].primary);

    // The clone of the primary display shares its source and is primary too.
    EXPECT_EQ(list[2].device, "\\\\.\\DISPLAY1");
    EXPECT_TRUE(list[2].primary);
    EXPECT_EQ(list[2].rotation, config::Rotation::Deg180);
    EXPECT_EQ(list[2].native_width, 2560u);

    for (const auto& d : list) {
        EXPECT_FALSE(d.stream_host_id.has_value());
        EXPECT_FALSE(d.width_mm.has_value());
    }
    EXPECT_EQ(sim::core().faults().count("SetupDiGetClassDevsW"), 0u);  // no identity work per poll
}

// Exchanging width and height belongs to the fallback from the source size. An active size
// reported by the target mode already describes the panel, so 3840 x 2160 must come through a 270°
// rotation unchanged.
TEST_F(ReadDisplays, ValidTargetModeKeepsItsActiveSizeWhateverTheRotation) {
    auto m = physical(1, 0, 0, {1080, 1920, 60});
    m.rotation = 4;  // 270°
    m.active_size = std::make_pair(3840u, 2160u);
    displays().add_monitor(m);
    auto result = read_displays(false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)[0].native_width, 3840u);
    EXPECT_EQ((*result)[0].native_height, 2160u);
    EXPECT_EQ((*result)[0].rotation, config::Rotation::Deg270);
}

// A path without a source mode has no position or size to report, so it yields no record. Its name
// requests still run first, which the adapter count of 2 for a list of one shows.
TEST_F(ReadDisplays, PathWithoutSourceModeIsLeftOutAfterItsNameRequests) {
    displays().add_monitor(physical(1, 0, 0));
    auto hidden = physical(2, 1920, 0);
    hidden.source_mode = false;
    displays().add_monitor(hidden);

    auto result = read_displays(false);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].device, "\\\\.\\DISPLAY1");
    EXPECT_EQ(sim::core().faults().count("DisplayConfigGetDeviceInfo(adapter)"), 2u);

    // Its requests count: the second path's failing target name fails the read.
    sim::core().faults().fail("DisplayConfigGetDeviceInfo(target)", 31, sim::core().faults().kAlways, 1);
    // A failed name request counts against the whole read even when the path it belongs to would
    // have been dropped. Skipping such paths before asking for their names would turn this error
    // into a success.
    auto failed = read_displays(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "DisplayConfigGetDeviceInfo(target) failed with Win32 error 31");
}

// Fixes the error texts and the retry budget together. A permanent fault must use up all five
// attempts before the last error is returned with the name of its call.
TEST_F(ReadDisplays, EachFailingCallIsNamedWithItsCode) {
    displays().add_monitor(physical(1, 0, 0));
    // 3221225473 is above 2147483647, so the text is right only if the code is printed unsigned.
    // QueryDisplayConfig appears twice because 122 takes its own path: it is retried inside an
    // attempt and ends in a text without a code.
    const struct {
        const char* call;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"GetDisplayConfigBufferSizes", 87, "GetDisplayConfigBufferSizes failed with Win32 error 87"},
        {"QueryDisplayConfig", 5, "QueryDisplayConfig failed with Win32 error 5"},
        {"DisplayConfigGetDeviceInfo(source)", 50, "DisplayConfigGetDeviceInfo(source) failed with Win32 error 50"},
        {"DisplayConfigGetDeviceInfo(adapter)", 3221225473u,
         "DisplayConfigGetDeviceInfo(adapter) failed with Win32 error 3221225473"},
        {"QueryDisplayConfig", 122, "display topology kept changing while it was read"},
        // A failure that left no code is still a failure.
        {"DisplayConfigGetDeviceInfo(target)", 0, "DisplayConfigGetDeviceInfo(target) failed with Win32 error 1"},
    };
    // Faults and call counts are reset for each row, since the exact counts below would otherwise
    // add up from row to row. The clock keeps running, which is why the elapsed time is taken from
    // a start value.
    for (const auto& c : cases) {
        sim::core().faults().clear_all();
        sim::core().faults().clear_calls();
        sim::core().faults().fail_always(c.call, c.code);
        const auto start = clock.now();
        auto result = read_displays(true);
        ASSERT_FALSE(result.ok()) << c.call;
        EXPECT_EQ(result.error().message(), c.text);
        // Five attempts, each followed by a 20 ms pause.
        EXPECT_EQ(clock.now() - start, 100ms) << c.call;
        // With 122 an attempt asks for sizes and queries three times before giving up, so five
        // attempts make 5 * 3 = 15 size calls. Other failures end the attempt at once and leave 5.
        EXPECT_EQ(sim::core().faults().count("GetDisplayConfigBufferSizes"), c.code == 122 ? 15u : 5u) << c.call;
    }
}

TEST_F(ReadDisplays, LaterAttemptsRecoverAndEarlierErrorsAreDropped) {
    displays().add_monitor(physical(1, 0, 0));
    // Two topology changes inside one attempt are absorbed by its third query.
    sim::core().faults().fail("QueryDisplayConfig", 122, 2);
    auto within = read_displays(false);
    ASSERT_TRUE(within.ok());
    // Queries repeated inside one attempt do not pause, so the clock has not moved.
    EXPECT_EQ(clock.now(), 0ns);

    sim::core().faults().fail("GetDisplayConfigBufferSizes", 87, 4);
    auto fifth = read_displays(false);
    ASSERT_TRUE(fifth.ok()) << fifth.error().message();
    EXPECT_EQ(fifth->size(), 1u);
    // Four failed attempts pause 4 * 20 ms = 80 ms and the fifth succeeds without a pause after
    // it. The earlier errors leave no trace in the result.
    EXPECT_EQ(clock.now(), 80ms);
}

// The stream host id has to be the same on every read and on another port of the same machine, and
// must not depend on the EDID giving a usable size.
TEST_F(ReadDisplays, IdentityDetailsGiveSizeAndAStableStreamHostId) {
    displays().add_monitor(physical(1, 0, 0));
    auto result = read_displays(true);
    ASSERT_TRUE(result.ok());
    const DisplayInfo first = (*result)[0];
    EXPECT_EQ(first.width_mm, 600.0);
    EXPECT_EQ(first.height_mm, 340.0);
    ASSERT_TRUE(first.stream_host_id.has_value());
    EXPECT_EQ(first.stream_host_id->size(), 38u);

    auto again = read_displays(true);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)[0].stream_host_id, first.stream_host_id);

    // The same monitor on another port: only the third instance-id piece differs.
    displays().reset();
    // The port piece goes from 0 to 3 in both the instance id and the monitor path, so the two
    // still describe one device. The EDID stays as it was, and the id must come out equal.
    auto moved = physical(1, 0, 0);
    moved.instance_id = u"DISPLAY\\DEL4010\\5&1a2b3c&3&UID411";
    moved.monitor_path = u"\\\\?\\DISPLAY#DEL4010#5&1a2b3c&3&UID411#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    displays().add_monitor(moved);
    auto other_port = read_displays(true);
    ASSERT_TRUE(other_port.ok());
    EXPECT_EQ((*other_port)[0].stream_host_id, first.stream_host_id);

    // A TV that writes its aspect ratio where its size belongs has no size,
    // but is still listed and named.
    displays().reset();
    auto tv = physical(2, 0, 0);
    tv.edid = sim::make_edid(1600, 900, 2);
    displays().add_monitor(tv);
    auto placeholder = read_displays(true);
    ASSERT_TRUE(placeholder.ok());
    ASSERT_EQ(placeholder->size(), 1u);
    EXPECT_FALSE((*placeholder)[0].width_mm.has_value());
    EXPECT_FALSE((*placeholder)[0].height_mm.has_value());
    EXPECT_TRUE((*placeholder)[0].stream_host_id.has_value());
}

// Identity details are extras: when they cannot be read, the display is still listed and the read
// succeeds. What changes is the source of the stream host id, which falls back to the monitor
// path.
TEST_F(ReadDisplays, IdentityFailuresAreSilent) {
    auto short_edid = physical(1, 0, 0);
    short_edid.edid.resize(100);
    displays().add_monitor(short_edid);
    // The expected ids are computed with the same function read_displays is checked against, once
    // with the path alone and once with all three inputs, so the rows test which inputs arrive and
    // not the id's format.
    const std::string from_path = *stream_host_id(u"", {}, short_edid.monitor_path);
    const std::string from_edid =
        *stream_host_id(short_edid.instance_id, short_edid.edid, short_edid.monitor_path);

    // The last two rows show that the instance id and the EDID are needed together. Losing either
    // one gives the path id, even though the other could still be read.
    const struct {
        const char* fault;
        std::optional<std::string> id;
    } cases[] = {
        {nullptr, from_edid},  // a short EDID has no size but still names the monitor
        {"SetupDiGetClassDevsW", from_path},
        {"SetupDiGetDeviceInterfaceDetailW", from_path},
        {"SetupDiGetDeviceInstanceIdW", from_path},
        {"RegQueryValueExW(EDID)", from_path},
    };
    for (const auto& c : cases) {
        sim::core().faults().clear_all();
        if (c.fault) sim::core().faults().fail_always(c.fault, 13);
        auto result = read_displays(true);
        ASSERT_TRUE(result.ok()) << (c.fault ? c.fault : "none");
        EXPECT_EQ((*result)[0].stream_host_id, c.id) << (c.fault ? c.fault : "none");
        EXPECT_FALSE((*result)[0].width_mm.has_value());
    }
}

// The monitor's own path and the connector number do not decide is_virtual; the adapter path does.
// The connector of 5 is checked because it must be passed on for a virtual monitor as well.
TEST_F(ReadDisplays, VirtualMonitorsAreRecognisedByTheirAdapter) {
    displays().add_monitor(physical(1, 0, 0));
    auto virtual_monitor = physical(2, 1920, 0);
    virtual_monitor.adapter_path = u"\\\\?\\SWD#ORVO#VIRTUALDISPLAY-01#{5b45201d-f2f2-4f3b-85bb-30ff1f953599}";
    virtual_monitor.connector = 5;
    displays().add_monitor(virtual_monitor);
    auto result = read_displays(false);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE((*result)[0].is_virtual);
    EXPECT_TRUE((*result)[1].is_virtual);
    EXPECT_EQ((*result)[1].connector, 5u);
}

TEST_F(ReadDisplays, FixedArraysWithoutNulAreReadWhole) {
    auto m = physical(1, 0, 0);
    // The name has 4 + 7 + 22 = 33 characters, one more than the array holds. The last digit is
    // lost and no NUL is left, so the reader must stop at the array's end.
    m.gdi_name = u"\\\\.\\DISPLAY1234567890123456789012";  // 32 characters, then cut
    m.friendly_name.assign(64, u'N');
    m.friendly_name += std::u16string_view(u"overflow");
    // A lone high surrogate is not valid UTF-16. It becomes U+FFFD, the bytes EF BF BD in UTF-8,
    // and the text around it is kept.
    m.monitor_path = u"bad\xD800path";
    displays().add_monitor(m);
    auto result = read_displays(false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)[0].device, "\\\\.\\DISPLAY123456789012345678901");
    EXPECT_EQ((*result)[0].name, std::string(64, 'N'));
    EXPECT_EQ((*result)[0].id, "bad\xEF\xBF\xBDpath");
}

// 0x7FFFFF00 + 1920 is 2147485312, past the largest 32-bit value 2147483647, so the right edge is
// held there instead of wrapping to a negative number. The top is the smallest value, and adding
// 1080 to it stays in range, so the bottom is exact.
TEST_F(ReadDisplays, RectangleEdgeBeyondTheCoordinateRangeIsHeldAtItsEnd) {
    displays().add_monitor(physical(1, 0x7FFFFF00, -0x7FFFFFFF - 1, {1920, 1080, 60}));
    auto result = read_displays(false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)[0].rect, (Rect{0x7FFFFF00, -0x7FFFFFFF - 1, 0x7FFFFFFF, -0x7FFFFFFF - 1 + 1080}));
}

}  // namespace
}  // namespace orvo::display::display_read_test
