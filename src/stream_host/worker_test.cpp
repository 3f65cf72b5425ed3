// The stream-host worker over the stand-in script, and the port families.
#include "stream_host/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/plan.h"
#include "platform/fs.h"
#include "eventually.h"
#include "process_runner.h"
#include "stream_host_test_support.h"

namespace orvo::stream_host::worker_test {
namespace {

using diagnostics::LogLevel;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

struct Entry {
    LogLevel level;
    std::string module, stage, message;
    bool has_session;
};

// Records what the worker logs; shared with the worker's thread.
struct Records {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<Entry> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

StreamHostWorkerDeps deps_for(testing::ScriptInstall& install, const std::shared_ptr<Records>& records) {
    StreamHostWorkerDeps deps;
    deps.system = install.shared_system();
    deps.log = [records](LogLevel level, std::string_view module, std::string_view stage,
                         const std::optional<diagnostics::MappingSessionId>& session, std::string_view message) {
        std::lock_guard lock(records->mutex);
        records->entries.push_back({level, std::string(module), std::string(stage), std::string(message),
                                    session.has_value()});
    };
    return deps;
}

StreamHostResultSender sink(Sender<StreamHostResult> sender) {
    return [sender = std::move(sender)](StreamHostResult result) { return sender.send(std::move(result)); };
}

constexpr const char* kId = "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}";

LaunchCommand launch(std::uint32_t group, std::uint16_t port, std::uint64_t serial = 1, bool restart = false) {
    return {kId, serial, group, port, restart};
}

class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SCRIPT_INSTALL(install_);
        // A slow machine's queue is never cut short here.
        set_stream_host_wait_limits(std::chrono::seconds(60), std::chrono::seconds(5));
    }
    void TearDown() override { set_stream_host_wait_limits(std::chrono::seconds(2), std::chrono::seconds(5)); }
    // Each call logs its start and end, waits a little so later commands
    // queue behind it, and answers by action.
    void script(const std::string& replies) {
        install_.write_script("log " + install_.file("calls.log") + "\nsleep 150\n" + replies);
    }
    std::vector<std::string> calls() { return orvo::testing::lines_of(orvo::testing::read_file(install_.file("calls.log"))); }

    testing::ScriptInstall install_;
    std::shared_ptr<Records> records_ = std::make_shared<Records>();
};

TEST_F(Worker, RunsCommandsOneAtATimeInOrderAndAnswersLaunches) {
    script("when Start out {\"ok\":true,\"port\":54999,\"pid\":$pid}\\n\nwhen StopAll out {\"ok\":true}\\n\n");
    auto [sender, results] = make_channel<StreamHostResult>();
    auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(install_, records_));
    EXPECT_TRUE(worker.commands.send(launch(0, 54321, 5)));
    EXPECT_TRUE(worker.commands.send(StopAllCommand{}));
    EXPECT_TRUE(worker.commands.send(launch(1, 54348, 5)));
    std::vector<StreamHostResult> answers;
    for (int i = 0; i < 2; ++i) {
        auto result = results.receive_for(std::chrono::seconds(30));
        ASSERT_TRUE(result.has_value());
        answers.push_back(std::move(*result));
    }
    stop_stream_host_worker(std::move(worker));

    // Each call ends before the next begins; the final stop comes last.
    EXPECT_THAT(calls(), ElementsAre("Start 0 begin", "Start 0 end", "StopAll  begin", "StopAll  end",
                                     "Start 1 begin", "Start 1 end", "StopAll  begin", "StopAll  end"));
    for (std::uint32_t group : {0u, 1u}) {
        const auto* result = &answers[group];
        EXPECT_EQ(result->stream_host_id, kId);
        EXPECT_EQ(result->session_serial, 5u);
        EXPECT_EQ(result->group_id, group);
        EXPECT_EQ(result->port, group == 0 ? 54321 : 54348);
        EXPECT_EQ(result->deployed_port(), std::optional<std::uint16_t>(54999));
        EXPECT_EQ(result->error(), std::nullopt);
    }
    EXPECT_FALSE(results.receive_for(std::chrono::milliseconds(10)).has_value());

    const auto entries = records_->snapshot();
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].level, LogLevel::info);
        EXPECT_EQ(entries[i].module, "sunshine");
        EXPECT_EQ(entries[i].stage, "instance");
        EXPECT_FALSE(entries[i].has_session);
        EXPECT_THAT(entries[i].message, StartsWith("start group " + std::to_string(i) + " on port 54999 (pid "));
        EXPECT_THAT(entries[i].message, EndsWith(")"));
    }
}

TEST_F(Worker, AFailedRestartIsRecordedAndAnswered) {
    script("when Restart out {\"ok\":false,\"message\":\"port 54375 is busy\"}\\n\n"
           "when StopAll out {\"ok\":true}\\n\n");
    auto [sender, results] = make_channel<StreamHostResult>();
    auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(install_, records_));
    worker.commands.send(launch(2, 54375, 9, true));
    auto result = results.receive_for(std::chrono::seconds(30));
    stop_stream_host_worker(std::move(worker));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->session_serial, 9u);
    EXPECT_EQ(result->group_id, 2u);
    EXPECT_EQ(result->port, 54375);
    EXPECT_EQ(result->deployed_port(), std::nullopt);
    EXPECT_EQ(result->error(), std::optional<std::string>("port 54375 is busy"));
    const auto entries = records_->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].module, "sunshine");
    EXPECT_EQ(entries[0].stage, "instance");
    EXPECT_EQ(entries[0].message, "restart group 2 failed: port 54375 is busy");
    EXPECT_FALSE(entries[0].has_session);
    EXPECT_THAT(calls(), ElementsAre("Restart 2 begin", "Restart 2 end", "StopAll  begin", "StopAll  end"));
}

TEST_F(Worker, ShutdownEndsTheQueueAndFailedStopsAreWarnings) {
    script("when Start out {\"ok\":true,\"port\":54321,\"pid\":1}\\n\n"
           "when StopAll out {\"ok\":false,\"message\":\"cleanup refused\"}\\n\n");
    auto [sender, results] = make_channel<StreamHostResult>();
    auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(install_, records_));
    worker.commands.send(StopAllCommand{});
    worker.commands.send(launch(0, 54321));
    worker.commands.send(ShutdownCommand{});
    worker.commands.send(launch(5, 54456));  // never read
    // The thread ends by itself, and lets go of our channel.
    ASSERT_TRUE(results.receive_for(std::chrono::seconds(30)).has_value());
    EXPECT_FALSE(results.receive_for(std::chrono::seconds(30)).has_value());
    EXPECT_TRUE(results.senders_gone());
    stop_stream_host_worker(std::move(worker));

    EXPECT_THAT(calls(), ElementsAre("StopAll  begin", "StopAll  end", "Start 0 begin", "Start 0 end",
                                     "StopAll  begin", "StopAll  end"));
    const auto entries = records_->snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, LogLevel::warn);
    EXPECT_EQ(entries[0].stage, "stop-all");
    EXPECT_EQ(entries[0].message, "cleanup refused");
    EXPECT_EQ(entries[1].message, "start group 0 on port 54321 (pid 1)");
    EXPECT_EQ(entries[2].level, LogLevel::warn);
    EXPECT_EQ(entries[2].module, "sunshine");
    EXPECT_EQ(entries[2].stage, "shutdown");
    EXPECT_EQ(entries[2].message, "cleanup refused");
}

TEST_F(Worker, DroppingTheHandleFinishesTheQueueWithoutAStop) {
    script("when Start out {\"ok\":true,\"port\":54402,\"pid\":3}\\n\nwhen StopAll out {\"ok\":true}\\n\n");
    auto [sender, results] = make_channel<StreamHostResult>();
    {
        auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(install_, records_));
        worker.commands.send(launch(3, 54402));
    }
    auto result = results.receive_for(std::chrono::seconds(30));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->group_id, 3u);
    // The thread ends and lets go of our channel; nothing else comes.
    EXPECT_FALSE(results.receive_for(std::chrono::seconds(30)).has_value());
    EXPECT_TRUE(results.senders_gone());
    EXPECT_THAT(calls(), ElementsAre("Start 3 begin", "Start 3 end"));
}

TEST_F(Worker, ResultsForAClosedChannelAreDropped) {
    script("when Start out {\"ok\":true,\"port\":54321,\"pid\":1}\\n\nwhen StopAll out {\"ok\":true}\\n\n");
    auto [sender, results] = make_channel<StreamHostResult>();
    { auto gone = std::move(results); }
    auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(install_, records_));
    worker.commands.send(launch(0, 54321));
    worker.commands.send(launch(1, 54348));
    // Both launches have run (and been recorded) before the stop.
    EXPECT_TRUE(orvo::testing::eventually([&] { return records_->snapshot().size() == 2; },
                                          std::chrono::seconds(30)));
    stop_stream_host_worker(std::move(worker));
    EXPECT_THAT(calls(), ElementsAre("Start 0 begin", "Start 0 end", "Start 1 begin", "Start 1 end",
                                     "StopAll  begin", "StopAll  end"));
    EXPECT_EQ(records_->snapshot().size(), 2u);
}

// A system whose script calls take as long as the test says: a Start and
// a StopAll each for its own time, or, without one, until release(). It
// records each call as it begins and ends ("Start <group> begin").
class TimedScript final : public StreamHostSystem {
public:
    using Time = std::chrono::steady_clock::duration;
    TimedScript(std::optional<Time> start_takes, std::optional<Time> stop_all_takes)
        : start_takes_(start_takes), stop_all_takes_(stop_all_takes) {}
    OsResult<std::string> executable_path() override { return paths_.executable_path(); }
    OsResult<std::string> system_directory() override { return paths_.system_directory(); }
    bool is_file(const std::string& path) override { return paths_.is_file(path); }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        const auto& a = command.arguments;
        const bool stop_all = std::find(a.begin(), a.end(), "StopAll") != a.end();
        std::string action = "StopAll";
        if (!stop_all) {
            const auto group = std::find(a.begin(), a.end(), "-GroupId");
            action = "Start " + (group != a.end() && group + 1 != a.end() ? *(group + 1) : std::string("?"));
        }
        const auto takes = stop_all ? stop_all_takes_ : start_takes_;
        std::unique_lock lock(mutex_);
        calls_.push_back(action + " begin");
        if (takes) {
            released_changed_.wait_for(lock, *takes, [this] { return released_; });
        } else {
            released_changed_.wait(lock, [this] { return released_; });
        }
        calls_.push_back(action + " end");
        ChildOutput out;
        out.output = stop_all ? "{\"ok\":true}\n" : "{\"ok\":true,\"port\":54321,\"pid\":7}\n";
        return out;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_changed_.notify_all();
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    testing::CannedSystem paths_;
    std::optional<Time> start_takes_, stop_all_takes_;
    std::mutex mutex_;
    std::condition_variable released_changed_;
    bool released_ = false;
    std::vector<std::string> calls_;
};

StreamHostWorkerDeps deps_for(std::shared_ptr<StreamHostSystem> system) {
    StreamHostWorkerDeps deps;
    deps.system = std::move(system);
    deps.log = [](LogLevel, std::string_view, std::string_view, const std::optional<diagnostics::MappingSessionId>&,
                  std::string_view) {};
    return deps;
}

// The stop waits for a script that never returns only up to its limit; the
// thread, left to itself, still runs its final stop once the script ends.
TEST(WorkerStop, AStopAllThatNeverReturnsHoldsTheStopOnlyUpToItsLimit) {
    using namespace std::chrono_literals;
    set_stream_host_wait_limits(300ms, 5s);
    auto system = std::make_shared<TimedScript>(0ms, std::nullopt);
    auto [sender, results] = make_channel<StreamHostResult>();
    auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(system));
    worker.commands.send(StopAllCommand{});
    const auto t0 = std::chrono::steady_clock::now();
    stop_stream_host_worker(std::move(worker));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    EXPECT_THAT(system->calls(), ElementsAre("StopAll begin"));

    system->release();
    // The thread ends and lets go of our channel.
    EXPECT_FALSE(results.receive_for(30s).has_value());
    EXPECT_TRUE(results.senders_gone());
    EXPECT_THAT(system->calls(), ElementsAre("StopAll begin", "StopAll end", "StopAll begin", "StopAll end"));
    set_stream_host_wait_limits(2s, 5s);
}

// The exit's limit is for one script call: a call that ends in time is
// followed by the final StopAll, which has a limit of its own; a call that
// does not end by its limit ends the wait. Time in units of 150 ms, with
// the product's limits of 2 and 5 units.
TEST(WorkerExit, EachScriptCallHasItsOwnLimit) {
    using namespace std::chrono_literals;
    using Time = TimedScript::Time;
    constexpr Time unit = 150ms;
    set_stream_host_wait_limits(2 * unit, 5 * unit);
    struct Case {
        const char* what;
        std::optional<Time> start_takes, stop_all_takes;
        Time stop_after;  // how long the Start has run when the stop comes
        bool ends;        // the exit's wait sees the thread end
        Time waits;       // how long the exit's wait takes
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        // The Start ends 3 units into the exit's wait, the StopAll 3 after.
        {"an 8-unit Start, 3 in at the stop, then a 3-unit StopAll", 8 * unit, 3 * unit, 3 * unit, true,
         6 * unit, {"Start 0 begin", "Start 0 end", "StopAll begin", "StopAll end"}},
        {"a Start that does not return", std::nullopt, 0ms, 0ms, false, 5 * unit, {"Start 0 begin"}},
        // The Start ends 4 units into the wait; the StopAll gets 5 more.
        {"a StopAll that does not return after a 6-unit Start", 6 * unit, std::nullopt, 0ms, false, 9 * unit,
         {"Start 0 begin", "Start 0 end", "StopAll begin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto system = std::make_shared<TimedScript>(c.start_takes, c.stop_all_takes);
        auto [sender, results] = make_channel<StreamHostResult>();
        auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(system));
        worker.commands.send(launch(0, 54321));
        // From the Start under way: one still queued at the stop is dropped.
        ASSERT_TRUE(orvo::testing::eventually([&] { return !system->calls().empty(); }));
        std::this_thread::sleep_for(c.stop_after);
        const auto t0 = std::chrono::steady_clock::now();
        stop_stream_host_worker(std::move(worker));
        EXPECT_EQ(wait_for_left_stream_host_workers(), c.ends);
        const auto waited = std::chrono::steady_clock::now() - t0 - 2 * unit;
        EXPECT_GE(waited, c.waits - unit / 2);
        EXPECT_LT(waited, c.waits + unit);
        EXPECT_EQ(system->calls(), c.calls);

        // Let what never returned end, and the thread with it.
        system->release();
        while (results.receive_for(30s)) {
        }
        EXPECT_TRUE(results.senders_gone());
    }
    set_stream_host_wait_limits(2s, 5s);
}

// A system whose Starts of the groups named return only once the test
// releases them, and whose other calls return at once. It records each
// call as it begins and ends ("Start <group> begin").
class GatedScript final : public StreamHostSystem {
public:
    explicit GatedScript(std::vector<std::string> held_groups) : held_(std::move(held_groups)) {}
    OsResult<std::string> executable_path() override { return paths_.executable_path(); }
    OsResult<std::string> system_directory() override { return paths_.system_directory(); }
    bool is_file(const std::string& path) override { return paths_.is_file(path); }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        const auto& a = command.arguments;
        const auto group = std::find(a.begin(), a.end(), "-GroupId");
        const bool start = group != a.end() && group + 1 != a.end();
        const std::string action = start ? "Start " + *(group + 1) : "StopAll";
        std::unique_lock lock(mutex_);
        calls_.push_back(action + " begin");
        changed_.notify_all();
        if (start && std::find(held_.begin(), held_.end(), *(group + 1)) != held_.end())
            changed_.wait(lock, [this] { return released_; });
        calls_.push_back(action + " end");
        changed_.notify_all();
        ChildOutput out;
        out.output = start ? "{\"ok\":true,\"port\":54321,\"pid\":7}\n" : "{\"ok\":true}\n";
        return out;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits, without a limit of its own, until that call has been recorded.
    void wait_for(const std::string& call) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    testing::CannedSystem paths_;
    std::vector<std::string> held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> calls_;
};

// Once the exit is asked no instance starts: only the launch under way
// finishes; those queued, or sent after the exit was asked, are dropped
// unanswered, and the final StopAll follows the last launch that ran. The
// exit is asked on what the script reports, never after a time: a loaded
// machine changes how long each step takes, not their order.
TEST(WorkerExit, NoInstanceStartsOnceTheExitIsAsked) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::uint32_t groups;
        std::vector<std::string> held;  // the groups whose Start returns only when released
        // The first `sent` launches go at once; the exit is asked once the
        // script has recorded `exit_at`, and the rest are sent after it was
        // asked, before the stop.
        std::uint32_t sent;
        std::string exit_at;
        // The Start held is released before the exit's wait, so it ends
        // under way; otherwise only after the wait has given up on it.
        bool ends;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"two groups, the exit during the first Start", 2, {"0"}, 2, "Start 0 begin", true,
         {"Start 0 begin", "Start 0 end", "StopAll begin", "StopAll end"}},
        {"three groups, the exit during the first Start", 3, {"0"}, 3, "Start 0 begin", true,
         {"Start 0 begin", "Start 0 end", "StopAll begin", "StopAll end"}},
        {"three groups, the exit during the second Start", 3, {"1"}, 3, "Start 1 begin", true,
         {"Start 0 begin", "Start 0 end", "Start 1 begin", "Start 1 end", "StopAll begin", "StopAll end"}},
        {"two groups, the exit between the first Start and the second", 2, {}, 1, "Start 0 end", true,
         {"Start 0 begin", "Start 0 end", "StopAll begin", "StopAll end"}},
        {"three groups, the exit between the second Start and the third", 3, {}, 2, "Start 1 end", true,
         {"Start 0 begin", "Start 0 end", "Start 1 begin", "Start 1 end", "StopAll begin", "StopAll end"}},
        // Once the Start returns after all, the second group still starts
        // nothing.
        {"two groups, the first Start never returns", 2, {"0"}, 2, "Start 0 begin", false, {"Start 0 begin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A stop with a Start held gives up on it at once; one without waits
        // for the final stop. The exit's wait gives up only on a Start that
        // is never released.
        constexpr auto short_limit = 100ms;
        set_stream_host_wait_limits(c.held.empty() ? 60s : short_limit, c.ends ? 60s : 3 * short_limit);
        auto system = std::make_shared<GatedScript>(c.held);
        auto [sender, results] = make_channel<StreamHostResult>();
        auto worker = spawn_stream_host_worker(sink(std::move(sender)), deps_for(system));
        for (std::uint32_t group = 0; group < c.sent; ++group) worker.commands.send(launch(group, 54321));
        system->wait_for(c.exit_at);
        end_stream_host_launches(worker);
        for (std::uint32_t group = c.sent; group < c.groups; ++group) worker.commands.send(launch(group, 54321));
        const auto t0 = std::chrono::steady_clock::now();
        stop_stream_host_worker(std::move(worker));
        if (c.ends) system->release();
        EXPECT_EQ(wait_for_left_stream_host_workers(), c.ends);
        if (!c.ends) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, 4 * short_limit);
        }
        EXPECT_EQ(system->calls(), c.calls);

        // Let what never returned end, and the thread with it.
        system->release();
        std::size_t answered = 0;
        while (results.receive_for(30s)) ++answered;
        EXPECT_TRUE(results.senders_gone());
        auto calls = c.calls;
        if (!c.ends) calls.insert(calls.end(), {"Start 0 end", "StopAll begin", "StopAll end"});
        EXPECT_EQ(system->calls(), calls);
        // Only the launches that ran are answered.
        EXPECT_EQ(answered, static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                      return call.rfind("Start ", 0) == 0 && call.size() > 4 && call.substr(call.size() - 4) == " end";
                  })));
    }
    set_stream_host_wait_limits(2s, 5s);
}

// --- run only as the second process of the test below

// Leaves the worker in a Launch whose script has started a process of its
// own and never returns; the process's exit then gives up on it.
TEST(WorkerExitChild, LeavesALaunchThatNeverReturns) {
    using namespace std::chrono_literals;
    const char* reports = std::getenv(testing::kChildRunVariable);
    if (!reports) GTEST_SKIP();
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    const std::string script_pid = platform::join_path(reports, "script.pid");
    const std::string held_pid = platform::join_path(reports, "held.pid");
    install.write_script("pid " + script_pid + "\nhold 600000 " + held_pid + "\nsleep 600000\n");
    set_stream_host_wait_limits(100ms, 300ms);
    auto worker = spawn_stream_host_worker(StreamHostResultSender{}, deps_for(install.shared_system()));
    worker.commands.send(launch(0, 54321));
    ASSERT_TRUE(orvo::testing::eventually([&] { return !orvo::testing::read_file(held_pid).empty(); }, 60s));
    stop_stream_host_worker(std::move(worker));
}

// Drops the worker's handle while a Launch runs and returns at once.
TEST(WorkerExitChild, DropsTheWorkerDuringALaunch) {
    using namespace std::chrono_literals;
    const char* reports = std::getenv(testing::kChildRunVariable);
    if (!reports) GTEST_SKIP();
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    const std::string calls = platform::join_path(reports, "calls.log");
    install.write_script("log " + calls + "\nsleep 500\nout {\"ok\":true,\"port\":54402,\"pid\":3}\\n\n");
    // No limit the loaded machine could reach: only the order is looked at.
    set_stream_host_wait_limits(60s, 60s);
    auto deps = deps_for(install.shared_system());
    deps.log = [records = platform::join_path(reports, "records.log")](
                   LogLevel, std::string_view, std::string_view, const std::optional<diagnostics::MappingSessionId>&,
                   std::string_view message) { orvo::testing::write_file(records, std::string(message)); };
    auto worker = spawn_stream_host_worker(StreamHostResultSender{}, std::move(deps));
    worker.commands.send(launch(3, 54402));
    ASSERT_TRUE(orvo::testing::eventually([&] { return !orvo::testing::read_file(calls).empty(); }, 60s));
}

// ---

unsigned long pid_in(const std::string& path) {
    const std::string text = orvo::testing::read_file(path);
    return text.empty() ? 0 : std::stoul(text);
}

// An exit that gives up on a script call ends the script's process and
// what it started: nothing of the process runs on after it.
TEST(WorkerExit, AScriptTheExitGivesUpOnEndsWithWhatItStarted) {
    using namespace std::chrono_literals;
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    orvo::testing::TempDir reports, appdata;
    orvo::testing::ProcessOptions options;
    options.env[testing::kChildRunVariable] = reports.path();
    options.env["LOCALAPPDATA"] = appdata.path();
    const auto child = orvo::testing::run_process(orvo::testing::own_executable(),
                                                  {"--gtest_filter=WorkerExitChild.LeavesALaunchThatNeverReturns"},
                                                  options);
    EXPECT_EQ(child.exit_code, 1) << child.out << child.err;
    // The child's test passed: the end came in the exit's wait.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    EXPECT_NE(child.err.find(std::string("warning: ") + std::string(text::exit_without_script)), std::string::npos)
        << child.err;
    const unsigned long script = pid_in(reports.file("script.pid"));
    const unsigned long held = pid_in(reports.file("held.pid"));
    ASSERT_NE(script, 0u);
    ASSERT_NE(held, 0u);
    EXPECT_TRUE(orvo::testing::eventually(
        [&] { return !testing::process_running(script) && !testing::process_running(held); }, 30s))
        << "script running: " << testing::process_running(script)
        << ", its process running: " << testing::process_running(held);
    testing::end_process(script);
    testing::end_process(held);
}

// A worker whose handle was dropped finishes what was queued before the
// process ends: the exit waits for its thread, and it ends cleanly.
TEST(WorkerExit, TheExitWaitsForAWorkerWhoseHandleWasDropped) {
    testing::ScriptInstall install;
    REQUIRE_SCRIPT_INSTALL(install);
    orvo::testing::TempDir reports, appdata;
    orvo::testing::ProcessOptions options;
    options.env[testing::kChildRunVariable] = reports.path();
    options.env["LOCALAPPDATA"] = appdata.path();
    const auto child = orvo::testing::run_process(orvo::testing::own_executable(),
                                                  {"--gtest_filter=WorkerExitChild.DropsTheWorkerDuringALaunch"},
                                                  options);
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    EXPECT_EQ(orvo::testing::read_file(reports.file("calls.log")), "Start 3 begin\nStart 3 end\n");
    EXPECT_EQ(orvo::testing::read_file(reports.file("records.log")), "start group 3 on port 54402 (pid 3)");
}

TEST(PortFamilies, BasePortOfEachPosition) {
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "54321"},
        {1, "54348"},
        {7, "54510"},
        {414, "65499"},
        {415, "No complete Sunshine port family remains"},
        {416, "Sunshine port allocation overflowed"},
        {2427, "Sunshine port allocation overflowed"},
        {2428, "Sunshine port allocation overflowed"},
        {65535, "Sunshine port allocation overflowed"},
        {65536, "Too many Sunshine instances for the available port range"},
        {static_cast<std::size_t>(-1), "Too many Sunshine instances for the available port range"},
    };
    for (const auto& [position, expected] : cases) {
        auto port = stream_host_port(position);
        EXPECT_EQ(port.ok() ? std::to_string(*port) : port.error(), expected) << position;
    }
    EXPECT_EQ(port_overflow_error(), "Sunshine port allocation overflowed");
}

TEST(PortFamilies, ReservationFollowsPlanOrder) {
    // Positions, not ids, choose the family; every route counts.
    std::vector<config::MappingGroupRequest> plan;
    for (std::uint32_t id : {3, 1, 0, 7, 2, 4, 6, 5}) {
        config::MappingGroupRequest group;
        group.id = id;
        group.mode = config::kDefaultVirtualMode;
        if (id % 2 == 0) {
            group.route = config::StreamOnlyRoute{};
        } else {
            group.route = config::MirrorRoute{"\\\\?\\DISPLAY#ABC" + std::to_string(id)};
        }
        plan.push_back(group);
    }
    auto ports = reserve_stream_host_ports(plan);
    ASSERT_TRUE(ports.ok()) << ports.error();
    EXPECT_EQ(*ports, (StreamHostPortMap{{3, 54321}, {1, 54348}, {0, 54375}, {7, 54402},
                                         {2, 54429}, {4, 54456}, {6, 54483}, {5, 54510}}));

    EXPECT_TRUE(reserve_stream_host_ports(std::vector<config::MappingGroupRequest>{}).value().empty());
    std::vector<config::MappingGroupRequest> too_many(416);
    for (std::uint32_t i = 0; i < too_many.size(); ++i) too_many[i].id = i;
    auto refused = reserve_stream_host_ports(too_many);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "No complete Sunshine port family remains");
}

}  // namespace
}  // namespace orvo::stream_host::worker_test
