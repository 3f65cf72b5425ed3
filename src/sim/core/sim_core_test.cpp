#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"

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

}  // namespace
}  // namespace orvo::sim::sim_core_test
