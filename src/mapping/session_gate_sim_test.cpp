// The session gate on the simulated machine: each failing call's text, what
// is released on every path, and a second process refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "mapping/session_gate.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/machine/machine.h"

namespace orvo::mapping::session_gate_sim_test {
namespace {

const std::vector<GateEntry> kOne = {{0, {2560, 1440, 120, 1}}};

// Gives each test a namespace built from the process id and the test's name, so parallel runs do
// not meet. Children made by fork keep the namespace already set, which is how they find the
// parent's gate.
class SimGate : public ::testing::Test {
protected:
    void SetUp() override {
        sim::machine().reset();
        sim::set_object_namespace("simgate-" + std::to_string(getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The reset comes before the leftover check, and the namespace is removed last because the
        // check still needs it.
        sim::machine().reset();
        // Every process of the test has let go of its objects.
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
    }
};

// Fails one call at a time and checks the text, the absence of the named object, and the count of
// releases. Code 0 must also read as a failure, reported as 0x80070001.
TEST_F(SimGate, EachFailingCallIsNamedAndNothingIsLeftBehind) {
    const struct {
        const char* call;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"OpenProcessToken", 5, "OpenProcessToken: Access is denied. (0x80070005)"},
        {"GetTokenInformation", 87, "GetTokenInformation: The parameter is incorrect. (0x80070057)"},
        {"ConvertSidToStringSidW", 8,
         "ConvertSidToStringSidW: Not enough memory resources are available to process this command. (0x80070008)"},
        {"ConvertStringSecurityDescriptorToSecurityDescriptorW", 1336, "security descriptor: 0x80070538"},
        {"CreateFileMappingW", 5, "create session gate: Access is denied. (0x80070005)"},
        {"MapViewOfFile", 8, "map session gate failed"},
        // A failure that leaves no code is a failure all the same.
        {"OpenProcessToken", 0, "OpenProcessToken: Incorrect function. (0x80070001)"},
        {"GetTokenInformation", 0, "GetTokenInformation: Incorrect function. (0x80070001)"},
        {"ConvertSidToStringSidW", 0, "ConvertSidToStringSidW: Incorrect function. (0x80070001)"},
        {"ConvertStringSecurityDescriptorToSecurityDescriptorW", 0,
         "security descriptor: Incorrect function. (0x80070001)"},
        {"CreateFileMappingW", 0, "create session gate: Incorrect function. (0x80070001)"},
        {"MapViewOfFile", 0, "map session gate failed"},
    };
    for (const auto& c : cases) {
        // The counts below are for one case, so each case starts on a reset machine, and the fault
        // is planned only after that.
        sim::machine().reset();
        sim::core().faults().fail(c.call, c.code);
        auto gate = open_session_gate(kOne);
        ASSERT_FALSE(gate.ok()) << c.call;
        EXPECT_EQ(gate.error(), c.text);
        EXPECT_FALSE(sim::named_object_exists("Global\\ORVOSession-v6")) << c.call;
        const auto& faults = sim::core().faults();
        // The token is closed once opened; the descriptor freed once made.
        const bool token_opened = std::string(c.call) != "OpenProcessToken";
        // CreateFileMappingW is called right after the descriptor is made, so a logged call proves
        // there was one to free, even if that call itself failed.
        const bool descriptor_made = faults.count("CreateFileMappingW") > 0;
        const bool mapping_made = std::string(c.call) == "MapViewOfFile";
        // Gives 0 closes when the token never opened, 1 for the token alone, and 2 when
        // MapViewOfFile fails and the new mapping must go too.
        EXPECT_EQ(faults.count("CloseHandle"), (token_opened ? 1u : 0u) + (mapping_made ? 1u : 0u)) << c.call;
        EXPECT_EQ(faults.count("LocalFree(security descriptor)"), descriptor_made ? 1u : 0u) << c.call;
    }
}

TEST_F(SimGate, CallsInOrderAndTheViewIsUnmapped) {
    auto gate = open_session_gate(kOne);
    ASSERT_TRUE(gate.ok());
    std::vector<std::string> calls = sim::core().faults().calls();
    // The token is closed before its SID is converted, while the descriptor is freed last, by
    // Held's destructor, after the view is gone.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "OpenProcessToken", "GetTokenInformation(size)", "GetTokenInformation", "CloseHandle",
                         "ConvertSidToStringSidW", "LocalFree(SID)",
                         "ConvertStringSecurityDescriptorToSecurityDescriptorW", "CreateFileMappingW",
                         "MapViewOfFile", "UnmapViewOfFile", "LocalFree(security descriptor)"}));
    gate->close();
    // One close was the token's during opening, the second is the gate's own.
    EXPECT_EQ(sim::core().faults().count("CloseHandle"), 2u);
    gate->close();  // closing twice is harmless
    EXPECT_EQ(sim::core().faults().count("CloseHandle"), 2u);
}

// Uses fork to get a real second process, checks its refusal, checks that the first block is
// unharmed, and then shows that the name can be taken again.
TEST_F(SimGate, SecondProcessIsRefusedWhileTheFirstHoldsTheGate) {
    auto gate = open_session_gate(kOne);
    ASSERT_TRUE(gate.ok());
    const pid_t child = fork();
    if (child == 0) {
        // The child inherits a copy of the parent's call log, which already holds the token's
        // CloseHandle; without clearing, the count below would be 3.
        sim::core().faults().clear_calls();
        auto second = open_session_gate(std::vector<GateEntry>{{3, {800, 600, 60, 1}}});
        const bool refused = !second.ok() && second.error() == "another ORVO mapping session is already running";
        // The two closes are the token and the extra handle to the existing mapping. _exit reports
        // the result without running the copied test fixture or the inherited gate's destructor in
        // the child.
        _exit(refused && sim::core().faults().count("CloseHandle") == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit code to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto still = sim::open_shared_memory("Global\\ORVOSession-v6");
    ASSERT_TRUE(still.ok());
    // Byte 16 is the first entry's connector and byte 20 starts its width. The refused child asked
    // for connector 3 and width 800, so an overwrite would show here.
    EXPECT_EQ(still->data()[16], 0);      // still the first session's entry
    EXPECT_EQ(still->data()[20], 0x00);   // 2560 = 0x0A00
    EXPECT_EQ(still->data()[21], 0x0A);

    // Once the first process lets go, another may start.
    still->close();
    gate->close();
    const pid_t next = fork();
    if (next == 0) {
        auto third = open_session_gate(kOne);
        const bool opened = third.ok();
        if (opened) third->close();  // _exit runs no destructor
        _exit(opened ? 0 : 1);
    }
    waitpid(next, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orvo::mapping::session_gate_sim_test
