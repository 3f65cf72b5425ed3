// The runner's kernel-object errors as the user reads them, each made to
// happen through the simulated machine's fault injection: the text names
// the call and the object, then the system's own words for the error.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/single_instance.h"
#include "eventually.h"
#include "platform/os_error.h"
#include "platform/fs.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"

namespace orvo::app::single_instance_sim_test {
namespace {

std::string sim_object_name(std::string_view base) {
    return std::string(base) + "-fault-" + std::to_string(platform::current_process_id());
}

// The test's objects in a namespace of its own, which it leaves empty.
class SingleInstanceFaults : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = sim::object_namespace();
        sim::set_object_namespace("single-instance-faults-" + std::to_string(platform::current_process_id()));
    }
    void TearDown() override {
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
        sim::set_object_namespace(previous_);
    }

private:
    std::string previous_;
};

TEST_F(SingleInstanceFaults, EachKernelObjectErrorNamesItsCall) {
    struct Case {
        const char* call;
        std::uint32_t code;
        const char* prefix;
        std::function<std::string()> run;  // the error text, or "" on success
    };
    const std::string mutex = sim_object_name(kUiInstanceMutexName);
    const std::string event = sim_object_name(kShutdownEventName);
    const std::vector<Case> cases = {
        {"CreateMutexW", 5, "CreateMutexW(tray) failed: ",
         [&] {
             auto r = acquire_ui_instance_mutex(mutex);
             return r ? std::string() : r.error();
         }},
        {"CreateEventW", 1450, "CreateEventW(shutdown) failed: ",
         [&] {
             auto r = start_shutdown_listener([] {}, event + "-create");
             return r ? std::string() : r.error();
         }},
        {"OpenEventW", 5, "OpenEventW(shutdown) failed: ",
         [&] {
             auto r = signal_shutdown(event + "-open");
             return r ? std::string() : r.error();
         }},
        {"SetEvent", 6, "SetEvent(shutdown) failed: ",
         [&] {
             auto r = signal_shutdown(event + "-set");
             return r ? std::string() : r.error();
         }},
    };
    // The set needs an event to open: a listener that never hears it.
    ASSERT_TRUE(start_shutdown_listener([] {}, event + "-set").ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        sim::core().faults().fail(c.call, c.code);
        EXPECT_EQ(c.run(), c.prefix + platform::win32_error(c.code).text);
        sim::core().faults().clear(c.call);
    }
    // "Not running" is no error: a missing event gives false.
    auto missing = signal_shutdown(event + "-missing");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(*missing);
    // Once the fault is gone the same calls succeed.
    auto acquired = acquire_ui_instance_mutex(mutex);
    ASSERT_TRUE(acquired.ok()) << acquired.error();
    EXPECT_TRUE(acquired->has_value());
    // The listener hears it at last and closes its event.
    auto heard = signal_shutdown(event + "-set");
    ASSERT_TRUE(heard.ok()) << heard.error();
    EXPECT_TRUE(*heard);
    EXPECT_TRUE(orvo::testing::eventually(
        [&] {
            auto again = signal_shutdown(event + "-set");
            return again.ok() && !*again;
        },
        std::chrono::seconds(10)));
}

}  // namespace
}  // namespace orvo::app::single_instance_sim_test
