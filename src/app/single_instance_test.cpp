// The single-instance mutex and the shutdown event across processes: the
// test binary starts itself again as the second process. Each test uses
// names of its own so that test binaries running side by side never meet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/single_instance.h"
#include "eventually.h"
#include "platform/fs.h"
#include "process_runner.h"
#include "test_support.h"

namespace orvo::app::single_instance_test {
namespace {

using namespace std::chrono_literals;

std::string unique_name(std::string_view base) {
    return std::string(base) + "-test-" + std::to_string(platform::current_process_id());
}

using orvo::testing::eventually;

// How often the listener reported the signal.
struct Signals {
    std::atomic<int> count{0};
    std::function<void()> callback() {
        return [this] { ++count; };
    }
};

orvo::testing::ProcessOutput run_child(const std::string& test, const std::string& variable, const std::string& name) {
    orvo::testing::ProcessOptions options;
    options.env[variable] = name;
    return orvo::testing::run_process(orvo::testing::own_executable(), {"--gtest_filter=" + test}, options);
}

// --- run only as the second process of the tests below

TEST(SingleInstanceChild, TryToAcquire) {
    const char* name = std::getenv("ORVO_TEST_MUTEX");
    if (!name) GTEST_SKIP();
    auto lock = acquire_ui_instance_mutex(name);
    std::printf("%s\n", !lock ? lock.error().c_str() : *lock ? "acquired" : "another-ui");
    std::fflush(stdout);
}

TEST(SingleInstanceChild, ListenForShutdown) {
    const char* name = std::getenv("ORVO_TEST_EVENT");
    if (!name) GTEST_SKIP();
    static Signals signals;  // outlives the detached listener thread
    ASSERT_TRUE(start_shutdown_listener(signals.callback(), name).ok());
    std::printf("listening\n");
    std::fflush(stdout);
    ASSERT_TRUE(eventually([&] { return signals.count > 0; }, 30s));
    std::printf("quit=%d\n", signals.count.load());
    std::fflush(stdout);
}

// ---

TEST(SingleInstance, ProductNames) {
    EXPECT_EQ(kUiInstanceMutexName, "Local\\ORVOTray-v1");
    EXPECT_EQ(kShutdownEventName, "Local\\ORVOShutdown-v1");
}

TEST(SingleInstance, TheMutexRefusesASecondUiAcrossProcesses) {
    const std::string name = unique_name(kUiInstanceMutexName);
    auto first = acquire_ui_instance_mutex(name);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first->has_value());
    auto second = acquire_ui_instance_mutex(name);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->has_value());

    auto child = run_child("SingleInstanceChild.TryToAcquire", "ORVO_TEST_MUTEX", name);
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_NE(child.out.find("another-ui"), std::string::npos) << child.out;

    // With the last handle the name is free again.
    first->reset();
    child = run_child("SingleInstanceChild.TryToAcquire", "ORVO_TEST_MUTEX", name);
    EXPECT_NE(child.out.find("acquired"), std::string::npos) << child.out;
}

TEST(SingleInstance, ShutdownSignalReachesTheListenerOnce) {
    const std::string name = unique_name(kShutdownEventName);
    auto none = signal_shutdown(name);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(*none);  // no UI runs

    // Outlives the detached listener thread.
    static Signals signals;
    ASSERT_TRUE(start_shutdown_listener(signals.callback(), name).ok());
    auto signalled = signal_shutdown(name);
    ASSERT_TRUE(signalled.ok()) << signalled.error();
    EXPECT_TRUE(*signalled);
    ASSERT_TRUE(eventually([&] { return signals.count > 0; }, 10s));
    // The listener has closed the event: a second signal finds no UI.
    EXPECT_TRUE(eventually([&] { return signal_shutdown(name).ok() && !*signal_shutdown(name); }, 10s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(signals.count, 1);
}

TEST(SingleInstance, ShutdownFromAnotherProcess) {
    const std::string name = unique_name(kShutdownEventName) + "-x";
    orvo::testing::ProcessOptions options;
    options.env["ORVO_TEST_EVENT"] = name;
    auto child = orvo::testing::start_process(orvo::testing::own_executable(),
                                             {"--gtest_filter=SingleInstanceChild.ListenForShutdown"}, options);
    ASSERT_TRUE(child->wait_for_output("listening", 30s));
    auto signalled = signal_shutdown(name);
    ASSERT_TRUE(signalled.ok()) << signalled.error();
    EXPECT_TRUE(*signalled);
    const auto out = child->wait();
    EXPECT_EQ(out.exit_code, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("quit=1"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace orvo::app::single_instance_test
