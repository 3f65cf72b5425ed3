// The stream hosts of a running mapping, over a system whose script runs
// are canned: what is launched for which group-ready event, on which port,
// and what a restart and the stops send.
#include <gtest/gtest.h>

#include <mutex>

#include "app/stream_hosts.h"
#include "eventually.h"
#include "stream_host/stream_host_test_support.h"

namespace orvo::app::stream_hosts_test {
namespace {

namespace sh = orvo::stream_host;

constexpr const char* kId = "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}";

config::MappingGroupRequest group(std::uint32_t id) {
    return config::MappingGroupRequest{id, config::kDefaultVirtualMode, config::Rotation::Deg0,
                                       config::StreamOnlyRoute{}};
}

// Without the id the optional stays empty, which group_ready() refuses before it looks for a port.
mapping::MappingEvent::GroupReady ready(std::uint32_t id, bool with_stream_host_id = true) {
    mapping::MappingEvent::GroupReady r;
    r.group_id = id;
    if (with_stream_host_id) r.stream_host_id = kId;
    return r;
}

// The sender appends here while the test polls and reads, so both sides take the mutex.
struct Results {
    std::mutex mutex;
    std::vector<sh::StreamHostResult> results;
};

class Hosts : public ::testing::Test {
protected:
    Hosts() {
        for (int i = 0; i < 8; ++i) system->answer("{\"ok\":true,\"port\":0,\"pid\":7}");
    }
    sh::StreamHostWorkerDeps deps() {
        sh::StreamHostWorkerDeps d;
        d.system = system;
        d.log = [](diagnostics::LogLevel, std::string_view, std::string_view,
                   const std::optional<diagnostics::MappingSessionId>&, std::string_view) {};
        return d;
    }
    sh::StreamHostResultSender sender() {
        // The shared pointer is captured by value, so the results live as long as any copy of the
        // sender.
        return [r = results](sh::StreamHostResult result) {
            std::lock_guard lock(r->mutex);
            r->results.push_back(std::move(result));
            return true;
        };
    }
    // The exit drops the launches still queued: a test that counts them
    // waits for their answers first.
    void wait_for_results(std::size_t count) {
        // More results than `count` also pass here; a test that needs an exact number checks it
        // afterwards.
        EXPECT_TRUE(orvo::testing::eventually(
            [&] {
                std::lock_guard lock(results->mutex);
                return results->results.size() >= count;
            },
            std::chrono::seconds(30)));
    }
    std::shared_ptr<sh::testing::CannedSystem> system = std::make_shared<sh::testing::CannedSystem>();
    std::shared_ptr<Results> results = std::make_shared<Results>();
};

TEST_F(Hosts, ReadyGroupsWithAStreamHostIdAndAReservedPortAreLaunchedOnTheirFamily) {
    StreamHosts hosts(sender(), deps());
    ASSERT_TRUE(hosts.reserve({group(0), group(2), group(5)}).ok());
    // Ports follow the position in the request, not the id: 54321, then 54321 + 27 = 54348 for
    // group 2 and 54348 + 27 = 54375 for group 5.
    EXPECT_EQ(hosts.ports(), (sh::StreamHostPortMap{{0, 54321}, {2, 54348}, {5, 54375}}));
    EXPECT_TRUE(hosts.group_ready(ready(2), 1));
    EXPECT_FALSE(hosts.group_ready(ready(5, false), 1));  // no stream-host id
    EXPECT_FALSE(hosts.group_ready(ready(7), 1));         // no reserved port
    // No result has been passed to launch_result(), so this restart relies on the record
    // group_ready() made and reuses 54348.
    EXPECT_TRUE(hosts.restart(2, 1));
    // Group 5 has a reserved port but was never launched, and a reservation alone does not allow a
    // restart.
    EXPECT_FALSE(hosts.restart(5, 1));
    hosts.stop_all();
    EXPECT_TRUE(hosts.ports().empty());
    EXPECT_FALSE(hosts.restart(2, 1));
    wait_for_results(2);
    hosts.shutdown();
    // First the left-overs of an earlier run go, last the final stop.
    EXPECT_EQ(sh::testing::script_actions(*system), (std::vector<std::string>{"StopAll", "Start 2 54348", "Restart 2 54348", "StopAll",
                                                          "StopAll"}));
    std::lock_guard lock(results->mutex);
    // The Start and the Restart give one result each; the three StopAll runs and the refused calls
    // give none.
    ASSERT_EQ(results->results.size(), 2u);
    EXPECT_EQ(results->results[0].session_serial, 1u);
    EXPECT_EQ(results->results[0].port, 54348);
}

TEST_F(Hosts, ARestartUsesTheDeployedPort) {
    StreamHosts hosts(sender(), deps());
    ASSERT_TRUE(hosts.reserve({group(0)}).ok());
    ASSERT_TRUE(hosts.group_ready(ready(0), 3));
    // The worker's results go to the sender and not back into `hosts`, so the test hands over a
    // result of its own.
    sh::StreamHostResult result;
    result.stream_host_id = kId;
    result.session_serial = 3;
    result.group_id = 0;
    result.port = 54321;
    // `port` keeps the 54321 that was asked for while `outcome` carries the port deployed; the two
    // differ so that the checks show which one is recorded.
    result.outcome = std::uint16_t{60000};
    hosts.launch_result(result);
    EXPECT_EQ(hosts.instance_port(0), 60000);
    result.outcome = fail(std::string("no"));
    hosts.launch_result(result);  // a failed launch keeps what was recorded
    EXPECT_EQ(hosts.instance_port(0), 60000);
    ASSERT_TRUE(hosts.restart(0, 3));
    wait_for_results(2);
    hosts.shutdown();
    // Without a stop_all() call there are just two StopAll runs, the constructor's and the one of
    // shutdown().
    EXPECT_EQ(sh::testing::script_actions(*system), (std::vector<std::string>{"StopAll", "Start 0 54321", "Restart 0 60000", "StopAll"}));
}

TEST_F(Hosts, AFailedReservationChangesNothing) {
    StreamHosts hosts(sender(), deps());
    ASSERT_TRUE(hosts.reserve({group(1)}).ok());
    std::vector<config::MappingGroupRequest> too_many;
    // The ids repeat from 0 to 7, so it is the number of entries that exhausts the ports: at 27
    // ports apart, 2500 entries would span 67500, more than a 16-bit port number can reach.
    for (std::uint32_t i = 0; i < 2500; ++i) too_many.push_back(group(i % 8));
    auto refused = hosts.reserve(too_many);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "No complete Sunshine port family remains");
    // The first reservation is still there: reserve() returns its error before it assigns
    // `ports_`. Group 1 holds 54321 because it was first in its request.
    EXPECT_EQ(hosts.ports(), (sh::StreamHostPortMap{{1, 54321}}));
}

}  // namespace
}  // namespace orvo::app::stream_hosts_test
