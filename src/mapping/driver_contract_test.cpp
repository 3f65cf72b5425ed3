// The simulated ORVO indirect-display driver against what the session
// relies on: it reads the gate when the device is created, refuses a
// malformed gate, brings up one virtual monitor per entry on its connector
// in the gate's mode after a delay, and removes them after the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "display/display_modes.h"
#include "mapping/session_gate.h"
#include "sim/display/sim_display_fixture.h"
#include "virtual_display/virtual_display.h"

namespace orvo::mapping::driver_contract_test {
namespace {

using namespace std::chrono_literals;

// Starts each test with one physical 2560x1440 monitor at 144 Hz, so the virtual monitors join an
// existing desktop and must be told apart from it.
class DriverContract : public sim::SimDisplayTest {
protected:
    void SetUp() override {
        SimDisplayTest::SetUp();
        sim::displays().add_monitor(physical(1, 0, 0, {2560, 1440, 144}));
    }

    std::vector<display::DisplayInfo> virtual_displays(bool with_identity = true) {
        auto list = display::read_displays(with_identity);
        // EXPECT records a failure but lets the helper go on, so success is tested again below
        // before the list is touched.
        EXPECT_TRUE(list.ok());
        std::vector<display::DisplayInfo> out;
        if (list.ok())
            std::copy_if(list->begin(), list->end(), std::back_inserter(out), [](auto& d) { return d.is_virtual; });
        return out;
    }

    std::atomic<bool> cancel{false};
};

// Connector 1 is left out so that a connector cannot be confused with an entry's position, and
// 60000/1001 shows that a fractional rate survives as a fraction.
const std::vector<GateEntry> kGroups0And2 = {{0, {1920, 1200, 60000, 1001}}, {2, {3840, 2160, 240, 1}}};

TEST_F(DriverContract, OneMonitorPerEntryInTheGatesModeThenGoneAfterTheClose) {
    auto gate = open_session_gate(kGroups0And2);
    ASSERT_TRUE(gate.ok()) << gate.error();
    auto device = virtual_display::create_virtual_display_device(cancel);
    ASSERT_TRUE(device.ok()) << device.error().message();
    // The refusal is already known when the create call returns, well before any monitor arrives;
    // an empty text means the gate was accepted.
    EXPECT_EQ(sim::displays().driver_refusal(), "");
    EXPECT_TRUE(virtual_displays(false).empty());  // not yet: the driver takes its time

    clock.sleep_for(500ms);
    // Read with identity this time, because the stream host id and the physical width are checked
    // below.
    const auto monitors = virtual_displays();
    ASSERT_EQ(monitors.size(), 2u);
    // Relies on the displays being listed in the order of the gate's entries, connector 0 before
    // connector 2.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& d = monitors[i];
        const auto& mode = kGroups0And2[i].mode;
        EXPECT_EQ(d.connector, kGroups0And2[i].connector);
        EXPECT_EQ(static_cast<std::uint32_t>(d.rect.right - d.rect.left), mode.width);
        EXPECT_EQ(static_cast<std::uint32_t>(d.rect.bottom - d.rect.top), mode.height);
        EXPECT_EQ(d.refresh_numerator, mode.refresh_numerator);
        EXPECT_EQ(d.refresh_denominator, mode.refresh_denominator);
        EXPECT_EQ(d.rotation, config::Rotation::Deg0);
        EXPECT_TRUE(d.stream_host_id.has_value());
        EXPECT_TRUE(d.width_mm.has_value());
        EXPECT_FALSE(d.primary);
    }
    // Compared in lower case so that two names differing only in case would count as the same
    // device.
    EXPECT_NE(to_ascii_lower(monitors[0].device), to_ascii_lower(monitors[1].device));
    EXPECT_NE(monitors[0].stream_host_id, monitors[1].stream_host_id);

    device->close();
    // Checked before any time has passed, which is why a session's stop has to wait for the
    // monitors to go and cannot take the close as proof.
    EXPECT_EQ(virtual_displays(false).size(), 2u);  // removal takes a moment too
    clock.sleep_for(400ms);
    EXPECT_TRUE(virtual_displays(false).empty());
    gate->close();

    // The same connector comes back with the same identity in a later session.
    auto gate2 = open_session_gate(std::vector<GateEntry>{{2, {1280, 720, 60, 1}}});
    ASSERT_TRUE(gate2.ok());
    auto device2 = virtual_display::create_virtual_display_device(cancel);
    ASSERT_TRUE(device2.ok());
    clock.sleep_for(500ms);
    const auto again = virtual_displays();
    ASSERT_EQ(again.size(), 1u);
    // Index 1 was connector 2 in the first session. The new gate has a different mode and a single
    // entry, so a matching identity can come only from the connector, not from mode or position.
    EXPECT_EQ(again[0].id, monitors[1].id);
    EXPECT_EQ(again[0].stream_host_id, monitors[1].stream_host_id);
}

// Each case starts from a valid block for two groups and overwrites one byte, so the refusal can
// be put down to that byte alone. The counts 0 and 9 stand on either side of the accepted 2.
TEST_F(DriverContract, MalformedGateIsRefused) {
    const struct {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        const char* refusal;
    } cases[] = {
        {"magic", 0, 0x37, "bad magic"},
        {"version", 4, 5, "bad version"},
        {"count zero", 8, 0, "bad entry count"},
        {"count nine", 8, 9, "bad entry count"},
        {"connector", 16, 8, "bad connector"},
    };
    for (const auto& c : cases) {
        auto block = session_gate_block(kGroups0And2);
        ASSERT_TRUE(block.ok());
        (*block)[c.offset] = c.value;
        // Another writer's gate, as the driver would find it.
        auto memory = sim::create_shared_memory("Global\\ORVOSession-v6", kSessionGateSize);
        // The memory lives until the end of the loop body, so it outlasts the device declared in
        // the inner scope and is released before the next case creates the same name.
        ASSERT_TRUE(memory.ok());
        std::memcpy(memory->data(), block->data(), block->size());
        {
            auto device = virtual_display::create_virtual_display_device(cancel);
            // Creating the device succeeds even though the driver refuses the gate, so callers
            // cannot learn of a refusal from this result.
            ASSERT_TRUE(device.ok()) << c.what;
            EXPECT_EQ(sim::displays().driver_refusal(), c.refusal) << c.what;
            // Four times the 500 ms after which a good gate has its monitors up, so an empty list
            // means refusal and not delay.
            clock.sleep_for(2s);
            EXPECT_TRUE(virtual_displays(false).empty()) << c.what;
        }
        // Lets the closed device's removal finish before the next case; the first test sees
        // monitors gone after 400 ms.
        clock.sleep_for(1s);
    }
    auto device = virtual_display::create_virtual_display_device(cancel);
    ASSERT_TRUE(device.ok());
    // The last case's memory has been released by now, so the driver finds no gate at all, which
    // it reports differently from a malformed one.
    EXPECT_EQ(sim::displays().driver_refusal(), "session gate not found");
}

TEST_F(DriverContract, ScriptedOtherModeTakesTheGatesModeWhenApplied) {
    // Set before the device is created, so the monitor arrives at 1920x1080 although its gate asks
    // for 2560x1600. This is the situation in which a session has to apply the mode itself.
    sim::displays().driver_script().initial_mode[0] = sim::SimMode{1920, 1080, 60};
    auto gate = open_session_gate(std::vector<GateEntry>{{0, {2560, 1600, 120, 1}}});
    ASSERT_TRUE(gate.ok());
    auto device = virtual_display::create_virtual_display_device(cancel);
    ASSERT_TRUE(device.ok());
    clock.sleep_for(500ms);
    auto monitors = virtual_displays(false);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].rect.right - monitors[0].rect.left, 1920);
    ASSERT_TRUE(display::apply_display_mode(monitors[0], config::VirtualMode{2560, 1600, 120, 1}).ok());
    // The list is a snapshot, so it has to be read again to show the applied mode.
    monitors = virtual_displays(false);
    EXPECT_EQ(monitors[0].rect.right - monitors[0].rect.left, 2560);
    EXPECT_EQ(monitors[0].refresh_numerator, 120u);

    // A mode the monitor does not list is refused with the display's text.
    auto refused = display::apply_display_mode(monitors[0], config::VirtualMode{1000, 1000, 75, 1});
    ASSERT_FALSE(refused.ok());
    // A denominator of 1 is left out of the text: 75/1 appears as 75.
    EXPECT_EQ(refused.error().message(), monitors[0].device + " does not expose requested mode 1000x1000@75");
}

TEST_F(DriverContract, ClosedBeforeArrivalBringsNothingUp) {
    auto gate = open_session_gate(kGroups0And2);
    ASSERT_TRUE(gate.ok());
    {
        // The device goes out of scope at once, with no time for its monitors to arrive. The gate
        // stays open, so their absence below comes from closing the device and not from a missing
        // gate.
        auto device = virtual_display::create_virtual_display_device(cancel);
        ASSERT_TRUE(device.ok());
    }
    // Ten times the usual arrival time, to catch a monitor that would come up late from a
    // cancelled arrival.
    clock.sleep_for(5s);
    EXPECT_TRUE(virtual_displays(false).empty());
    // The one left is the physical monitor from SetUp, so closing early did not disturb it.
    EXPECT_EQ(sim::displays().active_monitors().size(), 1u);
}

}  // namespace
}  // namespace orvo::mapping::driver_contract_test
