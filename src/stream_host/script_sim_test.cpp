// The stream host of the simulated machine, as the host programs run it:
// the built-in machine has one that starts each instance on the port it is
// given; a description can leave it out, and every launch then fails as on
// an installation without the instance manager.
#include <gtest/gtest.h>

#include "sim/machine/machine.h"
#include "stream_host/script.h"

namespace orvo::stream_host::script_sim_test {
namespace {

constexpr const char* kStreamHostId = "{6f1c7a52-3b8e-4d0a-9c21-5e7f0b4d2a19}";

TEST(SimulatedStreamHost, TheBuiltInMachineHasOneAndADescriptionCanLeaveItOut) {
    {
        sim::FreshMachine machine;
        EXPECT_TRUE(locate_stream_host_script().ok());
        auto started = launch_stream_host(false, 0, kStreamHostId, 54321);
        ASSERT_TRUE(started.ok()) << started.error();
        EXPECT_EQ(started->port, 54321);
        EXPECT_NE(started->pid, 0u);
        auto restarted = launch_stream_host(true, 1, kStreamHostId, 54348);
        ASSERT_TRUE(restarted.ok()) << restarted.error();
        EXPECT_EQ(restarted->port, 54348);
        EXPECT_TRUE(stop_all_stream_hosts().ok());
    }
    auto without = sim::parse_machine_description(R"({"stream_host": {"installed": false}})");
    ASSERT_TRUE(without.ok()) << without.error();
    EXPECT_FALSE(without->stream_host_installed);
    EXPECT_EQ(without->monitors.size(), sim::default_machine_description().monitors.size());
    sim::FreshMachine machine(*without);
    auto started = launch_stream_host(false, 0, kStreamHostId, 54321);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), text::script_missing);
    ASSERT_FALSE(stop_all_stream_hosts().ok());
    EXPECT_EQ(stop_all_stream_hosts().error(), text::script_missing);
}

}  // namespace
}  // namespace orvo::stream_host::script_sim_test
