// The UI worker's thread as the UI sees it: for each sequence of jobs and
// session events, the updates it posts, the records it writes and the
// stream-host script actions it runs. The session start and stop are the
// test's own so that a start can fail, block or deliver events; the stream
// hosts are the real worker over canned script runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/ui_worker.h"
#include "stream_host/stream_host_test_support.h"

namespace orvo::quick_access::ui_worker_test {
namespace {

using namespace std::chrono_literals;
using mapping::MappingError;
using mapping::MappingEvent;
namespace diag = orvo::diagnostics;
using testing::start_diagnostics;

constexpr const char* kHostId = "{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}";

// A stream-only route needs no physical target screen, so the id alone is enough to make a
// request.
config::MappingGroupRequest group(std::uint32_t id) {
    return config::MappingGroupRequest{id, config::kDefaultVirtualMode, config::Rotation::Deg0,
                                       config::StreamOnlyRoute{}};
}

// Without with_host the event carries no stream-host id, and the worker then has nothing to launch
// for that group.
MappingEvent ready(std::uint32_t id, bool with_host = true) {
    MappingEvent::GroupReady r;
    r.group_id = id;
    if (with_host) r.stream_host_id = kHostId;
    return MappingEvent{r};
}

// Flattens an update into one line, so that a case can list its expected updates as strings and
// wait_for can match by equality. The flags are appended only when set: a Running status with
// active set gives "Running · Mapping is active [active]".
std::string describe(const UiUpdate& update) {
    return std::visit(
        [](const auto& u) -> std::string {
            using T = std::decay_t<decltype(u)>;
            // The branches must be if constexpr: the lambda is instantiated for each alternative,
            // and a plain if would need every alternative to have a title, a detail and the rest.
            if constexpr (std::is_same_v<T, UiUpdate::Status>) {
                std::string s = u.title + " · " + u.detail;
                if (!u.notice.empty()) s += " ! " + u.notice;
                if (u.active) s += " [active]";
                if (u.busy) s += " [busy]";
                return s;
            } else if constexpr (std::is_same_v<T, UiUpdate::GroupReady>) {
                return "ready " + std::to_string(u.event.group_id);
            } else if constexpr (std::is_same_v<T, UiUpdate::GroupFps>) {
                return "fps " + std::to_string(u.group_id) + " " + std::to_string(u.fps);
            } else if constexpr (std::is_same_v<T, UiUpdate::StreamHostStatus>) {
                // The requested port comes first and the deployed one after it: "host 0 54321
                // deployed 54330" is group 0 asking for 54321 and being given 54330.
                return "host " + std::to_string(u.group_id) + " " + std::to_string(u.requested_port) +
                       (u.port ? " deployed " + std::to_string(*u.port) : "") + (u.error ? " ! " + *u.error : "");
            } else if constexpr (std::is_same_v<T, UiUpdate::DisplayList>) {
                std::string s = "displays";
                for (const auto& c : u.choices) s += " " + c.label;
                return s;
            } else {
                // Takes whatever alternative is left, so a new one without an error member fails
                // to compile here until it gets its own branch.
                return "discovery failed ! " + u.error;
            }
        },
        update.value);
}

// How the test's session start behaves.
struct StartScript {
    std::vector<MappingEvent> events;   // delivered during the start
    std::optional<MappingError> error;  // the start fails with it
    bool wait_for_cancel = false;       // returns once the stop flag is set
    bool wait_for_release = false;      // returns once the test releases it
};

// Runs a real worker over the test's callbacks. The callbacks record what they see under mutex_
// and signal changed_, on which the test thread waits. Scripts, errors and displays are set
// without the lock, so a case must set them before it sends the job that makes the worker read
// them.
class Harness {
public:
    Harness() {
        EXPECT_TRUE(start_diagnostics());
        // The diagnostics records are shared by the whole process and still hold those of earlier
        // cases. A numbered marker, unique to this harness, tells records() where its own begin.
        marker_ = "worker case " + std::to_string(++cases_);
        diag::log_event(diag::LogLevel::info, "test", "marker", std::nullopt, marker_);
        // The answers name port 54330 while group 0 reserves 54321, so the expected lines tell the
        // deployed port from the requested one. The longest case expects six script actions in
        // all, which eight answers cover.
        for (int i = 0; i < 8; ++i) system_->answer("{\"ok\":true,\"port\":54330,\"pid\":7}");

        UiWorkerDeps deps;
        deps.post = [this](UiUpdate u) {
            std::lock_guard lock(mutex_);
            // Described at once and kept as text, so the cases compare strings and the update
            // itself need not be kept.
            updates_.push_back(describe(u));
            changed_.notify_all();
        };
        deps.start_session = [this](config::MappingPlan, mapping::MappingEventSink sink,
                                    std::shared_ptr<std::atomic<bool>> cancel)
            -> Result<mapping::MappingSession, MappingError> {
            StartScript script;
            {
                std::unique_lock lock(mutex_);
                // The sink is stored and signalled before any waiting, so wait_for_start returns
                // while the start is still blocked and the test can act in the middle of it.
                sinks_.push_back(sink);
                // Scripts are used up in the order they were added. With none left, a start
                // succeeds at once and delivers no events, which is what most cases rely on.
                script = scripts_.empty() ? StartScript{} : scripts_.front();
                if (!scripts_.empty()) scripts_.erase(scripts_.begin());
                changed_.notify_all();
                // The wait gives up mutex_ while it blocks, so the test can still call release()
                // and read the updates. A release that came earlier satisfies the condition at
                // once.
                if (script.wait_for_release) changed_.wait(lock, [&] { return released_; });
            }
            while (script.wait_for_cancel && !cancel->load()) std::this_thread::sleep_for(1ms);
            // The events arrive before the start has returned, so the worker has to hold them
            // back: "ready 0" is expected after the Running status, and not at all when the start
            // goes on to fail.
            for (auto& e : script.events) sink(e);
            if (script.error) return fail(*script.error);
            return mapping::MappingSession{};
        };
        deps.stop_session = [this](mapping::MappingSession&) -> Result<void, MappingError> {
            std::lock_guard lock(mutex_);
            // Counted before the error is looked at, so a stop that fails counts as well.
            ++stops_;
            if (stop_error_) return fail(*stop_error_);
            return {};
        };
        deps.read_displays = [this]() -> app::DisplayList {
            // Keeps the worker's thread inside a discovery until release(), so that jobs and
            // events sent meanwhile pile up behind it in a known order.
            if (discovery_waits_) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return released_; });
            }
            if (discovery_error_) return fail(app::message_error(*discovery_error_));
            return displays_;
        };
        deps.stream_hosts.system = system_;
        // The stream hosts' own log lines are dropped; the cases judge them by their updates and
        // script actions instead.
        deps.stream_hosts.log = [](diag::LogLevel, std::string_view, std::string_view,
                                   const std::optional<diag::MappingSessionId>&, std::string_view) {};
        // The context is left empty because updates go to the post callback above, not through an
        // event loop to a window.
        worker_ = spawn_ui_worker(UiContext{}, std::move(deps));
    }
    // The thread must be joined before the members go, since its callbacks use the mutex, the
    // vectors and the script through this object.
    ~Harness() { finish(); }

    void script(StartScript s) { scripts_.push_back(std::move(s)); }
    void send(UiJob::Start start) { worker_.jobs->send(UiJob{std::move(start)}); }
    void send(UiJob job) { worker_.jobs->send(std::move(job)); }
    void start(std::vector<config::MappingGroupRequest> groups) { send(UiJob::Start{std::move(groups)}); }
    void stop() { send(UiJob{UiJob::Stop{}}); }

    // Waits for an update (by its description) to have been posted.
    void wait_for(const std::string& update) {
        // Searches all updates posted so far, so an equal one from earlier in the case satisfies
        // the wait at once. On a timeout the ASSERT leaves only this function; the case itself
        // runs on.
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] {
            return std::find(updates_.begin(), updates_.end(), update) != updates_.end();
        })) << "no update \"" << update << "\"";
    }
    // Waits for the n-th start (from 1) to have begun; its sink.
    mapping::MappingEventSink wait_for_start(std::size_t n) {
        std::unique_lock lock(mutex_);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the caller gets an empty sink.
        EXPECT_TRUE(changed_.wait_for(lock, 5s, [&] { return sinks_.size() >= n; }));
        return sinks_.size() >= n ? sinks_[n - 1] : mapping::MappingEventSink{};
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Never set back, so one release also lets through each later start or discovery that
        // would have waited. notify_all is needed because both the worker and the test wait on
        // changed_.
        released_ = true;
        changed_.notify_all();
    }
    // A case may finish early to test the shutdown, and the loop and the destructor then call this
    // again. Moving the worker out leaves its thread not joinable, so the later calls do nothing.
    void finish() {
        if (worker_.thread.joinable()) stop_ui_worker(std::move(worker_));
    }
    // The first step of stop_ui_worker, as the exit takes it while the
    // worker is still busy: the flag, not yet the Shutdown job.
    void ask_exit() { worker_.stop->store(true); }

    std::vector<std::string> updates() {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    // The controller's, renderer's and mapping's records since this case
    // began, as "LEVEL module stage: message".
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        bool after = false;
        for (const auto& r : diag::recent_records()) {
            if (r.message == marker_) {
                after = true;
                continue;
            }
            // The filter is on the module, not the stage: a port failure, recorded by the
            // controller with the stage "sunshine-ports", still gets through.
            if (!after || r.module == "test" || r.module == "sunshine") continue;
            // Levels other than error and info all read as DEBUG, a warning included.
            const char* level = r.level == diag::LogLevel::error  ? "ERROR"
                                : r.level == diag::LogLevel::info ? "INFO"
                                                                  : "DEBUG";
            out.push_back(std::string(level) + " " + r.module + " " + r.stage + ": " + r.message);
        }
        return out;
    }
    // Complete only after finish(), since the shutdown adds the last script actions.
    std::vector<std::string> actions() const { return stream_host::testing::script_actions(*system_); }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }

    std::optional<MappingError> stop_error_;
    std::optional<std::string> discovery_error_;
    bool discovery_waits_ = false;  // a discovery returns once the test releases it
    std::vector<display::DisplayInfo> displays_;

private:
    // Shared by all harnesses in the process, which is what keeps two markers from being equal.
    static inline int cases_ = 0;
    std::string marker_;
    // Shared with the worker's dependencies, so the script runs can still be read here after the
    // worker has been moved out and ended.
    std::shared_ptr<stream_host::testing::CannedSystem> system_ =
        std::make_shared<stream_host::testing::CannedSystem>();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> updates_;
    std::vector<StartScript> scripts_;
    std::vector<mapping::MappingEventSink> sinks_;
    bool released_ = false;
    int stops_ = 0;
    UiWorker worker_;
};

// These are the statuses as describe() writes them, so a change to the worker's wording or flags
// has to be followed here. Stopping is both active and busy: the mapping still exists while it is
// being taken down.
const std::string kStarting = "Starting · Creating virtual display… [busy]";
const std::string kRunning = "Running · Mapping is active [active]";
const std::string kStopping = "Stopping · Restoring windows and display topology… [active] [busy]";
const std::string kStopped = "Stopped · ";  // the UI works out the line
const std::string kRequested1 = "INFO controller start: mapping plan requested with 1 group(s)";
// Built with the config's own description, so that the cases check that the plan is recorded
// without fixing its wording.
const std::string kPlan0 = "INFO controller plan: " + config::describe_group_request(group(0));
const std::string kActive = "INFO controller running: mapping is active";
const std::string kStoppedRecord = "INFO controller stop: mapping stopped";

// One row of the table. The three lists are compared whole and in order, so an update, record or
// script action too many fails the case just as a missing one does.
struct Case {
    const char* name;
    std::function<void(Harness&)> run;
    std::vector<std::string> updates;
    std::vector<std::string> records;
    // Between the StopAll at spawn and the two of the end (the Shutdown
    // job's and the stream-host worker's final one).
    std::vector<std::string> actions;
};

TEST(UiWorker, MessageSequences) {
    const std::vector<Case> cases = {
        {"a start that runs, reports its groups and is stopped",
         [](Harness& h) {
             // Group 1 has no stream-host id, so both groups are reported ready but only group 0
             // gets a Start, on 54321.
             h.script({{ready(0), ready(1, false)}, std::nullopt});
             h.start({group(0), group(1)});
             // The deployment is reported only after its script has run. Waiting for it before the
             // stop fixes its place ahead of the Stopping status.
             h.wait_for("host 0 54321 deployed 54330");
             h.stop();
         },
         {kStarting, kRunning, "ready 0", "ready 1", "host 0 54321 deployed 54330", kStopping, kStopped},
         {"INFO controller start: mapping plan requested with 2 group(s)", kPlan0,
          "INFO controller plan: " + config::describe_group_request(group(1)), kActive, kStoppedRecord},
         {"Start 0 54321", "StopAll"}},
        {"a stream-host restart while running restarts the group's host; idle it does nothing",
         [](Harness& h) {
             h.send(UiJob{UiJob::RestartStreamHost{0}});  // no session: nothing to restart
             h.script({{ready(0)}, std::nullopt});
             h.start({group(0)});
             h.wait_for("host 0 54321 deployed 54330");
             // This restart has a line of its own to wait for: the requested port is now 54330,
             // where the first deployment asked for 54321.
             h.send(UiJob{UiJob::RestartStreamHost{0}});
             h.send(UiJob{UiJob::RestartStreamHost{5}});  // no such group
             // Again on the port it was deployed on.
             h.wait_for("host 0 54330 deployed 54330");
             h.stop();
         },
         {kStarting, kRunning, "ready 0", "host 0 54321 deployed 54330", "host 0 54330 deployed 54330", kStopping,
          kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord},
         {"Start 0 54321", "Restart 0 54330", "StopAll"}},
        {"a Start while running is ignored",
         [](Harness& h) {
             h.start({group(0)});
             h.wait_for(kRunning);
             // Sent before the Stop, so the worker meets it with the session still running. One
             // Starting status and one plan record show that it was passed over.
             h.start({group(0)});
             h.stop();
         },
         {kStarting, kRunning, kStopping, kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord},
         {"StopAll"}},
        {"a Stop while idle posts and records nothing",
         [](Harness& h) { h.stop(); },
         {},
         {},
         {"StopAll"}},
        {"frame rates are capped at 999; events of an earlier start are dropped",
         [](Harness& h) {
             h.start({group(0)});
             // The first start's sink is kept so that it can be used again after its session has
             // ended.
             auto first = h.wait_for_start(1);
             h.wait_for(kRunning);
             // The cap turns 5000 into 999, the figure waited for next.
             first(MappingEvent{MappingEvent::FrameRate{0, 5000}});
             h.wait_for("fps 0 999");
             h.stop();
             h.start({group(0)});
             auto second = h.wait_for_start(2);
             h.wait_for(kRunning + "");
             // The stale 30 goes in ahead of the current 144. Once "fps 0 144" has been posted the
             // 30 has had its turn, and its absence from the updates shows that it was dropped.
             first(MappingEvent{MappingEvent::FrameRate{0, 30}});
             second(MappingEvent{MappingEvent::FrameRate{0, 144}});
             h.wait_for("fps 0 144");
         },
         {kStarting, kRunning, "fps 0 999", kStopping, kStopped, kStarting, kRunning, "fps 0 144", kStopping,
          kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord, kRequested1, kPlan0, kActive, kStoppedRecord},
         {"StopAll"}},
        {"a renderer error stops the session without a Stopping status",
         [](Harness& h) {
             h.start({group(0), group(1)});
             auto sink = h.wait_for_start(1);
             h.wait_for(kRunning);
             // Group ids count from 0 and the outputs shown to the user from 1, so group 1 is
             // "Output 2" in the status while the record keeps "group 1".
             sink(MappingEvent{MappingEvent::RendererError{1, "device lost"}});
             h.wait_for("Stopped · Output 2 stopped unexpectedly ! device lost");
         },
         {kStarting, kRunning, "Stopped · Output 2 stopped unexpectedly ! device lost"},
         {"INFO controller start: mapping plan requested with 2 group(s)", kPlan0,
          "INFO controller plan: " + config::describe_group_request(group(1)), kActive,
          "ERROR renderer renderer: group 1: device lost"},
         {"StopAll"}},
        {"a renderer error whose cleanup fails says both",
         [](Harness& h) {
             // The status joins the two failures in one notice, while the records keep them apart.
             // No Stopping status follows at the end of the case, so the session counts as gone
             // even though its cleanup failed.
             h.stop_error_ = mapping::with_stage("stop", "device removal timed out");
             h.start({group(0)});
             auto sink = h.wait_for_start(1);
             h.wait_for(kRunning);
             sink(MappingEvent{MappingEvent::RendererError{0, "device lost"}});
             h.wait_for("Stopped · Output 1 stopped unexpectedly ! device lost; cleanup also failed: stop: device "
                        "removal timed out");
         },
         {kStarting, kRunning,
          "Stopped · Output 1 stopped unexpectedly ! device lost; cleanup also failed: stop: device removal timed "
          "out"},
         {kRequested1, kPlan0, kActive, "ERROR renderer renderer: group 0: device lost",
          "ERROR controller stop: stop: device removal timed out"},
         {"StopAll"}},
        {"group-ready without a stream-host id or a reserved port launches nothing",
         [](Harness& h) {
             // Group 0 lacks the host id, and group 5 is not in the plan and so has no port
             // reserved. Both are still posted as ready; no Start is expected for either.
             h.script({{ready(0, false), ready(5)}, std::nullopt});
             h.start({group(0)});
             // Ready 5 is the last event delivered, so group 0 has been dealt with by then. The
             // case sends no Stop: the Shutdown job ends the session and posts the Stopping and
             // Stopped statuses.
             h.wait_for("ready 5");
         },
         {kStarting, kRunning, "ready 0", "ready 5", kStopping, kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord},
         {}},
        {"a failed start is shown and drops the events it queued",
         [](Harness& h) {
             // The start delivers its event first and then fails, so "ready 0" would show up among
             // the updates if the worker did not throw the queued event away.
             h.script({{ready(0)}, mapping::with_group_stage(0, "device", "creation failed")});
             h.start({group(0)});
             h.wait_for("Stopped · Couldn’t start mapping ! group 0 device: creation failed");
         },
         {kStarting, "Stopped · Couldn’t start mapping ! group 0 device: creation failed"},
         {kRequested1, kPlan0, "ERROR controller device: group 0 device: creation failed"},
         {}},
        {"a Stop queued while starting stops the new session",
         [](Harness& h) {
             StartScript s;
             s.wait_for_release = true;
             h.script(s);
             h.start({group(0)});
             h.wait_for_start(1);
             // Sent while the start is known to be blocked, so it waits in the queue. A Stop does
             // not cancel a start: the session still reaches Running and is stopped after that.
             h.stop();
             h.release();
             h.wait_for(kStopped);
         },
         {kStarting, kRunning, kStopping, kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord},
         {"StopAll"}},
        {"a start cancelled at shutdown is recorded, not shown",
         [](Harness& h) {
             StartScript s;
             // The start returns only once the stop flag is set, which finish() does before it
             // joins. If the flag were not set, or not passed on to the start, the join would
             // never end.
             s.wait_for_cancel = true;
             s.error = mapping::cancelled_error();
             h.script(s);
             h.start({group(0)});
             h.wait_for_start(1);
             h.finish();
         },
         {kStarting},
         {kRequested1, kPlan0, "INFO controller shutdown: mapping startup cancelled during shutdown"},
         {}},
        {"a cancelled start whose rollback was incomplete is an error",
         [](Harness& h) {
             StartScript s;
             s.wait_for_cancel = true;
             s.error = mapping::with_stage("cancelled", "mapping startup was cancelled; rollback was incomplete");
             // Differs from the case before in the error alone: with the rollback incomplete, the
             // record is an ERROR with the error's own text instead of the INFO line about a
             // cancelled startup.
             s.error->rollback_incomplete = true;
             h.script(s);
             h.start({group(0)});
             h.wait_for_start(1);
             h.finish();
         },
         {kStarting},
         {kRequested1, kPlan0,
          "ERROR controller cancelled: cancelled: mapping startup was cancelled; rollback was incomplete"},
         {}},
        {"a start that completes at shutdown is stopped at once",
         [](Harness& h) {
             StartScript s;
             // No error is set, so the start hands over a session although the exit has been asked
             // for. The worker must stop it, as nobody else holds it.
             s.wait_for_cancel = true;
             h.script(s);
             h.start({group(0)});
             h.wait_for_start(1);
             h.finish();
             // Read after finish() has joined the thread, so the count is final.
             EXPECT_EQ(h.stops(), 1);
         },
         {kStarting},
         {kRequested1, kPlan0, "INFO controller shutdown: mapping completed during shutdown and was stopped"},
         {}},
        {"ports that cannot be reserved make no session",
         [](Harness& h) {
             std::vector<config::MappingGroupRequest> many;
             // More groups than there are ports to reserve. The reservation comes before the
             // session start, so neither a Starting status nor a plan record is expected for this
             // request.
             for (std::uint32_t i = 0; i < 2500; ++i) many.push_back(group(i));
             h.start(std::move(many));
             // A small request right behind it shows that the failed reservation leaves the worker
             // able to start. The Running status waited for can come only from this one.
             h.start({group(0)});
             h.wait_for(kRunning);
         },
         {"Stopped · Couldn’t reserve streaming ports ! " + std::string(stream_host::text::no_complete_family),
          kStarting, kRunning, kStopping, kStopped},
         {"ERROR controller sunshine-ports: " + std::string(stream_host::text::no_complete_family), kRequested1,
          kPlan0, kActive, kStoppedRecord},
         {}},
        {"a group ready after the exit was asked starts no stream host",
         [](Harness& h) {
             h.start({group(0)});
             auto sink = h.wait_for_start(1);
             h.wait_for(kRunning);
             // The worker is busy when the exit comes, with the event queued.
             h.discovery_waits_ = true;
             // The discovery holds the worker, so the ready event waits behind it until the flag
             // is set. The display list is empty, hence the bare "displays"; "ready 0" is still
             // posted, but no Start may follow it.
             h.send(UiJob{UiJob::Discover{}});
             sink(ready(0));
             h.ask_exit();
             h.release();
         },
         {kStarting, kRunning, "displays", "ready 0", kStopping, kStopped},
         {kRequested1, kPlan0, kActive, kStoppedRecord},
         {}},
        {"discoveries post the physical displays, or the failure, also while running",
         [](Harness& h) {
             display::DisplayInfo office;
             office.id = "A";
             office.name = "Office";
             office.rect = {0, 0, 2560, 1440};
             office.primary = true;
             display::DisplayInfo virtual_one = office;
             // A copy of the office display that differs only in being virtual. One label in the
             // expected list shows that it was left out.
             virtual_one.is_virtual = true;
             h.displays_ = {virtual_one, office};
             h.send(UiJob{UiJob::Discover{}});
             h.start({group(0)});
             h.wait_for(kRunning);
             // Set once Running has been seen. The first discovery was queued ahead of the start,
             // so it is over by then and cannot pick up this error.
             h.discovery_error_ = "QueryDisplayConfig failed";
             h.send(UiJob{UiJob::Discover{}});
             h.wait_for("discovery failed ! QueryDisplayConfig failed");
         },
         {"displays \u2068Office\u2069 · 2560×1440 · Primary", kStarting, kRunning, "discovery failed ! QueryDisplayConfig failed",
          kStopping, kStopped},
         {kRequested1, kPlan0, kActive, "ERROR controller display-discovery: QueryDisplayConfig failed",
          kStoppedRecord},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh worker for each case, so that no session, queued job or script is carried over
        // into the next.
        Harness h;
        c.run(h);
        // Finishing before the comparison brings in what the shutdown itself posts, records and
        // runs; nothing is added while the lists are read.
        h.finish();
        EXPECT_EQ(h.updates(), c.updates);
        EXPECT_EQ(h.records(), c.records);
        auto expected_actions = c.actions;
        // Puts the StopAlls common to all cases around the case's own actions. The first case's
        // Start and StopAll become StopAll, Start 0 54321, StopAll, StopAll, StopAll.
        expected_actions.insert(expected_actions.begin(), "StopAll");
        expected_actions.push_back("StopAll");
        expected_actions.push_back("StopAll");
        EXPECT_EQ(h.actions(), expected_actions);
    }
}

}  // namespace
}  // namespace orvo::quick_access::ui_worker_test
