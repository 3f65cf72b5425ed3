#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "process_runner.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "test_support.h"

namespace orvo::sim::sim_core_test {
namespace {

using namespace std::chrono_literals;

class NamedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        set_object_namespace("core-test-" + std::to_string(getpid()));
    }
    void TearDown() override {
        EXPECT_EQ(object_namespace_leftovers(), std::vector<std::string>{});
        remove_object_namespace();
    }
};

// Runs `child` in a forked process and returns its exit code.
template <class F>
int in_child(F child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimCore, DelayedActionsRunInTimeOrderOnceDue) {
    platform::VirtualClock clock;
    Core core;
    core.set_clock(&clock);
    std::vector<int> ran;
    core.schedule(200ms, [&] { ran.push_back(2); });
    core.schedule(100ms, [&] {
        ran.push_back(1);
        core.schedule(0ms, [&] { ran.push_back(3); });  // scheduled from an action
    });
    const auto dropped = core.schedule(150ms, [&] { ran.push_back(99); });
    core.cancel(dropped);
    core.run_due();
    EXPECT_TRUE(ran.empty());
    clock.sleep_for(100ms);
    core.run_due();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    clock.sleep_for(100ms);
    core.run_due();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(core.pending_actions(), 0u);
}

TEST_F(NamedObjects, MappingLivesWhileAnyHandleInAnyProcessHoldsIt) {
    auto first = create_shared_memory("Global\\Test-Block", 64);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->already_existed());
    std::memcpy(first->data(), "hello", 5);

    // Another process sees the block, and its create reports the name taken.
    EXPECT_EQ(in_child([] {
        auto opened = open_shared_memory("Global\\Test-Block");
        if (!opened || opened->size() != 64 || std::memcmp(opened->data(), "hello", 5) != 0) return 1;
        auto again = create_shared_memory("global\\test-block", 64);
        if (!again || !again->already_existed()) return 2;
        std::memcpy(again->data(), "HELLO", 5);
        return 0;
    }), 0);
    EXPECT_EQ(std::memcmp(first->data(), "HELLO", 5), 0);
    EXPECT_TRUE(named_object_exists("Global\\Test-Block"));

    first->close();
    EXPECT_FALSE(named_object_exists("Global\\Test-Block"));
    auto missing = open_shared_memory("Global\\Test-Block");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), 2u);
    // A new block of the freed name starts zero-filled.
    auto fresh = create_shared_memory("Global\\Test-Block", 64);
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->already_existed());
    EXPECT_EQ(fresh->data()[0], 0);
}

TEST_F(NamedObjects, ProcessThatDiesLetsGoOfItsNames) {
    ASSERT_EQ(in_child([] {
        auto m = create_named_mutex("Local\\Test-Mutex");
        if (!m || m->already_existed) return 1;
        _exit(0);  // no destructors: the system must drop the hold
    }), 0);
    auto mine = create_named_mutex("Local\\Test-Mutex");
    ASSERT_TRUE(mine.ok());
    EXPECT_FALSE(mine->already_existed);
    auto second = create_named_mutex("Local\\Test-Mutex");
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->already_existed);
}

TEST_F(NamedObjects, EventSignalledByAnotherProcessWakesOneWait) {
    EXPECT_EQ(open_named_event("Local\\Test-Event").error(), 2u);
    auto event = create_named_event("Local\\Test-Event");
    ASSERT_TRUE(event.ok());
    EXPECT_FALSE(event->wait_for(10ms));
    EXPECT_EQ(in_child([] {
        auto opened = open_named_event("Local\\Test-Event");
        if (!opened) return 1;
        // Two signals before a wait still count as one: it is an event.
        if (!opened->set().ok() || !opened->set().ok()) return 2;
        return 0;
    }), 0);
    EXPECT_TRUE(event->wait_for(1000ms));
    EXPECT_FALSE(event->wait_for(10ms));
}

// Run only as the child of the test below: ends with its objects still
// open, an event in the hands of a detached thread that waits on it for
// ever (as a UI's shutdown listener does) and a mapping and a mutex never
// closed.
TEST(NamedObjectsChild, EndsHoldingItsObjects) {
    if (!std::getenv("ORVO_TEST_END_HOLDING")) GTEST_SKIP();
    auto event = create_named_event("Local\\Test-Listener");
    auto block = create_shared_memory("Global\\Test-Left-Open", 64);
    auto mutex = create_named_mutex("Local\\Test-Left-Open");
    ASSERT_TRUE(event.ok() && block.ok() && mutex.ok());
    std::thread([event = std::make_shared<NamedEvent>(std::move(*event))] {
        while (!event->wait_for(std::chrono::hours(1))) {
        }
    }).detach();
    static SharedMemory* const never_closed = new SharedMemory(std::move(*block));
    static NamedMutex* const never_released = new NamedMutex(std::move(*mutex));
    EXPECT_TRUE(never_closed->data() && never_released->hold.held());
}

// The end of a process closes its handles, as on Windows: the last holder
// gone, nothing of the objects is left, not even their POSIX names.
TEST_F(NamedObjects, AProcessThatEndsHoldingObjectsLeavesNothing) {
    orvo::testing::ProcessOptions options;
    options.env["ORVO_SIM_NAMESPACE"] = object_namespace();
    options.env["ORVO_TEST_END_HOLDING"] = "1";
    const auto child = orvo::testing::run_process(orvo::testing::own_executable(),
                                                  {"--gtest_filter=NamedObjectsChild.EndsHoldingItsObjects"}, options);
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    EXPECT_FALSE(named_object_exists("Local\\Test-Listener"));
    EXPECT_FALSE(named_object_exists("Global\\Test-Left-Open"));
    // TearDown: nothing of the namespace is left.
}

}  // namespace
}  // namespace orvo::sim::sim_core_test
