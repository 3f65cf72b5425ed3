// The session gate in both builds: its exact bytes, its refusals, and the
// one-session rule on the real named object (Wine) or the simulated one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mapping/session_gate.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/machine/machine.h"
#endif

namespace orvo::mapping::session_gate_test {
namespace {

// The block as the driver reads it, or empty when no gate exists.
std::vector<std::uint8_t> read_gate_back() {
#ifdef _WIN32
    // Opening by name never creates the object, so a null handle means that no process holds the
    // gate.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\ORVOSession-v6");
    if (!mapping) return {};
    std::vector<std::uint8_t> bytes;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kSessionGateSize)) {
        // The bytes are copied out because the pointer is dead once the view is unmapped. If
        // mapping fails, the result is empty too, the same as for no gate.
        bytes.assign(static_cast<const std::uint8_t*>(view), static_cast<const std::uint8_t*>(view) + kSessionGateSize);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return bytes;
#else
    auto memory = sim::open_shared_memory("Global\\ORVOSession-v6");
    if (!memory) return {};
    // The lower of the two sizes keeps the copy inside the block if it is shorter than expected;
    // the comparison with the golden bytes then fails instead of reading past the end.
    return {memory->data(), memory->data() + std::min<std::size_t>(memory->size(), kSessionGateSize)};
#endif
}

// On the simulated machine each test runs in its own namespace, named after the process and the
// test. The Windows build has no such separation and uses the one real global name.
class Gate : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        sim::machine().reset();
        sim::set_object_namespace("gate-" + std::to_string(getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
#endif
    }
#ifndef _WIN32
    void TearDown() override { sim::remove_object_namespace(); }
#endif
};

// The second entry skips connector 1 and has a fractional refresh rate, 240000/1001 or about
// 239.76 Hz, so slot order, connector number and both refresh fields can be told apart.
const std::vector<GateEntry> kTwoGroups = {
    {0, {1920, 1080, 60, 1}},
    {2, {3840, 2160, 240000, 1001}},
};

// Written out by hand rather than through the encoder, so an error in the encoder cannot hide.
// Examples: 3840 is 0x0F00, stored as 00 0F 00 00; 240000 is 0x0003A980, stored as 80 A9 03 00;
// 1001 is 0x03E9.
std::vector<std::uint8_t> golden_two_groups() {
    std::vector<std::uint8_t> b(176, 0);
    const std::uint8_t head[] = {0x36, 0x47, 0x52, 0x4F, 6, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t first[] = {0, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0};
    const std::uint8_t second[] = {2, 0, 0, 0, 0x00, 0x0F, 0, 0, 0x70, 0x08, 0, 0,
                                   0x80, 0xA9, 0x03, 0x00, 0xE9, 0x03, 0, 0};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(b.data() + 16, first, sizeof first);
    // The second slot starts at 16 + 20 = 36; everything from byte 56 on must be zero.
    std::memcpy(b.data() + 36, second, sizeof second);
    return b;
}

TEST_F(Gate, BlockBytesAreExact) {
    auto block = session_gate_block(kTwoGroups);
    ASSERT_TRUE(block.ok()) << block.error();
    EXPECT_EQ(std::vector<std::uint8_t>(block->begin(), block->end()), golden_two_groups());

    std::vector<GateEntry> eight;
    // Connectors run down from 7 to 0 while widths run up from 100 to 107. The last slot must
    // therefore hold connector 0 and width 107, which shows that entries keep the caller's order
    // and are not sorted by connector.
    for (std::uint32_t c = 0; c < 8; ++c) eight.push_back({7 - c, {100 + c, 200, 30, 1}});
    auto full = session_gate_block(eight);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)[8], 8);
    EXPECT_EQ((*full)[16 + 20 * 7], 0);      // last slot: connector 0
    EXPECT_EQ((*full)[16 + 20 * 7 + 4], 107);  // and its width
}

// Several cases break two rules at once to pin down which one is reported: count before
// connectors, connector before mode, mode before duplicate.
TEST_F(Gate, RefusalsComeFirstAndInRuleOrder) {
    std::vector<GateEntry> nine(9, GateEntry{0, {1920, 1080, 60, 1}});
    // The ninth entry wraps round to connector 0, a duplicate, yet the count must be what is
    // reported.
    for (std::uint32_t i = 0; i < 9; ++i) nine[i].connector = i % 8;
    const struct {
        const char* what;
        std::vector<GateEntry> entries;
        std::string text;
    } cases[] = {
        {"none", {}, "at least one virtual display is required"},
        {"nine", nine, "at most 8 virtual displays are supported"},
        {"connector 8 with a bad mode", {{8, {0, 0, 0, 0}}}, "connector index must be between 0 and 7"},
        {"bad mode on a duplicate", {{1, {1920, 1080, 60, 1}}, {1, {0, 1080, 60, 1}}},
         "virtual dimensions must be between 1 and 16384"},
        {"zero denominator", {{1, {1920, 1080, 60, 0}}}, "virtual refresh numerator and denominator must be non-zero"},
        {"duplicate", {{3, {1920, 1080, 60, 1}}, {2, {1280, 720, 60, 1}}, {3, {800, 600, 60, 1}}},
         "connector index 3 is duplicated"},
    };
    for (const auto& c : cases) {
        auto gate = open_session_gate(c.entries);
        ASSERT_FALSE(gate.ok()) << c.what;
        EXPECT_EQ(gate.error(), c.text) << c.what;
        EXPECT_TRUE(read_gate_back().empty()) << c.what;
#ifndef _WIN32
        EXPECT_TRUE(sim::core().faults().calls().empty()) << c.what << ": no system call before the checks pass";
#endif
    }
}

// Even within one process a second open is refused, since the rule rests on the name existing and
// not on who made it. The inner scope ends the first session by destroying its handle.
TEST_F(Gate, OneSessionAtATime) {
    {
        auto first = open_session_gate(kTwoGroups);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(read_gate_back(), golden_two_groups());

        auto second = open_session_gate(std::vector<GateEntry>{{5, {1280, 720, 60, 1}}});
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "another ORVO mapping session is already running");
        // The refused call got a handle to this same block and closed it; neither step may change
        // the contents or end the first session.
        EXPECT_EQ(read_gate_back(), golden_two_groups());  // the first session's gate is untouched
    }
    EXPECT_TRUE(read_gate_back().empty());  // closed with its last handle
    auto again = open_session_gate(std::vector<GateEntry>{{5, {1280, 720, 60, 1}}});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(read_gate_back()[16], 5);
}

#ifdef _WIN32
// The child half of SecondProcessIsRefused, run in a process of its own.
TEST(GateChild, RefusedWhileAnotherProcessHoldsTheGate) {
    // In an ordinary run no gate is held, so opening would succeed and the test would fail; the
    // variable marks the process started for this purpose.
    if (!std::getenv("ORVO_GATE_CHILD")) GTEST_SKIP() << "run by Gate.SecondProcessIsRefused";
    auto second = open_session_gate(std::vector<GateEntry>{{5, {1280, 720, 60, 1}}});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "another ORVO mapping session is already running");
}

TEST_F(Gate, SecondProcessIsRefused) {
    // Keeps a process that was started as the child from starting another one.
    if (std::getenv("ORVO_GATE_CHILD")) GTEST_SKIP();
    auto first = open_session_gate(kTwoGroups);
    ASSERT_TRUE(first.ok()) << first.error();
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // The path is quoted because it may contain spaces, and the filter limits the child to its one
    // test. CreateProcessW may write to its command line, hence a mutable string.
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=GateChild.RefusedWhileAnotherProcessHoldsTheGate";
    SetEnvironmentVariableW(L"ORVO_GATE_CHILD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A null environment passes on this process's own, including the variable just set. Handles
    // are not inherited, so the child can meet the gate only by its name.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process);
    // Cleared before the assertion, which would leave the test at once if the start failed.
    SetEnvironmentVariableW(L"ORVO_GATE_CHILD", nullptr);
    ASSERT_TRUE(started) << GetLastError();
    // Waits at most 60 seconds, so a stuck child fails the test instead of hanging it.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(read_gate_back(), golden_two_groups());
}
#endif

// Compares the whole string, so an added, missing or reordered entry fails. The P after D: marks
// the list as protected from inherited entries.
TEST(GateSddl, GrantsOnlyTheUserSystemServiceAndAdministrators) {
    EXPECT_EQ(session_gate_sddl(u"S-1-5-21-1-2-3-1001"),
              u"D:P(A;;GA;;;S-1-5-21-1-2-3-1001)(A;;GA;;;SY)(A;;GA;;;LS)(A;;GA;;;BA)");
}

}  // namespace
}  // namespace orvo::mapping::session_gate_test
