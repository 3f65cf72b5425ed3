// The software device on the simulated machine: what SwDeviceCreate was
// given, and the system's callback arriving on its own thread or late.
#include <gtest/gtest.h>

#include "sim/display/sim_display_fixture.h"
#include "virtual_display/virtual_display.h"

namespace orvo::virtual_display::virtual_display_sim_test {
namespace {

using namespace std::chrono_literals;

class SimDevice : public sim::SimDisplayTest {};

// The device lives in the inner block, so its destructor does the closing: one device is open
// inside, and after the block none is, with a single SwDeviceClose counted.
TEST_F(SimDevice, RecordsTheParametersAndRemovesTheDeviceOnClose) {
    std::atomic<bool> cancel{false};
    {
        auto device = create_virtual_display_device(cancel);
        ASSERT_TRUE(device.ok()) << device.error().message();
        EXPECT_EQ(sim::displays().open_devices(), 1u);
        const auto created = sim::displays().created_devices();
        ASSERT_EQ(created.size(), 1u);
        const auto& p = created[0];
        EXPECT_EQ(p.enumerator, u"ORVO");
        EXPECT_EQ(p.parent, u"HTREE\\ROOT\\0");
        EXPECT_EQ(p.cb_size, 72u);
        EXPECT_EQ(p.instance_id, u"VirtualDisplay-01");
        EXPECT_EQ(p.hardware_ids, (std::vector<std::u16string>{u"ORVO\\IndirectDisplay"}));
        EXPECT_TRUE(p.compatible_ids.empty());
        EXPECT_EQ(p.container_id, "{71D2C4B2-0E4E-4A65-93C5-80C9C616F42C}");
        // The three capability flags combine as 0x1 | 0x2 | 0x8 = 0xB.
        EXPECT_EQ(p.capabilities, 0xBu);
        EXPECT_EQ(p.description, u"ORVO Virtual Display");
        EXPECT_EQ(p.location, u"Software device");
        EXPECT_FALSE(p.has_security_descriptor);
        EXPECT_EQ(p.property_count, 0u);
    }
    EXPECT_EQ(sim::displays().open_devices(), 0u);
    EXPECT_EQ(sim::core().faults().count("SwDeviceClose"), 1u);
}

// Goes through the ways a creation can fail, in order: the call refuses, the callback reports an
// error, and no callback comes in time. Only the later two have a handle to close, so the close
// count must stay at 0 through the refusals.
TEST_F(SimDevice, FailuresLeaveNoDeviceBehind) {
    std::atomic<bool> cancel{false};
    sim::core().faults().fail("SwDeviceCreate", 0x80070005u);
    auto refused = create_virtual_display_device(cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().hresult, 0x80070005u);
    EXPECT_EQ(sim::core().faults().count("SwDeviceClose"), 0u);

    // A refusal that left no code is still a refusal: no wait for a device.
    sim::core().faults().fail("SwDeviceCreate", 0);
    // The simulated time is noted because entering the wait would move it; an equal reading
    // afterwards shows that the refusal returned at once.
    const auto refused_at = clock.now();
    auto silent = create_virtual_display_device(cancel);
    ASSERT_FALSE(silent.ok());
    EXPECT_NE(silent.error().hresult, kHresultTimeout);
    EXPECT_EQ(clock.now(), refused_at);
    EXPECT_EQ(sim::core().faults().count("SwDeviceClose"), 0u);

    // Here the call itself succeeds and the failure comes through the callback, so the device
    // exists and must be closed before the error is returned.
    sim::displays().device_script().create_result = 0x8007001Fu;
    auto reported = create_virtual_display_device(cancel);
    ASSERT_FALSE(reported.ok());
    EXPECT_EQ(reported.error().hresult, 0x8007001Fu);
    EXPECT_EQ(sim::displays().open_devices(), 0u);

    // A callback that does not come in time arrives after the wait ended.
    sim::displays().device_script() = sim::DeviceScript{};
    sim::displays().device_script().callback = sim::DeviceScript::Callback::held;
    const auto start = clock.now();
    auto timed_out = create_virtual_display_device(cancel);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error().hresult, kHresultTimeout);
    EXPECT_GE(clock.now() - start, 10s);
    EXPECT_EQ(sim::displays().open_devices(), 0u);
    // The waiter has already dropped its share of the creation state. The callback's own reference
    // keeps that state alive, and the late result lands in a slot that nobody reads.
    sim::displays().deliver_held_callbacks();
    EXPECT_EQ(sim::displays().open_devices(), 0u);
}

TEST_F(SimDevice, CallbackOnASystemThreadAfterItsDelay) {
    std::atomic<bool> cancel{false};
    // Two seconds lie well inside the ten-second limit, so the wait must last at least that long
    // and still end in success.
    sim::displays().device_script().callback_delay = 2s;
    const auto start = clock.now();
    auto device = create_virtual_display_device(cancel);
    ASSERT_TRUE(device.ok()) << device.error().message();
    EXPECT_GE(clock.now() - start, 2s);
    EXPECT_LT(clock.now() - start, 10s);
}

}  // namespace
}  // namespace orvo::virtual_display::virtual_display_sim_test
