// Mode apply and restore on the simulated machine: end states and the
// ChangeDisplaySettingsExW calls that were (not) made.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_modes.h"
#include "sim/display/sim_display_fixture.h"

namespace orvo::display::display_modes_test {
namespace {

using sim::displays;
using sim::SimMode;

// Matches on the prefix, so the dynamic, stage and apply variants, which the simulator records
// with a suffix in parentheses, all count.
std::size_t change_calls() {
    const auto calls = sim::core().faults().calls();
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("ChangeDisplaySettingsExW", 0) == 0;
    }));
}

TEST(WholeHertz, RoundsToTheNearestHertz) {
    // Covers exact halves (119/2 is 59.5 and becomes 60), sums that would overflow 32 bits, and
    // 1/3, which rounds to a valid 0 and must stay distinct from the empty result of a zero
    // denominator.
    const struct {
        std::uint32_t numerator, denominator;
        std::optional<std::uint32_t> hertz;
    } cases[] = {
        {60000, 1001, 60}, {59, 2, 30}, {119, 2, 60}, {240, 1, 240}, {59940, 1000, 60},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1}, {1, 3, 0}, {60, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whole_hertz(c.numerator, c.denominator), c.hertz) << c.numerator << "/" << c.denominator;
}

class DisplayModes : public sim::SimDisplayTest {
protected:
    // Looks the display up by its monitor path, which the simulated machine reports as the id. A
    // miss records a test failure and returns an empty DisplayInfo, so the calling test carries
    // on.
    DisplayInfo info_of(const std::u16string& monitor_path) {
        auto list = read_displays(true);
        EXPECT_TRUE(list.ok());
        for (const auto& d : *list)
            if (d.id == utf16_to_utf8(monitor_path)) return d;
        ADD_FAILURE() << "no such display";
        return {};
    }
};

// The request of 119880/1000 rounds to (119880 + 500) / 1000 = 120, which selects the second
// listed mode. The monitor starts out rotated so that the orientation reset is visible in the
// result.
TEST_F(DisplayModes, ApplyPutsTheDisplayIntoTheMatchingModeUnrotated) {
    auto m = physical(1, 0, 0, {1920, 1080, 60});
    m.modes = {{1920, 1080, 60}, {2560, 1440, 120, 24}, {2560, 1440, 60}};
    m.rotation = 2;
    displays().add_monitor(m);
    const DisplayInfo display = info_of(m.monitor_path);
    // Drops the calls recorded during setup, so the exact counts below cover the apply alone.
    sim::core().faults().clear_calls();

    auto result = apply_display_mode(display, config::VirtualMode{2560, 1440, 119880, 1000});
    ASSERT_TRUE(result.ok()) << result.error().message();
    const auto now = displays().current_mode(m.gdi_name);
    EXPECT_EQ(now->width, 2560u);
    EXPECT_EQ(now->frequency, 120u);
    EXPECT_EQ(now->bits_per_pel, 24u);  // the enumerated record's depth is kept
    EXPECT_EQ(now->orientation, 0u);
    EXPECT_EQ(sim::core().faults().count("ChangeDisplaySettingsExW(dynamic)"), 1u);
    // Index 0 is the 1920x1080 mode and index 1 matches, so the search stops after two calls
    // without reaching the third mode.
    EXPECT_EQ(sim::core().faults().count("EnumDisplaySettingsExW"), 2u);
    EXPECT_FALSE(displays().staged_mode(m.gdi_name).has_value());  // not written to the registry
}

// Walks the failures in the order the function meets them: an invalid rate, no matching mode, then
// a refusal by the system.
TEST_F(DisplayModes, ApplyFailures) {
    auto m = physical(1, 0, 0, {1920, 1080, 60});
    m.modes = {{1920, 1080, 60}, {3840, 2160, 60}, {3840, 2160, 30}};
    displays().add_monitor(m);
    const DisplayInfo display = info_of(m.monitor_path);

    auto zero = apply_display_mode(display, config::VirtualMode{3840, 2160, 60, 0});
    EXPECT_EQ(zero.error().message(), "requested refresh rate is invalid");

    // The size is listed at 60 and 30 Hz only, which shows that a matching size with another rate
    // is not accepted as a substitute.
    auto other_rates = apply_display_mode(display, config::VirtualMode{3840, 2160, 240, 1});
    EXPECT_EQ(other_rates.error().message(), "\\\\.\\DISPLAY1 does not expose requested mode 3840x2160@240");

    // The status is injected as unsigned but appears as -1 in the message. The 60000/1001 request
    // rounds to 60 and finds a listed mode, so the failure comes from the change call itself.
    sim::core().faults().fail("ChangeDisplaySettingsExW(dynamic)", static_cast<std::uint32_t>(-1));
    auto rejected = apply_display_mode(display, config::VirtualMode{3840, 2160, 60000, 1001});
    EXPECT_EQ(rejected.error().message(),
              "ChangeDisplaySettingsExW(\\\\.\\DISPLAY1) rejected native mode 3840x2160@60 with status -1");
    EXPECT_EQ(displays().current_mode(m.gdi_name)->width, 1920u);
}

// Sets up two monitors side by side, the right one starting at x = 1920 where the left one ends,
// and keeps a snapshot of both as the state to restore.
class Restore : public DisplayModes {
protected:
    void SetUp() override {
        DisplayModes::SetUp();
        // The fractional rate lets tests tell an exact restore of 60000/1001 from one that merely
        // reaches 60 Hz.
        left = physical(1, 0, 0, {1920, 1080, 60, 32, 60000, 1001});
        left.modes = {{1920, 1080, 60, 32, 60000, 1001}, {1280, 720, 60}};
        right = physical(2, 1920, 0, {2560, 1440, 144});
        right.modes = {{2560, 1440, 144}, {1920, 1080, 60}};
        displays().add_monitor(left);
        displays().add_monitor(right);
        // The snapshot has to be taken after both monitors are added and before a test changes
        // either of them.
        auto list = read_displays(true);
        ASSERT_TRUE(list.ok());
        saved = *list;
        sim::core().faults().clear_calls();
    }

    // Moves a display as a session would have (dynamically).
    void change(const sim::MonitorSpec& m, std::uint32_t w, std::uint32_t h, std::uint32_t hz,
                std::int32_t x) {
        sim::SimDevMode mode;
        mode.fields = 0x20 | 0x80000 | 0x100000 | 0x400000;
        mode.width = w;
        mode.height = h;
        mode.frequency = hz;
        mode.x = x;
        ASSERT_EQ(displays().change_display_settings(&m.gdi_name, &mode, 4), 0);
        // Forgets this change, so later counts hold only what the restore itself does.
        sim::core().faults().clear_calls();
    }

    sim::MonitorSpec left, right;
    std::vector<DisplayInfo> saved;
};

// The extra virtual entry shares its id with a connected monitor but asks for 1000x1000, which
// that monitor does not list. If it were not skipped, the restore would fail with a missing mode.
TEST_F(Restore, NothingChangedMakesNoCall) {
    auto virtual_saved = saved;
    virtual_saved.push_back(saved[0]);
    virtual_saved.back().is_virtual = true;
    virtual_saved.back().rect = {5000, 0, 6000, 1000};  // ignored: virtual
    ASSERT_TRUE(restore_physical_topology(virtual_saved).ok());
    EXPECT_EQ(change_calls(), 0u);
}

TEST_F(Restore, StagesChangedDisplaysThenAppliesThemTogether) {
    change(right, 1920, 1080, 60, 1280);
    change(left, 1280, 720, 60, 0);
    // The snapshot still holds the old name, so the restore has to match by id and stage under the
    // name just read.
    displays().rename_source(right.gdi_name, u"\\\\.\\DISPLAY7");  // the GDI name changed meanwhile
    ASSERT_TRUE(restore_physical_topology(saved).ok());
    const auto calls = sim::core().faults().calls();
    std::vector<std::string> changes;
    for (const auto& c : calls)
        if (c.rfind("ChangeDisplaySettingsExW", 0) == 0) changes.push_back(c);
    // One stage call per changed display, then a single apply. An apply between the two stages
    // would show up here as a different sequence.
    EXPECT_EQ(changes, (std::vector<std::string>{"ChangeDisplaySettingsExW(stage)", "ChangeDisplaySettingsExW(stage)",
                                                 "ChangeDisplaySettingsExW(apply)"}));
    auto after = read_displays(false);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ((*after)[0].rect, saved[0].rect);
    // The numerator is 60000 again, not 60, so the original fraction came back along with the
    // size.
    EXPECT_EQ((*after)[0].refresh_numerator, 60000u);
    EXPECT_EQ((*after)[1].rect, saved[1].rect);
    EXPECT_EQ((*after)[1].device, "\\\\.\\DISPLAY7");
    EXPECT_EQ((*after)[1].refresh_numerator, 144u);
}

// Only the left entry is edited, from 60000/1001 to 59940/1000. Both round to 60, so the same mode
// is found, but the unequal fractions still cause one stage and one apply.
TEST_F(Restore, SameWholeHertzButAnotherFractionIsRestaged) {
    saved[0].refresh_numerator = 59940;
    saved[0].refresh_denominator = 1000;
    ASSERT_TRUE(restore_physical_topology(saved).ok());
    EXPECT_EQ(sim::core().faults().count("ChangeDisplaySettingsExW(stage)"), 1u);
    EXPECT_EQ(sim::core().faults().count("ChangeDisplaySettingsExW(apply)"), 1u);
}

// A saved display with no current match must not end the loop: the left one is gone, and the right
// one after it still returns to 2560 wide.
TEST_F(Restore, UnpluggedDisplayIsSkipped) {
    change(right, 1920, 1080, 60, 1920);
    displays().remove_monitor(left.monitor_path);
    ASSERT_TRUE(restore_physical_topology(saved).ok());
    EXPECT_EQ(displays().current_mode(right.gdi_name)->width, 2560u);
}

TEST_F(Restore, StagingFailureLeavesEarlierStagesUnapplied) {
    change(left, 1280, 720, 60, 0);
    change(right, 1920, 1080, 60, 1280);
    // The last two arguments let the first stage call through and fail the second, so the left
    // display is stored before the right one is refused.
    sim::core().faults().fail("ChangeDisplaySettingsExW(stage)", static_cast<std::uint32_t>(-2), 1, 1);
    auto result = restore_physical_topology(saved);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "could not stage saved topology for \\\\.\\DISPLAY2: status -2");
    EXPECT_EQ(sim::core().faults().count("ChangeDisplaySettingsExW(apply)"), 0u);
    // The left display's saved mode is stored while its active mode is still 1280 wide, because
    // the error returns before the apply call.
    EXPECT_TRUE(displays().staged_mode(left.gdi_name).has_value());
    EXPECT_EQ(displays().current_mode(left.gdi_name)->width, 1280u);
}

TEST_F(Restore, Failures) {
    // The left display must differ from the snapshot, or the unedited rows would find nothing to
    // stage and never reach the apply call. No row gets through a successful apply, so this one
    // change serves them all.
    change(left, 1280, 720, 60, 0);
    // Each row edits a copy of the snapshot, injects a fault, or both edits nothing and injects
    // one. With left and top at 0, a right or bottom edge of -1 gives a size of -1; a right edge
    // of 1000 gives 1000x1080, which is not listed.
    const struct {
        const char* what;
        void (*edit)(std::vector<DisplayInfo>&);
        const char* fault;
        const char* text;
    } cases[] = {
        {"negative width", [](auto& s) { s[0].rect.right = -1; }, nullptr, "saved display width is invalid"},
        {"negative height", [](auto& s) { s[0].rect.bottom = -1; }, nullptr, "saved display height is invalid"},
        {"zero denominator", [](auto& s) { s[0].refresh_denominator = 0; }, nullptr,
         "saved display refresh rate is invalid"},
        {"mode gone", [](auto& s) { s[0].rect.right = 1000; }, nullptr,
         "\\\\.\\DISPLAY1 no longer exposes saved mode 1000x1080@60"},
        {"apply rejected", [](auto&) {}, "ChangeDisplaySettingsExW(apply)",
         "could not apply saved physical topology: status -1"},
        {"read fails", [](auto&) {}, "QueryDisplayConfig", "QueryDisplayConfig failed with Win32 error 4294967295"},
    };
    for (const auto& c : cases) {
        auto edited = saved;
        c.edit(edited);
        // Removes the previous row's fault, which would otherwise keep failing calls in the rows
        // that follow.
        sim::core().faults().clear_all();
        if (c.fault) sim::core().faults().fail_always(c.fault, 0xFFFFFFFFu);
        auto result = restore_physical_topology(edited);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().message(), c.text) << c.what;
    }
}

}  // namespace
}  // namespace orvo::display::display_modes_test
