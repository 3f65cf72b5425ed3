// The display machine as the rest of the simulated machine sees it: active
// monitors, change notifications, and GDI's dynamic versus staged changes.
#include <gtest/gtest.h>

#include "sim/display/sim_display_fixture.h"

namespace orvo::sim::display_machine_test {
namespace {

class DisplayMachineTest : public SimDisplayTest {};

// The size member keeps SimDevMode's default, so records built here pass the size check that
// wrong_size fails further down.
SimDevMode mode_of(std::uint32_t w, std::uint32_t h, std::uint32_t hz, std::int32_t x, std::int32_t y) {
    SimDevMode m;
    m.fields = 0x20 | 0x80000 | 0x100000 | 0x400000;
    m.width = w;
    m.height = h;
    m.frequency = hz;
    m.x = x;
    m.y = y;
    return m;
}

TEST_F(DisplayMachineTest, StagedChangesShowOnlyOnceApplied) {
    auto a = physical(1, 0, 0);
    // The staged change below depends on the 1280 x 720 entry, since a mode missing from this list
    // is refused with -2.
    a.modes = {{1920, 1080, 60}, {1280, 720, 60}};
    displays().add_monitor(a);
    displays().add_monitor(physical(2, 1920, 0));
    int notified = 0;
    const auto id = displays().add_observer([&] { ++notified; });

    const SimDevMode small = mode_of(1280, 720, 60, 0, 0);
    EXPECT_EQ(displays().change_display_settings(&a.gdi_name, &small, 0x1 | 0x10000000), 0);
    EXPECT_EQ(displays().active_monitors()[0].rect, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(notified, 0);
    // A null name with a null mode commits what was staged: the rectangle shrinks, the observer
    // hears of it once, and the staged entry is gone.
    EXPECT_EQ(displays().change_display_settings(nullptr, nullptr, 0), 0);
    EXPECT_EQ(displays().active_monitors()[0].rect, (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(displays().staged_mode(a.gdi_name).has_value());

    // Unlisted modes and malformed records are refused, and change nothing.
    const SimDevMode unlisted = mode_of(800, 600, 60, 0, 0);
    EXPECT_EQ(displays().change_display_settings(&a.gdi_name, &unlisted, 4), -2);
    SimDevMode wrong_size = small;
    wrong_size.size = 188;
    EXPECT_EQ(displays().change_display_settings(&a.gdi_name, &wrong_size, 4), -5);
    const std::u16string nobody = u"\\\\.\\DISPLAY9";
    EXPECT_EQ(displays().change_display_settings(&nobody, &small, 4), -5);
    EXPECT_EQ(notified, 1);

    displays().remove_observer(id);
    displays().remove_monitor(a.monitor_path);
    // Still 1 because the observer was removed before the monitor was.
    EXPECT_EQ(notified, 1);
    const auto left = displays().active_monitors();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].gdi_name, "\\\\.\\DISPLAY2");
    EXPECT_FALSE(left[0].primary);
}

TEST_F(DisplayMachineTest, CloneSharesItsSourceAndItsMode) {
    auto a = physical(1, 0, 0);
    displays().add_monitor(a);
    auto b = physical(2, 0, 0);
    b.clone_of = a.gdi_name;
    displays().add_monitor(b);
    // One source drives both monitors, so the active list counts it once while query_config still
    // reports a path for each monitor.
    EXPECT_EQ(displays().active_monitors().size(), 1u);
    std::vector<SimPathRecord> paths;
    std::vector<SimModeRecord> modes;
    ASSERT_TRUE(displays().query_config(2, 3, paths, modes).ok());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].source_mode_idx, paths[1].source_mode_idx);
    // Two paths exist, so room for 1 fails where room for 2 passed above.
    EXPECT_EQ(displays().query_config(1, 3, paths, modes).code(), 122u);  // too small
    displays().remove_monitor(a.monitor_path);
    EXPECT_EQ(displays().active_monitors().size(), 1u);  // still shown by the clone
}

TEST(SimEdid, BaseBlockIsWellFormed) {
    const auto edid = make_edid(1210, 680, 7);
    ASSERT_EQ(edid.size(), 128u);
    unsigned sum = 0;
    for (auto b : edid) sum += b;
    // The last byte of an EDID block is a checksum, chosen so that all 128 bytes add up to a
    // multiple of 256.
    EXPECT_EQ(sum % 256, 0u);
    // Each size is a low byte plus a nibble of the shared byte 68. 1210 is 0x4BA: byte 66 holds
    // 0xBA and the upper nibble 4, giving 186 + 1024. 680 is 0x2A8, giving 168 + 512.
    EXPECT_EQ(edid[54 + 12] + ((edid[54 + 14] >> 4) << 8), 1210);
    EXPECT_EQ(edid[54 + 13] + ((edid[54 + 14] & 0x0F) << 8), 680);
    EXPECT_EQ(make_edid(1210, 680, 7), edid);
    EXPECT_NE(make_edid(1210, 680, 8), edid);
}

}  // namespace
}  // namespace orvo::sim::display_machine_test
