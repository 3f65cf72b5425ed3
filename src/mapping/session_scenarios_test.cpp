// End-to-end mapping sessions on the simulated machine: every scenario ends
// with the machine as the user left it (no device, the gate free, every
// window back, the physical modes restored) unless it says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "common/text.h"
#include "mapping/session.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"
#include "mapping/session_env_sim.h"
#include "sim/machine/machine.h"

namespace orvo::mapping::session_scenarios_test {
namespace {

using sim::machine;

// Runs whole mapping sessions against a simulated machine and compares that machine before and
// after. Bench builds a fresh machine on a virtual clock, keeps its first state, hands the groups,
// the cancel flag and any renderer body to the start, and records the events the session reports.
// Faults, driver scripts and window hooks go through the simulator's global accessors, so tests
// that give each row its own Bench build it first and inject afterwards. They then check the
// outcome, the error's stage, group or text, and what is left on the machine.
const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const std::string kFirst = "\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// The last two numbers of a mode are the refresh as a fraction: {1280, 720, 60, 1} appears in the
// progress texts as 1280x720@60/1.
config::MappingGroupRequest mirror(std::uint32_t id, std::string target, config::VirtualMode mode = {1920, 1080, 60, 1}) {
    return {id, mode, config::Rotation::Deg0, config::MirrorRoute{std::move(target)}};
}
config::MappingGroupRequest stream(std::uint32_t id, config::VirtualMode mode = {1280, 720, 60, 1}) {
    return {id, mode, config::Rotation::Deg0, config::StreamOnlyRoute{}};
}

// The sink writes and the tests read under the same mutex, so events may arrive from other
// threads. ready() hands out copies in order of arrival, which stay valid after the lock is
// released.
struct Recorded {
    std::mutex mutex;
    std::vector<MappingEvent> events;
    std::vector<MappingEvent::GroupReady> ready() {
        std::lock_guard lock(mutex);
        std::vector<MappingEvent::GroupReady> out;
        for (const auto& e : events)
            if (const auto* r = std::get_if<MappingEvent::GroupReady>(&e.value)) out.push_back(*r);
        return out;
    }
};

// The objects of one case's simulated machine, in a namespace of their
// own so that runs of this binary at the same time (two builds) never
// meet; nothing may be left of them at the end.
class ObjectNamespace {
public:
    explicit ObjectNamespace(const std::string& name) {
        // The process id keeps two runs of the binary apart, and the name keeps the cases within
        // one run apart.
        sim::set_object_namespace("scenarios-" + std::to_string(getpid()) + "-" + name);
    }
    ~ObjectNamespace() {
        // This has to come before the removal, which would clear away the very leftovers it looks
        // for.
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
    }
};

// A fresh simulated machine for one case, on a virtual clock, with the
// events its sessions report and the state every case must end in.
class Bench {
public:
    explicit Bench(const std::string& name, const sim::MachineDescription& description = sim::default_machine_description())
        : namespace_(name), machine_(description, clock_), initial_(machine().state()) {}

    Result<MappingSession, MappingError> start(std::vector<config::MappingGroupRequest> groups,
                                               std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
        // Without a flag from the test the session gets one that stays false, so the start always
        // has a flag to read.
        if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
        auto events = events_;
        // The handler runs before the event is stored and outside the lock, so it may call ready()
        // or progress() without a deadlock, but does not find the current event there. The
        // recorder is shared with the sink, while the handler is reached through this, so a
        // session must not outlive its Bench.
        MappingEventSink sink([events, this](MappingEvent e) {
            if (on_event_) on_event_(e);
            std::lock_guard lock(events->mutex);
            events->events.push_back(std::move(e));
        });
        auto env = sim_session_env(machine());
        // The stop limit takes effect only together with a body from the test; without one, the
        // environment's own renderer and limits stay as they are.
        if (renderer_body_) {
            env.renderer.body = renderer_body_;
            env.renderer.limits.stop_timeout = renderer_stop_timeout_;
        }
        return start_mapping_session(config::MappingPlan{std::move(groups)}, sink, cancel, env);
    }
    // Monitors and windows are compared with the state read when the Bench was built, so a change
    // the test itself made must have been undone by then. The window check prints the whole state
    // when it fails.
    void expect_clean() {
        const auto now = machine().state();
        EXPECT_EQ(now.open_devices, 0u);
        EXPECT_FALSE(now.gate_held);
        EXPECT_EQ(now.monitors, initial_.monitors);
        EXPECT_EQ(now.windows, initial_.windows) << sim::to_json(now);
    }
    Recorded& events() { return *events_; }
    void on_event(std::function<void(const MappingEvent&)> handler) { on_event_ = std::move(handler); }
    // The renderers' body in place of the mirror window, and their stop's limit.
    void renderer_body(renderer::RendererBody body, std::chrono::nanoseconds stop_timeout = std::chrono::seconds(2)) {
        renderer_body_ = std::move(body);
        renderer_stop_timeout_ = stop_timeout;
    }
    std::vector<std::string> progress() {
        std::lock_guard lock(events_->mutex);
        std::vector<std::string> out;
        for (const auto& e : events_->events)
            if (const auto* p = std::get_if<MappingEvent::TopologyProgress>(&e.value)) out.push_back(p->text);
        return out;
    }
    // Counts calls in the log since it was last cleared, so a test that wants the calls of one
    // step clears the log just before it. Names must match in full: the (dynamic) and (stage)
    // forms of ChangeDisplaySettingsExW are counted apart.
    std::size_t calls_of(std::string_view name) {
        const auto calls = sim::core().faults().calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), std::string(name)));
    }
    // Gives the monitor of the first window with that class. A missing window gives "?", which
    // matches no monitor name, so a comparison fails with a readable value.
    std::string window_monitor(const std::string& class_name) {
        for (const auto& w : machine().state().windows)
            if (w.class_name == class_name) return w.monitor;
        return "?";
    }

    // The user changed the second monitor's refresh while mapping ran, and
    // the restore that would put it back is refused.
    bool refuse_the_topology_restore() {
        // Starts from the current mode, so the second monitor must be active when this is called.
        // Call it after the session has started: the change then differs from what the session
        // saved, and the stop has something to restore.
        sim::SimDevMode mode = *sim::displays().current_mode(u"\\\\.\\DISPLAY2");
        mode.frequency = 60;
        mode.fields = 0x400000;
        const std::u16string second_gdi = u"\\\\.\\DISPLAY2";
        if (sim::displays().change_display_settings(&second_gdi, &mode, 0x4) != 0) return false;
        // Set only after the change above went through, so the fault cannot hit that change. The
        // status -1 travels as an unsigned code and comes back as "status -1" in the stop's error
        // text.
        sim::core().faults().fail_always("ChangeDisplaySettingsExW(stage)", static_cast<std::uint32_t>(-1));
        return true;
    }

protected:
    // The order of these members matters. The clock and the namespace must exist before the
    // machine is built, and initial_ is read from that machine. Destruction runs the other way, so
    // the machine is gone before the namespace looks for leftovers.
    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
    ObjectNamespace namespace_;
    sim::FreshMachine machine_;
    sim::MachineState initial_;
    std::shared_ptr<Recorded> events_ = std::make_shared<Recorded>();
    std::function<void(const MappingEvent&)> on_event_;
    renderer::RendererBody renderer_body_;
    std::chrono::nanoseconds renderer_stop_timeout_ = std::chrono::seconds(2);
};

// GoogleTest sets the current test before it constructs the fixture, so this already works in a
// fixture's constructor; outside a running test there is no current test to ask.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Inheriting from Bench lets a test body call start() and expect_clean() directly and gives each
// test its own machine, which lives until the fixture is destroyed, after the sessions local to
// the body.
class Scenario : public ::testing::Test, protected Bench {
protected:
    Scenario() : Bench(test_name()) {}
};

TEST_F(Scenario, MirrorGroupMovesWindowsAndStopPutsEverythingBack) {
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    ASSERT_EQ(session->groups().size(), 1u);
    const auto& g = session->groups()[0];
    EXPECT_EQ(g.target_id, kSecond);
    EXPECT_TRUE(g.renderer.has_value());
    EXPECT_TRUE(g.window_migration.has_value());
    // The normal and the maximized window moved onto the virtual monitor;
    // the tool window stays where it is.
    EXPECT_EQ(window_monitor("Notepad"), to_ascii_lower(g.virtual_device));
    // The machine's state gives monitor names in lower case, as with display2 below, so the device
    // name is lowered before the comparison.
    EXPECT_EQ(window_monitor("Chrome_WidgetWin_1"), to_ascii_lower(g.virtual_device));
    EXPECT_EQ(window_monitor("ToolPalette"), "\\\\.\\display2");
    const auto ready = events_->ready();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].virtual_display_id, g.virtual_display_id);
    EXPECT_TRUE(ready[0].stream_host_id.has_value());
    EXPECT_EQ(first_group_virtual_display_id(*session), g.virtual_display_id);

    auto stopped = stop_mapping_session(*session);
    EXPECT_TRUE(stopped.ok()) << display_mapping_error(stopped.error());
    expect_clean();
    // A second stop finds nothing to do and makes no system call.
    sim::core().faults().clear_calls();
    EXPECT_TRUE(stop_mapping_session(*session).ok());
    EXPECT_TRUE(sim::core().faults().calls().empty());
}

TEST_F(Scenario, MirrorAndStreamOnlyGroupsWithIdsZeroAndTwo) {
    auto session = start({mirror(0, kSecond), stream(2)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    ASSERT_EQ(session->group_ids(), (std::vector<std::uint32_t>{0, 2}));
    // groups() goes by position, not by id: index 1 holds the group with id 2.
    EXPECT_FALSE(session->groups()[1].renderer.has_value());
    EXPECT_FALSE(session->groups()[1].window_migration.has_value());
    const auto ready = events_->ready();
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].group_id, 0u);
    EXPECT_TRUE(ready[0].target_id.has_value());
    EXPECT_EQ(ready[1].group_id, 2u);
    EXPECT_FALSE(ready[1].target_id.has_value());
    EXPECT_NE(ready[0].virtual_device, ready[1].virtual_device);
    EXPECT_TRUE(stop_mapping_session(*session).ok());
    expect_clean();
}

TEST_F(Scenario, DestroyingASessionStopsIt) {
    {
        auto session = start({mirror(0, kSecond)});
        ASSERT_TRUE(session.ok());
        // Shows that the session really held a device before the scope ended; otherwise a start
        // that did nothing would also pass the check below.
        EXPECT_EQ(machine().state().open_devices, 1u);
    }
    expect_clean();
}

// A start that was to succeed (no stage) is stopped again; one that was to
// fail did so in that stage, for that group.
void expect_start(Result<MappingSession, MappingError>& session, const char* stage,
                  std::optional<std::uint32_t> group) {
    if (!stage) {
        // An ASSERT in this helper ends only the helper and not the test that called it, so
        // callers must ask session.ok() themselves before they read the error.
        ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
        EXPECT_TRUE(stop_mapping_session(*session).ok());
        return;
    }
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().stage, stage) << display_mapping_error(session.error());
    EXPECT_EQ(session.error().group_id, group);
}

// Each case on a machine of its own.
TEST(ScenarioCases, FailureAtEveryStageRollsBack) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        const char* stage;
        std::optional<std::uint32_t> group;
        // Comes last and defaults to false, so only the row that recovers has to give it. When it
        // is true, the row's stage is ignored and a null stage goes to expect_start.
        bool succeeds = false;
    };
    // Only builds the injector; the fault is set when the row runs it, after its Bench exists.
    // times is the number of calls that fail, and the rows named always pass -1.
    auto fault = [](std::string call, std::uint32_t code, int times) {
        return [call, code, times] { sim::core().faults().fail(call, code, times); };
    };
    const std::vector<Case> cases = {
        {"display read always", fault("GetDisplayConfigBufferSizes", 31, -1), "target", std::nullopt},
        {"display read once (retried)", fault("GetDisplayConfigBufferSizes", 31, 1), "", std::nullopt, true},
        {"gate once", fault("CreateFileMappingW", 31, 1), "session-gate", std::nullopt},
        {"gate always", fault("CreateFileMappingW", 31, -1), "session-gate", std::nullopt},
        {"device once", fault("SwDeviceCreate", 31, 1), "device", std::nullopt},
        {"device always", fault("SwDeviceCreate", 31, -1), "device", std::nullopt},
        {"driver missing", [] { sim::displays().driver_script().installed = false; }, "topology", std::nullopt},
        {"mode rejected",
         [] {
             // The driver brings group 0 up at 1280x720 while the plan asks for 1920x1080, so a
             // mode has to be applied, and the fault below refuses each attempt. Had the monitor
             // come up in the requested mode, no apply would be needed and the fault would never
             // be reached.
             sim::displays().driver_script().initial_mode[0] = sim::SimMode{1280, 720, 60, 32, 0, 0};
             sim::core().faults().fail("ChangeDisplaySettingsExW(dynamic)", 0xFFFFFFFE, -1);
         },
         "mode", 0u},
        {"window move once", fault("SetWindowPos", 5, 1), "windows", 0u},
        {"window placement read always", fault("GetWindowPlacement", 5, -1), "windows", 0u},
        {"mirror window once", fault("CreateWindowExW", 8, 1), "first-frame", 0u},
        {"mirror window always", fault("CreateWindowExW", 8, -1), "first-frame", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(std::string("failure-") + c.name);
        c.inject();
        // With two groups in the plan, a failure in group 0 must also undo what was brought up for
        // group 2.
        auto session = bench.start({mirror(0, kSecond), stream(2)});
        expect_start(session, c.succeeds ? nullptr : c.stage, c.group);
        if (!session.ok()) {
            EXPECT_EQ(session.error().message.find("rollback was incomplete"), std::string::npos)
                << session.error().message;
            EXPECT_FALSE(session.error().rollback_incomplete);
            // A failed start must not have announced a group, even when group 0 had got as far as
            // its windows or its first frame.
            EXPECT_TRUE(bench.events().ready().empty());
        }
        // The rows with unlimited faults would go on failing calls after the start, so the faults
        // end here before the machine is examined.
        sim::core().faults().clear_all();
        bench.expect_clean();
    }
}

TEST(ScenarioCases, CancelAtEveryCheckRollsBack) {
    struct Case {
        const char* name;
        std::function<void(Bench&, std::atomic<bool>&)> arm;
        // A row may replace the plan, since the place of the mirror group decides which later
        // checks can notice the flag.
        std::vector<config::MappingGroupRequest> groups = {mirror(0, kSecond), stream(2)};
    };
    const std::vector<Case> cases = {
        {"before the start", [](Bench&, std::atomic<bool>& c) { c = true; }},
        {"during the device wait",
         [](Bench&, std::atomic<bool>& c) {
             // Set as the device comes into being, with its callback held:
             // the cancel is what ends the wait. (A thread of its own that
             // waited for the device could come after the wait's limit,
             // which the virtual clock reaches in a fraction of a second.)
             sim::displays().device_script().callback = sim::DeviceScript::Callback::held;
             sim::displays().device_script().on_created = [&c] { c = true; };
         }},
        {"during the topology bring-up",
         [](Bench& bench, std::atomic<bool>& c) {
             // The first progress text sets the flag, so the cancel falls while the bring-up is
             // still waiting for its monitors.
             bench.on_event([&c](const MappingEvent& e) {
                 if (std::holds_alternative<MappingEvent::TopologyProgress>(e.value)) c = true;
             });
         }},
        {"while windows are moved",
         [](Bench&, std::atomic<bool>& c) {
             // The flag is set from within a move, so windows may already be on their way to the
             // virtual monitor when the cancel is noticed, and the rollback has to bring them
             // back.
             machine().windows()->set_call_hook([&c](std::string_view call, sim::WindowHandle) {
                 if (call == "SetWindowPos") c = true;
             });
         }},
        {"once the renderer has started",
         [](Bench& bench, std::atomic<bool>& c) {
             // Set before the first frame is sent, so the start of the
             // renderer succeeds and only the check after it can see it.
             bench.renderer_body([&c](renderer::RendererContext& ctx) {
                 c = true;
                 ctx.start.send(renderer::StartMessage{renderer::StartMessage::Kind::FirstFramePresented, {}});
                 while (!ctx.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 // Reached only once the stop flag is set, so the rollback must tell this renderer
                 // to stop even though the start never returned a session.
                 return renderer::RendererResult();
             });
         },
         // The mirror group last: no later group's check could see it.
         {stream(2), mirror(0, kSecond)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(std::string("cancel-") + c.name);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        c.arm(bench, *cancel);
        auto session = bench.start(c.groups, cancel);
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().stage, "cancelled");
        EXPECT_EQ(session.error().message, "mapping startup was cancelled");
        // The error names no group, even in the rows where the cancel came during the work on one
        // group.
        EXPECT_FALSE(session.error().group_id.has_value());
        // Both hooks may hold a reference to this row's flag. That flag is destroyed before the
        // Bench, so a hook left in place could write to a dead flag while the machine is taken
        // down.
        machine().windows()->set_call_hook(nullptr);
        bench.on_event(nullptr);
        // The device row still holds its creation callback. Delivering it now, after the cancelled
        // start has returned, checks that a late callback leaves the machine clean.
        sim::displays().deliver_held_callbacks();
        bench.expect_clean();
    }
}

// The tail of the progress texts for an unturned group in the default stream mode. The row with
// another refresh spells out its own.
const std::string kRequested720 = "requested=1280x720@60/1 orientation=0 topology_rotation=0";

// The bring-up's rules, one row each: what the driver brings up, the start's
// outcome, how often a mode was applied and, where it is pinned, every
// progress text in order.
TEST(TopologyRules, EachRuleHasItsRow) {
    struct Case {
        const char* name;
        std::function<void(sim::DriverScript&)> driver;
        std::vector<config::MappingGroupRequest> groups;
        const char* stage;  // nullptr: the start succeeds
        std::optional<std::uint32_t> group;
        std::string message;  // the error's message starts with it
        std::size_t applies;
        std::vector<std::string> progress;  // empty: not pinned
    };
    // Refreshes are compared by value and not as written: 240000/2002 halved on both sides is
    // 120000/1001, so that row is ready without an apply. In the turned row an accepted apply is
    // not enough, because the monitor still reports rotation 90, and the wait runs to its 15
    // second limit.
    const std::vector<Case> cases = {
        {"up in the right mode: one observation per change, no apply",
         [](sim::DriverScript&) {}, {stream(0)}, nullptr, std::nullopt, "", 0,
         {"group 0 absent " + kRequested720,
          "group 0 ready device=\\\\.\\DISPLAY3 actual=1280x720@60/1 rotation=0 " + kRequested720}},
        {"up in another mode: applied once",
         [](sim::DriverScript& d) { d.initial_mode[0] = sim::SimMode{1920, 1080, 60, 32, 0, 0}; }, {stream(0)},
         nullptr, std::nullopt, "", 1,
         {"group 0 absent " + kRequested720,
          "group 0 observed device=\\\\.\\DISPLAY3 actual=1920x1080@60/1 rotation=0 " + kRequested720,
          "group 0 applying mode on device=\\\\.\\DISPLAY3 " + kRequested720,
          "group 0 mode apply accepted on device=\\\\.\\DISPLAY3; waiting for topology",
          "group 0 ready device=\\\\.\\DISPLAY3 actual=1280x720@60/1 rotation=0 " + kRequested720}},
        {"up at the same refresh written as another fraction: ready, no apply",
         [](sim::DriverScript& d) { d.initial_mode[0] = sim::SimMode{1280, 720, 120, 32, 120000, 1001}; },
         {stream(0, {1280, 720, 240000, 2002})}, nullptr, std::nullopt, "", 0,
         {"group 0 absent requested=1280x720@240000/2002 orientation=0 topology_rotation=0",
          "group 0 ready device=\\\\.\\DISPLAY3 actual=1280x720@120000/1001 rotation=0 "
          "requested=1280x720@240000/2002 orientation=0 topology_rotation=0"}},
        {"right mode but turned: applied once, never ready, the 15 s text",
         [](sim::DriverScript& d) { d.rotation[0] = 2; }, {stream(0)}, "topology", std::nullopt,
         "virtual displays were not ready after 15 seconds; group 0 observed device=\\\\.\\DISPLAY3 "
         "actual=1280x720@60/1 rotation=90 " + kRequested720,
         1,
         {"group 0 absent " + kRequested720,
          "group 0 observed device=\\\\.\\DISPLAY3 actual=1280x720@60/1 rotation=90 " + kRequested720,
          "group 0 applying mode on device=\\\\.\\DISPLAY3 " + kRequested720,
          "group 0 mode apply accepted on device=\\\\.\\DISPLAY3; waiting for topology",
          "timeout after 15 seconds; group 0 observed device=\\\\.\\DISPLAY3 actual=1280x720@60/1 rotation=90 " +
              kRequested720}},
        {"a connector not in the plan", [](sim::DriverScript& d) { d.connector_as[1] = 5; }, {stream(0), stream(1)},
         "topology", std::nullopt, "unexpected ORVO virtual connector 5 is active", 0, {}},
        {"two monitors on one connector", [](sim::DriverScript& d) { d.connector_as[1] = 0; },
         {stream(0), stream(1)}, "topology", 0u, "more than one virtual source reported the same connector", 0, {}},
        {"two monitors on one display source", [](sim::DriverScript& d) { d.clone_onto[1] = 0; },
         {stream(0), stream(1)}, "topology", 1u, "virtual connectors were cloned onto one GDI source", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(std::string("topology-") + c.name);
        // The script must be in place before the start brings the monitors up. The last three rows
        // bend only the second monitor: one reports connector 5 where the plan has 0 and 1, one
        // reports connector 0 a second time, and one shares the first monitor's source.
        c.driver(sim::displays().driver_script());
        // Cleared after the Bench is built, so that only calls made by the start are counted.
        sim::core().faults().clear_calls();
        auto session = bench.start(c.groups);
        // Must be read before expect_start, which stops a session that succeeded; display calls
        // made by that stop could otherwise be counted as well.
        const auto applies = bench.calls_of("ChangeDisplaySettingsExW(dynamic)");
        expect_start(session, c.stage, c.group);
        if (!session.ok()) {
            // Only the beginning of the text is pinned: the actual message is cut to the expected
            // length, so a longer one passes and a shorter one fails.
            EXPECT_EQ(session.error().message.substr(0, c.message.size()), c.message) << session.error().message;
        }
        EXPECT_EQ(applies, c.applies);
        if (!c.progress.empty()) {
            // The whole list must match, so a bring-up that reported the same unchanged
            // observation again on each look would fail here.
            EXPECT_EQ(bench.progress(), c.progress);
        }
        bench.expect_clean();
    }
}

// The renderers are stopped from the last group to the first, all of them
// told to stop before the first is waited for: with two renderers that do
// not stop, the higher group's entry comes first, and the first group's
// renderer saw its stop while the second's wait still ran.
TEST_F(Scenario, RenderersAreStoppedFromTheLastToTheFirst) {
    // These are static because the renderers outlast the stop that gives up on them: they may
    // still read release and touch seen while the test is finishing.
    static std::atomic<bool> release{false};
    struct Seen {
        std::mutex mutex;
        std::vector<std::pair<std::int32_t, std::chrono::steady_clock::time_point>> stops;
    };
    static Seen seen;
    release = false;
    renderer_body(
        [](renderer::RendererContext& ctx) {
            ctx.start.send(renderer::StartMessage{renderer::StartMessage::Kind::FirstFramePresented, {}});
            while (!ctx.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard lock(seen.mutex);
                // The left edge of the target monitor tells the two renderers apart in a failure
                // message. The time is real time, as are the sleeps in this body, and not the
                // Bench's virtual clock.
                seen.stops.emplace_back(ctx.target.left, std::chrono::steady_clock::now());
            }
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return renderer::RendererResult();
        },
        std::chrono::milliseconds(500));
    auto session = start({mirror(0, kFirst), mirror(1, kSecond)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    const auto t0 = std::chrono::steady_clock::now();
    auto stopped = stop_mapping_session(*session);
    // Set only after the stop has returned. Any earlier, the renderers could end within their
    // limit and the stop would have no error to report.
    release = true;
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message,
              "group 1 renderer-stop: renderer did not stop within 2 seconds; "
              "group 0 renderer-stop: renderer did not stop within 2 seconds");
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.stops.size(), 2u);
    // 400 ms is less than the 500 ms limit of a single wait. Were the renderers told to stop one
    // after the other, group 0's would see its flag only after the full wait for group 1, at about
    // 500 ms, and fail this check.
    for (const auto& [left, at] : seen.stops) EXPECT_LT(at - t0, std::chrono::milliseconds(400)) << left;
    expect_clean();
}

// The second pause after the restore of the physical modes comes only when
// that restore succeeded: from the virtual monitors' going to the stop's end
// a successful restore takes both pauses, a failed one only the first.
TEST(StopPauses, TheSecondPauseFollowsOnlyASuccessfulRestore) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "restore refused" : "restore succeeds");
        Bench bench(refused ? "pause-refused" : "pause-succeeds");
        auto session = bench.start({stream(0)});
        ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
        if (refused) {
            // Done after the start, so the saved topology is the one from before the change and
            // the refused step is the stop's restore.
            ASSERT_TRUE(bench.refuse_the_topology_restore());
        }
        auto clock = machine().clock();
        // Holds the virtual time in nanoseconds at which the last virtual monitor went; -1 means
        // that has not been seen yet.
        std::atomic<std::int64_t> gone{-1};
        const auto observer = sim::displays().add_observer([&] {
            for (const auto& m : sim::displays().active_monitors())
                if (m.is_virtual) return;
            std::int64_t none = -1;
            // Only the first time is kept. Later display changes, such as the restore itself, also
            // find no virtual monitor, but then gone is no longer -1 and the exchange does
            // nothing.
            gone.compare_exchange_strong(none, clock->now().count());
        });
        auto stopped = stop_mapping_session(*session);
        const auto end = clock->now();
        // The observer refers to locals of this loop turn, so it must be removed before they go
        // out of scope.
        sim::displays().remove_observer(observer);
        sim::core().faults().clear_all();
        EXPECT_EQ(stopped.ok(), !refused);
        // Fails if the virtual monitors were never seen to go, in which case the difference below
        // would be measured from -1.
        ASSERT_GE(gone.load(), 0);
        const auto after_gone = end - std::chrono::nanoseconds(gone.load());
        if (refused) {
            // The bounds fit pauses of 750 ms: one pause gives 750 up to just under 1500 ms, two
            // give 1500 up to just under 2250 ms. The ranges do not overlap, so a missing or an
            // extra pause shows.
            EXPECT_GE(after_gone, std::chrono::milliseconds(750));
            EXPECT_LT(after_gone, std::chrono::milliseconds(1500));
        } else {
            EXPECT_GE(after_gone, std::chrono::milliseconds(1500));
            EXPECT_LT(after_gone, std::chrono::milliseconds(2250));
        }
    }
}

// A failed or cancelled start whose undoing leaves something behind (here
// the virtual monitors stay after the device is closed) says so in its
// text and is flagged as such, whatever else the text holds.
TEST(ScenarioCases, AnIncompleteRollbackIsFlagged) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failed");
        Bench bench(cancelled ? "incomplete-cancelled" : "incomplete-failed");
        sim::displays().driver_script().remove_on_close = false;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        if (cancelled) {
            machine().windows()->set_call_hook([&cancel](std::string_view call, sim::WindowHandle) {
                if (call == "SetWindowPos") *cancel = true;
            });
        } else {
            // Fails a single move, so the window calls made while undoing the start are not hit by
            // it, and the monitors that stay are what the rollback reports.
            sim::core().faults().fail("SetWindowPos", 5, 1);
        }
        auto session = bench.start({mirror(0, kSecond)}, cancel);
        machine().windows()->set_call_hook(nullptr);
        sim::core().faults().clear_all();
        ASSERT_FALSE(session.ok());
        // The stage stays that of the first cause; the trouble in the rollback is added to the
        // message and the flag and does not replace the stage.
        EXPECT_EQ(session.error().stage, cancelled ? "cancelled" : "windows");
        EXPECT_NE(session.error().message.find(
                      "; rollback was incomplete: stop: remove: virtual sources stayed active after the device "
                      "handle closed"),
                  std::string::npos)
            << session.error().message;
        EXPECT_TRUE(session.error().rollback_incomplete);
    }
}

TEST_F(Scenario, StopGoesOnAfterFailedStepsAndReportsThemAll) {
    // The virtual monitors stay after the device is closed.
    sim::displays().driver_script().remove_on_close = false;
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok());
    auto stopped = stop_mapping_session(*session);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().stage, "stop");
    EXPECT_EQ(display_mapping_error(stopped.error()),
              "stop: remove: virtual sources stayed active after the device handle closed");
    // expect_clean() does not fit here: the virtual monitors are still present, so the monitor
    // list cannot match the first state. What the later steps are responsible for is checked one
    // by one.
    const auto now = machine().state();
    EXPECT_EQ(now.windows, initial_.windows);
    EXPECT_FALSE(now.gate_held);
    EXPECT_EQ(now.open_devices, 0u);
}

// What the machine looks like at each window restore of a stop: the first
// (the restore) comes after the mirrors are gone and before the device is
// removed; the second (the final check) after the device is gone; the gate
// is held throughout and released last.
TEST_F(Scenario, StopRunsItsStepsInOrder) {
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    struct Seen {
        std::size_t mirrors, devices;
        bool gate;
    };
    std::vector<Seen> seen;
    machine().windows()->set_call_hook([&](std::string_view call, sim::WindowHandle) {
        // Both the restore and the final check place windows through this call, so each takes a
        // snapshot of what still exists at that moment.
        if (call != "SetWindowPlacement") return;
        seen.push_back({sim::frames::desktop().live_windows().size(), sim::displays().open_devices(),
                        sim::named_object_exists("Global\\ORVOSession-v6")});
    });
    auto stopped = stop_mapping_session(*session);
    machine().windows()->set_call_hook(nullptr);
    ASSERT_TRUE(stopped.ok()) << display_mapping_error(stopped.error());
    // With a single snapshot, front() and back() would be the same one, and the checks on the
    // device before and after its removal would contradict each other.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().mirrors, 0u);
    EXPECT_EQ(seen.front().devices, 1u);
    EXPECT_TRUE(seen.front().gate);
    EXPECT_EQ(seen.back().devices, 0u);
    EXPECT_TRUE(seen.back().gate);
    expect_clean();
}

// Several failing steps: each is one entry, in the stop's order, and every
// later step still ran.
TEST_F(Scenario, StopErrorEntriesFollowTheStopsOrder) {
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    sim::displays().driver_script().remove_on_close = false;
    ASSERT_TRUE(refuse_the_topology_restore());
    // This hits both the window restore and the later reconcile, which gives the first and the
    // last of the four entries. The two lines above give the ones between.
    sim::core().faults().fail_always("SetWindowPlacement", 5);
    auto stopped = stop_mapping_session(*session);
    sim::core().faults().clear_all();
    ASSERT_FALSE(stopped.ok());
    const std::string& text = stopped.error().message;
    const std::vector<std::string> order = {"group 0 windows-restore: ", "remove: ", "topology-restore: ",
                                            "group 0 windows-reconcile: "};
    // Each search begins just after the previous entry, so an entry that comes too early in the
    // text is not found. After "remove: " at position p, the next search starts at p + 8. Other
    // text between the entries is allowed.
    std::size_t at = 0;
    for (const auto& entry : order) {
        const auto found = text.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << " after " << at << " in " << text;
        at = found + entry.size();
    }
    const auto now = machine().state();
    EXPECT_FALSE(now.gate_held);
    EXPECT_EQ(now.open_devices, 0u);
}

TEST_F(Scenario, StopReportsAFailedRestoreAndAFailedFinalRead) {
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(refuse_the_topology_restore());
    auto stopped = stop_mapping_session(*session);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "topology-restore: could not stage saved topology for \\\\.\\DISPLAY2: status -1");
    EXPECT_EQ(machine().state().windows, initial_.windows);
    // The refusal has no limit on its count, so it must be cleared before the next session or it
    // would hit that one too.
    sim::core().faults().clear_all();

    // A new session right after the stop; this time the final read fails.
    auto next = start({mirror(0, kSecond)});
    ASSERT_TRUE(next.ok()) << display_mapping_error(next.error());
    // Set after the start, which needs this call to read the displays itself.
    sim::core().faults().fail_always("QueryDisplayConfig", 31);
    sim::core().faults().clear_calls();
    auto second = stop_mapping_session(*next);
    ASSERT_FALSE(second.ok());
    // The one failed read gives two entries: one for the read, without a group, and one for group
    // 0, whose target cannot be found without the topology.
    EXPECT_NE(second.error().message.find("windows-reconcile topology read: "), std::string::npos);
    EXPECT_NE(second.error().message.find(
                  "group 0 windows-reconcile: restored target display could not be resolved by stable ID"),
              std::string::npos)
        << second.error().message;
    // The gate is given back even when the last read of the displays fails.
    EXPECT_FALSE(machine().state().gate_held);
}

// Cutting the list to one entry keeps the first window, so opened_windows()[0] in the test below
// is the only one to follow.
sim::MachineDescription with_one_window() {
    auto description = sim::default_machine_description();
    description.windows.resize(1);
    return description;
}

// Only the normal window, on a machine where the target monitor is moved
// down while the virtual monitors exist (Windows carries the monitor's
// windows along) and moved back by the topology restore.
class ShiftedTarget : public ::testing::Test, protected Bench {
protected:
    ShiftedTarget() : Bench(test_name(), with_one_window()) {}
};

TEST_F(ShiftedTarget, WindowsFollowATargetThatWasShiftedWhileMapping) {
    const std::u16string gdi = u"\\\\.\\DISPLAY2";
    const auto window = machine().opened_windows()[0];
    // 0 is before the shift, 1 while the monitor is being moved, 2 once it has been moved, 3 once
    // it is back. The observer acts only on a step from one phase to the next, so each move is
    // made once.
    std::atomic<int> phase{0};
    auto move_target = [&](std::int32_t y) {
        sim::SimDevMode mode = *sim::displays().current_mode(gdi);
        mode.y = y;
        mode.fields = 0x20;
        sim::displays().change_display_settings(&gdi, &mode, 0x4);
        auto view = machine().windows()->window(window);
        // The window is moved by the same amount as its monitor: a window with its top at t goes
        // to t + 100 when the monitor goes to 100.
        const std::int32_t dy = y == 0 ? -100 : 100;
        machine().windows()->user_move(window, {view->rect.left, view->rect.top + dy, view->rect.right,
                                                view->rect.bottom + dy});
    };
    sim::displays().add_observer([&] {
        const auto monitors = sim::displays().active_monitors();
        bool any_virtual = false;
        // -1 stands for a target monitor that is not active; neither condition below accepts it.
        std::int32_t top = -1;
        for (const auto& m : monitors) {
            any_virtual = any_virtual || m.is_virtual;
            if (m.gdi_name == "\\\\.\\DISPLAY2") top = m.rect.top;
        }
        int expected = 0;
        // Moving the target is itself a display change and may call this observer again. Phase 1
        // is set before the move, so such a call finds neither 0 nor 2 and does nothing.
        if (any_virtual && top == 0 && phase.compare_exchange_strong(expected, 1)) {
            move_target(100);
            phase = 2;
        }
        // A failed exchange writes the value it found into expected, so it has to be set again
        // before the second comparison.
        expected = 2;
        // No virtual monitor is left and the target is back at 0, which is the topology restore's
        // work. Only the window still has to be carried back by 100, so the display settings are
        // not touched here.
        if (!any_virtual && top == 0 && phase.compare_exchange_strong(expected, 3)) {
            auto view = machine().windows()->window(window);
            machine().windows()->user_move(window, {view->rect.left, view->rect.top - 100, view->rect.right,
                                                    view->rect.bottom - 100});
        }
    });
    auto session = start({mirror(0, kSecond)});
    ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
    // Makes sure the shift happened during the start; without it the stop would have nothing
    // special to handle and the test would prove little.
    ASSERT_EQ(phase.load(), 2);
    auto stopped = stop_mapping_session(*session);
    EXPECT_TRUE(stopped.ok()) << display_mapping_error(stopped.error());
    EXPECT_EQ(phase.load(), 3);
    expect_clean();
}

TEST_F(Scenario, SecondSessionIsRefusedWithoutCreatingADevice) {
    auto first = start({mirror(0, kSecond)});
    ASSERT_TRUE(first.ok());
    // The second plan names no target of the first one, so it is the held gate that refuses it and
    // not a clash between displays.
    auto second = start({stream(1)});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(display_mapping_error(second.error()),
              "session-gate: another ORVO mapping session is already running");
    // The one device is the first session's, so the refused start made none.
    EXPECT_EQ(sim::displays().created_devices().size(), 1u);
    EXPECT_TRUE(stop_mapping_session(*first).ok());
    auto third = start({stream(1)});
    ASSERT_TRUE(third.ok()) << display_mapping_error(third.error());
    EXPECT_TRUE(stop_mapping_session(*third).ok());
    expect_clean();
}

TEST_F(Scenario, TargetsAreCheckedBeforeAnythingIsCreated) {
    struct Case {
        std::string target;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"\\\\?\\DISPLAY#NOPE", "active display id not found: \\\\?\\DISPLAY#NOPE"},
        {to_ascii_lower(kFirst), nullptr},  // another letter case resolves
    };
    for (const auto& c : cases) {
        // The group id 3 is unlike its position 0 in the plan, so the expected text shows that the
        // error carries the id.
        auto session = start({mirror(3, c.target)});
        if (!c.message) {
            ASSERT_TRUE(session.ok()) << display_mapping_error(session.error());
            EXPECT_TRUE(stop_mapping_session(*session).ok());
            continue;
        }
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(display_mapping_error(session.error()), std::string("group 3 target: ") + c.message);
        // The rows share one machine, so the target that is refused must stand before the one that
        // starts; otherwise a device of the earlier session could be in this list.
        EXPECT_TRUE(sim::displays().created_devices().empty());
    }
    expect_clean();
}

}  // namespace
}  // namespace orvo::mapping::session_scenarios_test
