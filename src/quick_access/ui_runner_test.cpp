// The runner's order on a toolkit of the test's own: one UI per session,
// what is up while the loop runs, and the two ways out: the user's exit
// (windows hidden first, drafts saved, worker stopped, a record per stage)
// and a failed event loop (nothing saved, the worker left to itself).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "eventually.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/status_texts.h"
#include "quick_access/ui_runner.h"
#ifndef _WIN32
#include "sim/core/named_objects.h"
#endif

namespace orvo::quick_access::ui_runner_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeEventLoop;
using testing::FakeShell;
using testing::FakeTimers;
using testing::FakeWindowHost;
using testing::start_diagnostics;

// The process id keeps test programs running side by side apart, and the serial keeps the names
// within one program apart: the first call in process 77 turns "Local\ORVOTray" into
// "Local\ORVOTray-runner-77-1". The counter is a plain int, so call it from one thread.
std::string unique_name(std::string_view base) {
    static int serial = 0;
    return std::string(base) + "-runner-" + std::to_string(platform::current_process_id()) + "-" +
           std::to_string(++serial);
}

std::string job_name(const UiJob& job) {
    // Indexed by the variant's alternative, so the order must match UiJob::value: Stop is
    // alternative 2 and gives "stop". A new job there needs its name here at the same place.
    static const char* const names[] = {"discover", "start", "stop", "restart", "shutdown"};
    return names[job.value.index()];
}

// A worker that only takes its jobs. Every send is logged on the sender's
// thread (the UI thread), so the log orders jobs among the runner's steps.
class FakeWorker {
public:
    // Held through a shared_ptr by the senders and by the worker thread, so a detached thread
    // still has its mutex and queue if the FakeWorker goes first.
    struct Queue {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<UiJob> jobs;
    };
    // Keeps a plain reference to its FakeWorker, which must therefore outlive every send.
    class Sender final : public JobSender {
    public:
        Sender(FakeWorker& owner, std::shared_ptr<Queue> queue) : owner_(owner), queue_(std::move(queue)) {}
        bool send(UiJob job) override {
            // Logged before the job is queued, so the entry is there before the thread can act on
            // the job. on_send adds what the test wants to see of that moment, such as " window
            // hidden, tray hidden".
            owner_.log.push_back(job_name(job) + (owner_.on_send ? owner_.on_send() : std::string()));
            std::lock_guard lock(queue_->mutex);
            queue_->jobs.push_back(std::move(job));
            queue_->arrived.notify_all();
            return true;
        }

    private:
        FakeWorker& owner_;
        std::shared_ptr<Queue> queue_;
    };

    // The returned function stands in for the real spawn in run_ui. It captures this, and keeps a
    // copy of the context so that a test can post updates as the worker would.
    SpawnUiWorker spawner() {
        return [this](UiContext context) {
            this->context = context;
            ++spawned;
            UiWorker worker;
            worker.jobs = std::make_shared<Sender>(*this, queue);
            worker.stop = stop;
            // The thread captures the queue alone and not this, so it can go on after a detach. It
            // drops the jobs one by one and ends at Shutdown, which is what lets a join in the
            // orderly exit return.
            worker.thread = std::thread([queue = queue] {
                std::unique_lock lock(queue->mutex);
                for (;;) {
                    // The condition is checked before waiting, so a job sent before the thread got
                    // here is not missed.
                    queue->arrived.wait(lock, [&] { return !queue->jobs.empty(); });
                    const bool shutdown = std::holds_alternative<UiJob::Shutdown>(queue->jobs.front().value);
                    queue->jobs.pop_front();
                    if (shutdown) return;
                }
            });
            return worker;
        };
    }
    // Lets a detached worker thread end.
    void release() {
        // Goes to the queue directly and not through a Sender, so the log still shows only what
        // the runner sent.
        std::lock_guard lock(queue->mutex);
        queue->jobs.push_back(UiJob{UiJob::Shutdown{}});
        queue->arrived.notify_all();
    }

    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    // Shared with the UiWorker handed to the runner, so the test can still read the flag after the
    // runner has given the worker up.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> log;
    std::function<std::string()> on_send;
    std::optional<UiContext> context;
    int spawned = 0;
};

// Plays the toolkit for one run_ui call. The event loop is a single pass: during_loop acts as the
// user and the other programs, and the loop then returns without waiting for a quit. The views are
// made when the runner asks for them and dropped at release_windows, so they are null before and
// after a run.
class FakeToolkit final : public UiToolkit {
public:
    Result<void, std::string> select_backend() override {
        if (backend_error) return fail(*backend_error);
        return {};
    }
    Result<std::shared_ptr<UiEventLoop>, std::string> event_loop() override {
        // Made once and kept, so the shutdown listener, the worker's context and the test all use
        // the same loop.
        if (!loop) loop = std::make_shared<FakeEventLoop>();
        return std::shared_ptr<UiEventLoop>(loop);
    }
    Result<std::shared_ptr<QuickAccessWindow>, std::string> create_root_window() override {
        if (window_error) return fail(*window_error);
        window = std::make_shared<QuickAccessWindow>();
        window->set_host(&host);
        return window;
    }
    Result<std::shared_ptr<TrayMenu>, std::string> create_tray_menu() override {
        if (tray_error) return fail(*tray_error);
        tray = std::make_shared<TrayMenu>();
        return tray;
    }
    UiTimers& timers() override { return fake_timers; }
    UiServices services() override {
        UiServices s;
        // The same clock that timers() returns, so one advance moves the runner's timers and the
        // services' timers together.
        s.timers = &fake_timers;
        s.shell = &shell;
        s.launcher = &shell;
        return s;
    }
    Result<void, std::string> run_event_loop() override {
        ++loops;
        if (during_loop) during_loop();
        // Runs what during_loop left queued while the loop still counts as live. After
        // set_live(false) a post is refused, which is the state after_loop and the runner's exit
        // see.
        loop->drain();
        loop->set_live(false);
        if (after_loop) after_loop();
        // Reported last, so a failing loop has still run both hooks, and the runner meets the
        // error with the windows up.
        if (loop_error) return fail(*loop_error);
        return {};
    }
    void release_windows() override {
        ++releases;
        // The test's own references go too; a look at window or tray after the run finds null, and
        // on_send has to allow for that.
        window.reset();
        tray.reset();
    }

    // Each one, when set, makes its own step fail with that text; the steps before it succeed.
    std::optional<std::string> backend_error, window_error, tray_error, loop_error;
    std::function<void()> during_loop;
    // Run once the loop takes nothing more: what it does is never taken in
    // before the exit.
    std::function<void()> after_loop;
    // Kept as the fake type so a test can drain it and read its quit requests. Still null means
    // the runner never got as far as asking for a loop.
    std::shared_ptr<FakeEventLoop> loop;
    std::shared_ptr<QuickAccessWindow> window;
    std::shared_ptr<TrayMenu> tray;
    FakeWindowHost host;
    FakeTimers fake_timers;
    FakeShell shell;
    int loops = 0, releases = 0;
};

// Gives each test its own folder, kernel object names and fake worker, so the tests neither meet a
// real UI nor each other. A test arranges toolkit_ and options_, then calls run_ui, which blocks
// until during_loop has returned and the exit is done.
class Runner : public ::testing::Test {
public:
    void SetUp() override {
#ifndef _WIN32
        previous_namespace_ = sim::object_namespace();
        // A namespace named after the process and the test, so whatever is left in it at TearDown
        // belongs to this test.
        sim::set_object_namespace("runner-" + std::to_string(platform::current_process_id()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
#endif
        controller_.environment.set("LOCALAPPDATA", controller_.dir.path());
        options_.storage = controller_.storage;
        options_.instance_mutex = unique_name("Local\\ORVOTray");
        options_.shutdown_event = unique_name("Local\\ORVOShutdown");
        options_.spawn_worker = worker_.spawner();
    }
    // A run leaves its shutdown listener waiting, one per start that got
    // that far (the program's end closes it): each hears its event at last,
    // so the test leaves no object behind.
    void TearDown() override {
        // Signals until no event is found any more. One signal may not be enough: a test with
        // three starts that got as far as the listener has three of them waiting on the same name.
        EXPECT_TRUE(orvo::testing::eventually(
            [&] {
                auto signalled = app::signal_shutdown(options_.shutdown_event);
                return signalled.ok() && !*signalled;
            },
            10s));
#ifndef _WIN32
        // Must come after the listeners have gone, since their event would count as a leftover,
        // and before the namespace is removed.
        EXPECT_EQ(sim::object_namespace_leftovers(), std::vector<std::string>{});
        sim::remove_object_namespace();
        sim::set_object_namespace(previous_namespace_);
#endif
    }
    bool config_saved() const { return std::filesystem::exists(controller_.config_path()); }
    // The mutex is free again (the runner closed its handle).
    bool mutex_free() {
        // An empty optional means that somebody else holds the mutex. A lock taken here is dropped
        // on return, so asking does not keep it.
        auto again = app::acquire_ui_instance_mutex(options_.instance_mutex);
        return again.ok() && again->has_value();
    }

    testing::Controller controller_;  // only its folder and storage
    FakeToolkit toolkit_;
    FakeWorker worker_;
    UiRunOptions options_;
    std::string previous_namespace_;
};

TEST_F(Runner, ASecondUiReturnsAtOnceAndMakesNothing) {
    // Holding the lock here for the whole test plays the first UI. The runner then returns success
    // before it asks for a loop, a listener or a window.
    auto first = app::acquire_ui_instance_mutex(options_.instance_mutex);
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_TRUE(run_ui(toolkit_, options_).ok());
    EXPECT_EQ(toolkit_.loop, nullptr);
    EXPECT_EQ(toolkit_.releases, 0);
    EXPECT_EQ(worker_.spawned, 0);
    auto signalled = app::signal_shutdown(options_.shutdown_event);
    ASSERT_TRUE(signalled.ok());
    EXPECT_FALSE(*signalled) << "no shutdown event was made";
}

TEST_F(Runner, StartUpFailuresAreReturnedAndReleaseTheLock) {
    struct Case {
        const char* what;
        std::function<void(Runner&)> arrange;
        std::string error;
    };
    // In the order of the runner's steps, so each case gets one step further than the one before:
    // the first fails before the lock is taken, the last with both windows made and the state
    // being loaded.
    const std::vector<Case> cases = {
        {"back end", [](Runner& r) { r.toolkit_.backend_error = "no display"; }, "no display"},
        {"root window", [](Runner& r) { r.toolkit_.window_error = "markup failed"; }, "markup failed"},
        {"tray", [](Runner& r) { r.toolkit_.tray_error = "no widgets"; }, "no widgets"},
        {"overrides unreadable",
         [](Runner& r) {
             std::filesystem::create_directories(r.controller_.overrides_path());  // a folder, not a file
         },
         "could not read"},
    };
    for (const auto& c : cases) {
        // A fresh toolkit drops the error and the counts of the previous case.
        toolkit_ = FakeToolkit();
        c.arrange(*this);
        auto ran = run_ui(toolkit_, options_);
        ASSERT_FALSE(ran.ok()) << c.what;
        // Looks for a part of the text, since the runner may return more than that, such as the
        // path or the system's reason.
        EXPECT_NE(ran.error().find(c.error), std::string::npos) << c.what << ": " << ran.error();
        // Null for two reasons: in the first two cases no window was made, while in the last two
        // the guard released it on the way out.
        EXPECT_EQ(toolkit_.window, nullptr) << c.what << ": windows released";
        EXPECT_EQ(toolkit_.loops, 0) << c.what;
        // The worker is spawned only after the state is loaded, so a failed start has no thread to
        // stop.
        EXPECT_EQ(worker_.spawned, 0) << c.what;
        EXPECT_TRUE(mutex_free()) << c.what;
    }
}

TEST_F(Runner, RunsUntilExitThenHidesSavesAndStopsTheWorker) {
    controller_.write_overrides("not json");
    options_.show_window = true;
    toolkit_.shell.cursor = Rect{960, 540, 961, 541};
    // Notes what is on screen at the moment of each send; this is how the log proves that the
    // windows were hidden before the worker was told to stop.
    worker_.on_send = [this] {
        if (!toolkit_.window) return std::string();
        return std::string(toolkit_.window->host().visible() ? " window shown" : " window hidden") +
               (toolkit_.tray->tray_icon_visible() ? ", tray shown" : ", tray hidden");
    };
    ASSERT_TRUE(start_diagnostics());

    // Runs between the runner's start-up and its exit, so it sees everything installed and does
    // what the user and the worker would do.
    toolkit_.during_loop = [this] {
        QuickAccessWindow& w = *toolkit_.window;
        EXPECT_TRUE(toolkit_.tray->tray_icon_visible());
        EXPECT_TRUE(w.host().visible());
        // The host is 384 by 544, so x is 960 - 384 / 2 = 768, centred on the cursor, and the
        // window's lower edge lies at 488 + 544 = 1032.
        EXPECT_EQ(toolkit_.host.position, (std::pair<std::int32_t, std::int32_t>{768, 488}));
        EXPECT_TRUE(w.display_overrides_invalid()) << "an invalid overrides file does not stop the UI";
        EXPECT_EQ(w.group_strip_titles(), (prop::StringList{"1"}));
        // The worker's first discovery arrives through the event loop.
        ASSERT_TRUE(worker_.context.has_value());
        // The update only queues a closure; it reaches the window when the loop is drained below.
        // Three displays then give four labels, one more than there are displays.
        post_ui_update(*worker_.context, UiUpdate{UiUpdate::DisplayList{
                                            display_choices_from(testing::three_displays())}});
        toolkit_.loop->drain();
        EXPECT_EQ(w.target_choice_labels().size(), 4u);
        // The auto-hide timer: another program comes to the front.
        toolkit_.shell.foreground = 4242;
        // Long enough for a tick of the auto-hide, which finds another program in front and hides
        // the window.
        toolkit_.fake_timers.advance(150ms);
        EXPECT_FALSE(w.host().visible());
        toolkit_.tray->invoke_tray_open_requested();
        EXPECT_TRUE(w.host().visible());
        toolkit_.shell.foreground.reset();
        // Adds a second group beside the one the window started with. It is this draft that makes
        // the saved file hold two groups after the exit.
        w.invoke_add_mapping_group();
        toolkit_.tray->invoke_tray_exit_requested();
        // The request is only counted here; the exit itself starts when this function returns.
        EXPECT_EQ(toolkit_.loop->quit_requests(), 1);
    };
    auto ran = run_ui(toolkit_, options_);
    ASSERT_TRUE(ran.ok()) << ran.error();
    // Exactly two jobs: the discovery is sent before the window is shown, and Shutdown after the
    // runner has hidden both the window and the tray icon.
    EXPECT_EQ(worker_.log, (std::vector<std::string>{"discover window hidden, tray shown",
                                                     "shutdown window hidden, tray hidden"}));
    EXPECT_TRUE(worker_.stop->load()) << "the stop flag goes up before Shutdown";
    EXPECT_EQ(controller_.saved_config().groups.size(), 2u);
    EXPECT_EQ(toolkit_.releases, 1);
    EXPECT_TRUE(mutex_free());

    std::vector<std::string> exit_stages;
    // Other parts write records too, so only the stages of the exit are kept, in the order they
    // were written.
    for (const auto& r : diagnostics::recent_records()) {
        if (r.module == "ui" && r.stage == "exit") exit_stages.push_back(r.message);
    }
    EXPECT_EQ(exit_stages,
              (std::vector<std::string>{"saving mapping groups", "mapping groups saved", "stopping the UI worker",
                                        "UI worker stopped"}));
    EXPECT_FALSE(toolkit_.loop->post([] {})) << "an update after the loop ended is dropped";
}

// The auto-hide timer runs only while the window is shown: a hidden window
// (as the tray program starts) schedules nothing and sleeps until an event.
TEST_F(Runner, TheAutoHideTimerRunsOnlyWhileTheWindowIsShown) {
    toolkit_.shell.cursor = Rect{960, 540, 961, 541};
    toolkit_.during_loop = [this] {
        QuickAccessWindow& w = *toolkit_.window;
        FakeTimers& timers = toolkit_.fake_timers;
        // Opens as the tray does and runs the zero-delay raise at once. Left waiting, the raise
        // would be counted by pending() beside the tick.
        const auto open = [&] {
            toolkit_.tray->invoke_tray_open_requested();
            timers.run_zero_delay();  // the raise
            ASSERT_TRUE(w.host().visible());
        };
        // Clears the single shots that start-up may have queued, so that the count below shows
        // repeating timers alone.
        timers.run_zero_delay();
        EXPECT_FALSE(w.host().visible());
        EXPECT_EQ(timers.pending(), 0u) << "a hidden window schedules no timer";
        timers.advance(10s);
        EXPECT_EQ(timers.pending(), 0u);

        open();
        EXPECT_EQ(timers.pending(), 1u) << "a show starts the tick";
        toolkit_.tray->invoke_tray_open_requested();  // shown again: still one tick
        timers.run_zero_delay();
        EXPECT_EQ(timers.pending(), 1u);
        timers.advance(450ms);  // ticks while the window's own program is in front
        EXPECT_TRUE(w.host().visible());
        // With the window visible the icon acts as a toggle and hides it, through the host that
        // also stops the tick.
        toolkit_.tray->invoke_tray_icon_activated();  // the icon hides it
        EXPECT_FALSE(w.host().visible());
        EXPECT_EQ(timers.pending(), 0u) << "a hide stops the tick";

        // Hidden by the tick: another program comes to the front.
        open();
        toolkit_.shell.foreground = 4242;
        timers.advance(150ms);
        EXPECT_FALSE(w.host().visible());
        EXPECT_EQ(timers.pending(), 0u);
        toolkit_.shell.foreground.reset();

        // Shown but not raised yet: the tick still leaves it alone.
        open();
        // Set by hand to hold the window in the state between its show and its raise. Another
        // program is then rightly still in front, and hiding now would close the window as it
        // opens.
        w.set_raise_pending(true);
        toolkit_.shell.foreground = 4242;
        timers.advance(300ms);
        EXPECT_TRUE(w.host().visible());
        toolkit_.shell.foreground.reset();
        w.set_raise_pending(false);

        // Hidden past the controller (by the system): the next tick stops it.
        toolkit_.host.hide();
        // The hide above went straight to the fake host, so nobody stopped the timer. It takes one
        // more tick to find the window hidden and end itself.
        timers.advance(150ms);
        EXPECT_EQ(timers.pending(), 0u);
        open();
        EXPECT_EQ(timers.pending(), 1u) << "and the next show starts it again";
        toolkit_.tray->invoke_tray_exit_requested();
    };
    ASSERT_TRUE(run_ui(toolkit_, options_).ok());
    // The window was open when the exit was asked for, so the runner's own hide must have stopped
    // the tick.
    EXPECT_EQ(toolkit_.fake_timers.pending(), 0u);
}

// A click on the tray icon toggles the window. Its press brings the tray
// (another program) to the front, and the auto-hide may hide the window
// before the click's activation arrives at the release: that click still
// hides, and the next one shows.
TEST_F(Runner, ATrayClickWhoseOwnPressHidTheWindowLeavesItHidden) {
    toolkit_.shell.cursor = Rect{960, 540, 961, 541};
    toolkit_.during_loop = [this] {
        // Process ids that need only differ from each other and from the shell's own.
        constexpr std::uint32_t tray_host = 4242, browser = 4343;
        QuickAccessWindow& w = *toolkit_.window;
        FakeTimers& timers = toolkit_.fake_timers;
        FakeShell& shell = toolkit_.shell;
        // The release of a click, after its press brought the tray to the front.
        const auto release_on_icon = [&] {
            toolkit_.tray->invoke_tray_icon_activated();
            timers.run_zero_delay();  // the raise, when it showed
            // A raised window has its own program in front; without this the next tick would hide
            // it again.
            if (w.host().visible()) shell.foreground = shell.self;
        };
        struct Case {
            const char* what;
            std::uint32_t brought_forward;  // by the press, or by an earlier click
            std::chrono::milliseconds before_release;
            bool shown_after;
        };
        // The first three differ only in how long the tray has been in front at the release: 110,
        // 210 and 490 ms, with the 10 ms added below. In the last one the browser hid the window,
        // and the tray comes forward only for the final 10 ms, so that click is a fresh one and
        // shows it.
        const std::vector<Case> cases = {
            {"released before the auto-hide ran", tray_host, 100ms, false},
            {"the auto-hide ran between press and release", tray_host, 200ms, false},
            {"a long press: the auto-hide ran early in it", tray_host, 480ms, false},
            {"another program hid it a while ago", browser, 2s, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (!w.host().visible()) release_on_icon();  // clicked open
            ASSERT_TRUE(w.host().visible());
            // Lets ticks pass with the window's own program in front, so the case starts from a
            // window that is settled and stays open.
            timers.advance(450ms);
            ASSERT_TRUE(w.host().visible());
            // Counted as well as the final state, because a click that showed the window and hid
            // it again would also end hidden.
            const int shows = toolkit_.host.shows;
            shell.foreground = c.brought_forward;
            timers.advance(c.before_release);
            shell.foreground = tray_host;  // the press of the click on the icon
            timers.advance(10ms);
            release_on_icon();
            EXPECT_EQ(w.host().visible(), c.shown_after);
            EXPECT_EQ(toolkit_.host.shows, shows + (c.shown_after ? 1 : 0));
            // Here the click has opened the window already; a second one would close it.
            if (c.shown_after) continue;
            // The tray stays in front; the next click opens the window.
            timers.advance(50ms);
            release_on_icon();
            EXPECT_TRUE(w.host().visible()) << "the second click shows it";
        }
        toolkit_.tray->invoke_tray_exit_requested();
    };
    ASSERT_TRUE(run_ui(toolkit_, options_).ok());
}

TEST_F(Runner, AnExitWhoseSaveFailsSaysWhyInTheLog) {
    // The UI still starts with this file; it is the save at the exit that refuses to write over
    // it.
    controller_.write_config("{ not a configuration");
    ASSERT_TRUE(start_diagnostics());
    ASSERT_TRUE(run_ui(toolkit_, options_).ok());
    // This run's exit, from its first record on: the refusal says why.
    std::vector<std::string> stages;
    std::string failed;
    for (const auto& r : diagnostics::recent_records()) {
        if (r.module != "ui") continue;
        // Starts the list again at each exit, so records left by an earlier run do not count. The
        // clear comes before the push below, which keeps this first record.
        if (r.stage == "exit" && r.message == "saving mapping groups") stages.clear();
        if (r.stage == "exit") stages.push_back(r.message);
        if (r.stage == "save-mapping-groups" && r.level == diagnostics::LogLevel::warn) {
            // Put in the same list as the stages, so the comparison also checks that the reason
            // was logged between the start of the save and its result.
            stages.push_back("refused");
            failed = r.message;
        }
    }
    // The comparison takes the first three entries, so there must be that many; the worker's
    // stages follow them.
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + 3),
              (std::vector<std::string>{"saving mapping groups", "refused", "mapping groups not saved"}));
    // Checks the beginning only: the parser's own words follow the last colon.
    EXPECT_EQ(failed.rfind("Couldn’t save mapping groups: The saved configuration is invalid; reset or repair it "
                           "before saving: ",
                           0),
              0u)
        << failed;
    // The refused save must leave the user's file exactly as it was, so that it can still be
    // repaired.
    EXPECT_EQ(controller_.config_text(), "{ not a configuration");
}

// The exit's save takes the files in first and makes the held edits again
// on them, as the window does: another program's change written just
// before the exit stands beside the user's held pick, and when each side
// removed the other's group, the file's group stays.
enum class ExitRow { lock_let_go_at_60hz, unusable_file_written_whole_at_60hz, each_removed_the_others };

// Runs the three rows through one scenario: an edit is made that cannot be saved, the user exits,
// and the file changes after the loop has ended but before the runner's save. Each row is its own
// test, with its own folder and names.
class ExitRunner : public Runner {
public:
    void exit_with_an_edit_held(ExitRow row);
};

void ExitRunner::exit_with_an_edit_held(ExitRow row) {
    const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";
    // Writes a configuration as another program would. The first group becomes the selected one,
    // so the list must not be empty.
    const auto text_of = [](std::vector<config::GroupConfig> groups) {
        config::AppConfig app;
        app.groups = std::move(groups);
        app.selected_group_id = app.groups.front().id;
        return config::serialize_app_config(app).value() + "\n";
    };
    // Group 0 mirrors A on B; the rows vary only its refresh rate, in thousandths of a hertz, so
    // 144000 is 144 Hz.
    const auto first = [&](std::uint32_t millihz) {
        return config::GroupConfig{0, config::GroupRouteConfig::mirror(A), testing::ref(B),
                                   testing::four_displays_sizing(B, A, millihz)};
    };
    const config::GroupConfig second{1, config::GroupRouteConfig::mirror(C), std::nullopt, std::nullopt};
    using Row = ExitRow;
    {
        controller_.write_config(text_of({first(144000), second}));
        const std::string lock_path = platform::join_path(controller_.dir.file("ORVO"), ".config-v2.lock");
        // Declared outside both functions because the lock is taken in during_loop and let go in
        // after_loop.
        std::unique_ptr<platform::FileLock> held;
        toolkit_.during_loop = [&] {
            QuickAccessWindow& w = *toolkit_.window;
            // The displays have to be known before the edit, as they would be for a user picking a
            // sizing.
            post_ui_update(*worker_.context,
                           UiUpdate{UiUpdate::DisplayList{display_choices_from(testing::four_displays())}});
            toolkit_.loop->drain();
            if (row == Row::unusable_file_written_whole_at_60hz) {
                // Cut off inside the list, so it cannot be parsed, and the window's save is
                // refused without a lock.
                controller_.write_config("{\"version\": 2, \"groups\": [");
            } else {
                // Holding the lock file makes the window's save fail while the configuration
                // itself stays readable.
                auto lock = platform::default_file_system().try_lock(lock_path);
                ASSERT_TRUE(lock.ok());
                held = std::move(*lock);
            }
            if (row == Row::each_removed_the_others) {
                // The id shown first in the strip, group 0; the name hides the function above
                // within this block.
                const auto first = static_cast<std::int32_t>(w.page_marks().strip_ids.at(0));
                // The removal takes two steps, as in the window: the group is marked as pending,
                // then confirmed.
                w.accept_user_value(QuickAccessWindow::Property::pending_remove_group_id, first);
                w.invoke_confirm_remove_group(first);
            } else {
                w.accept_user_value(QuickAccessWindow::Property::sizing_strategy_index,
                                    strategy_index_of(config::SizingStrategy::IntegerScale));
                w.invoke_sizing_strategy_selected();
            }
            // Proves that the edit is held and not written. Without this the row would pass even
            // if the save had gone through and there were nothing to make again.
            EXPECT_EQ(w.status_detail(), status_text::kChangesNotSaved);
            toolkit_.tray->invoke_tray_exit_requested();
        };
        toolkit_.after_loop = [&] {
            // The loop refuses posts by now, so the file watch cannot bring this change in; only
            // the exit's own look at the file can. In the removal row the user dropped group 0 and
            // the file drops group 1.
            controller_.write_config(row == Row::each_removed_the_others ? text_of({first(144000)})
                                                                         : text_of({first(60000), second}));
            // Let go only after the write, so the exit's save gets the lock and finds the other
            // program's file complete.
            held.reset();
        };
        ASSERT_TRUE(run_ui(toolkit_, options_).ok());
        const config::AppConfig saved = controller_.saved_config();
        if (row == Row::each_removed_the_others) {
            // Making the user's removal again on this file would leave no group at all, so group 0
            // stays as the file has it.
            EXPECT_TRUE(saved.groups == std::vector<config::GroupConfig>{first(144000)}) << controller_.config_text();
            return;
        }
        // Their 60 Hz with the user's strategy, Output 2 as it was.
        ASSERT_EQ(saved.groups.size(), 2u) << controller_.config_text();
        ASSERT_TRUE(saved.groups[0].sizing) << controller_.config_text();
        // The rate comes from the file and the strategy from the held edit: both changes touch the
        // same group, and neither may undo the other.
        EXPECT_EQ(saved.groups[0].sizing->preferred_refresh_millihz, 60000u) << controller_.config_text();
        EXPECT_EQ(saved.groups[0].sizing->strategy, config::SizingStrategy::IntegerScale) << controller_.config_text();
        EXPECT_TRUE(saved.groups[1] == second) << controller_.config_text();
    }
}

// The file is readable throughout; only the lock kept the edit from being saved.
TEST_F(ExitRunner, TheLockLetGoAndAnotherProgramSetOutput1To60Hz) {
    exit_with_an_edit_held(ExitRow::lock_let_go_at_60hz);
}
// The window last saw a file it could not use, so the exit has to read the whole one before it can
// save.
TEST_F(ExitRunner, AnUnusableFileWrittenWholeAt60HzNotYetTakenIn) {
    exit_with_an_edit_held(ExitRow::unusable_file_written_whole_at_60hz);
}
TEST_F(ExitRunner, EachSideRemovedTheOthersGroup) { exit_with_an_edit_held(ExitRow::each_removed_the_others); }

// The same way out as the tray's Exit, but started by another process: the listener hears the
// event and asks the loop to quit.
TEST_F(Runner, TheShutdownEventEndsTheLoop) {
    toolkit_.during_loop = [this] {
        auto signalled = app::signal_shutdown(options_.shutdown_event);
        ASSERT_TRUE(signalled.ok());
        // True says that the event existed, so a listener was waiting for it.
        EXPECT_TRUE(*signalled);
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The request comes from the listener's own thread, so the test polls for it, with a limit
        // that turns a lost signal into a failure and not a hang.
        while (toolkit_.loop->quit_requests() == 0 && std::chrono::steady_clock::now() < until) {
            toolkit_.loop->drain();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(toolkit_.loop->quit_requests(), 1);
    };
    ASSERT_TRUE(run_ui(toolkit_, options_).ok());
    // An exit through the event saves the drafts as the user's own exit does.
    EXPECT_TRUE(config_saved());
    auto again = app::signal_shutdown(options_.shutdown_event);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again) << "the listener fires once";
}

// When the loop itself fails the runner returns the error at once: it skips the save and detaches
// the worker without a stop flag or a Shutdown job, so the log ends at the discovery.
TEST_F(Runner, AFailedEventLoopSavesNothingAndLeavesTheWorker) {
    toolkit_.loop_error = "the event loop failed";
    auto ran = run_ui(toolkit_, options_);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "the event loop failed");
    EXPECT_FALSE(config_saved());
    EXPECT_FALSE(worker_.stop->load());
    EXPECT_EQ(worker_.log, (std::vector<std::string>{"discover"}));
    EXPECT_TRUE(mutex_free());
    // The detached thread still waits on its queue; this job ends it, after the checks that the
    // runner had sent no such thing.
    worker_.release();
}

}  // namespace
}  // namespace orvo::quick_access::ui_runner_test
