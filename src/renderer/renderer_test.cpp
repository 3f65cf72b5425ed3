// The renderer's lifecycle with scripted thread bodies: first-frame wait,
// cancel, failures, stop and detach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "platform/fs.h"
#include "process_runner.h"
#include "renderer/mirror_window.h"
#include "renderer/renderer.h"
#include "renderer/renderer_test_events.h"
#include "test_support.h"

namespace orvo::renderer::renderer_test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using orvo::renderer::testing::Events;

// This message is what start_renderer waits for. A body that doesn't send it leaves the start to
// end by the deadline, by a cancel or by the body's own return.
void first_frame(RendererContext& ctx) { ctx.start.send(StartMessage{StartMessage::Kind::FirstFramePresented, {}}); }

// Looks at the flag every millisecond, so a body ends soon after the stop is signalled. It has no
// limit of its own: a start that gives up must set the flag too, or the body would run on.
void wait_for_stop(RendererContext& ctx) {
    while (!ctx.stop->load()) std::this_thread::sleep_for(1ms);
}

// Shortens the limits so that the timeout cases take a second or less. The error texts don't
// follow these numbers: they still say 10 seconds and 2 seconds, and the cases below expect them
// so.
RendererOptions fast(RendererBody body) {
    RendererOptions options;
    options.limits.first_frame_timeout = 1000ms;
    // With 10 ms slices a cancel is noticed long before the 1000 ms deadline.
    options.limits.first_frame_slice = 10ms;
    options.limits.stop_timeout = 200ms;
    options.body = std::move(body);
    return options;
}

// The two rectangles lie side by side: the target ends at x = 1920, where the source begins. The
// scripted bodies don't read them, so they only fill the parameters.
const Rect kTarget{0, 0, 1920, 1080};
const Rect kSource{1920, 0, 5760, 2160};

// Runs a table of bodies through start_renderer and, where that works, stop_renderer, then
// compares both results and the reported errors. A case with a start_error never reaches the stop,
// so its stop_error stays empty.
TEST(RendererLifecycle, StartAndStopFollowWhatTheRendererDoes) {
    struct Case {
        const char* name;
        RendererBody body;
        bool cancel_at_start;
        std::string start_error;         // "" : started
        std::string stop_error;          // for a started renderer
        std::vector<std::string> errors; // reported to the callback
    };
    // Declared outside the loop because one body captures it by reference and still reads it after
    // its stop has timed out.
    std::atomic<bool> release{false};
    std::vector<Case> cases = {
        {"first frame just before the deadline",
         [](RendererContext& c) {
             // 800 ms is inside the shortened 1000 ms limit but 80 slices long, so the wait has to
             // go on over many slices without giving up.
             std::this_thread::sleep_for(800ms);
             first_frame(c);
             wait_for_stop(c);
             return RendererResult();
         },
         false, "", "", {}},
        {"no first frame by the deadline",
         [](RendererContext& c) {
             // Sends nothing, so the 1000 ms run out. The body can leave this loop only because
             // the failing start signals the stop; the expected text has no cleanup part, which
             // means the thread ended in time.
             wait_for_stop(c);
             return RendererResult();
         },
         false, "renderer did not receive and draw a first frame within 10 seconds", "", {}},
        {"cancelled while waiting",
         [](RendererContext& c) {
             // The cancel flag is set before the start here and no frame is sent, so the cancel
             // decides the result and not the deadline.
             wait_for_stop(c);
             return RendererResult();
         },
         true, "renderer startup was cancelled", "", {}},
        {"body fails before its first frame",
         [](RendererContext&) { return RendererResult(fail(std::string("CreateWindowExW failed: 0x00000578"))); },
         false, "CreateWindowExW failed: 0x00000578", "", {"CreateWindowExW failed: 0x00000578"}},
        {"body ends without a message", [](RendererContext&) { return RendererResult(); }, false,
         "renderer exited before drawing its first frame", "", {}},
        {"body ignores stop for too long",
         [&release](RendererContext& c) {
             // After the first frame this body looks at release and not at the stop flag. The stop
             // therefore waits its full 200 ms, reports the failure and leaves the thread behind.
             first_frame(c);
             while (!release) std::this_thread::sleep_for(1ms);
             return RendererResult();
         },
         false, "", "renderer did not stop within 2 seconds", {}},
        {"device lost while running",
         [](RendererContext& c) {
             first_frame(c);
             // The body fails by itself 20 ms after its frame, whether or not the stop has been
             // signalled by then. That is far below the 200 ms limit, so the stop gets the body's
             // own error and no timeout.
             std::this_thread::sleep_for(20ms);
             return RendererResult(fail(std::string("D3D11 render device was lost")));
         },
         false, "", "D3D11 render device was lost", {"D3D11 render device was lost"}},
        {"body throws before its first frame",
         [](RendererContext&) -> RendererResult { throw std::runtime_error("boom"); }, false,
         "renderer exited before drawing its first frame; cleanup was incomplete: renderer thread panicked "
         "while stopping",
         "", {"renderer thread panicked"}},
        {"body throws while running",
         [](RendererContext& c) -> RendererResult {
             // The frame lets the start succeed, and the throw comes after the stop signal. The
             // exception must not leave the thread: it becomes the stop's error and one reported
             // event.
             first_frame(c);
             wait_for_stop(c);
             throw std::runtime_error("boom");
         },
         false, "", "renderer thread panicked", {"renderer thread panicked"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before has set this to true; without the reset the body that ignores its stop
        // would end at once and the timeout would not be seen.
        release = false;
        // Declared before the handle, so it is destroyed after it: the callback points into this
        // object while the renderer runs.
        Events events;
        std::atomic<bool> cancel{c.cancel_at_start};
        // The body is copied into the options, so the table entry stays whole for the comparisons
        // below.
        auto started = start_renderer(kTarget, kSource, events.callback(), cancel, fast(c.body));
        if (!c.start_error.empty()) {
            // A failed ASSERT leaves the whole test, since a result without a value can't be used
            // further. The trace above names the case that ended it.
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error(), c.start_error);
        } else {
            ASSERT_TRUE(started.ok()) << started.error();
            auto stopped = stop_renderer(*started);
            if (c.stop_error.empty()) {
                EXPECT_TRUE(stopped.ok()) << stopped.error();
            } else {
                ASSERT_FALSE(stopped.ok());
                EXPECT_EQ(stopped.error(), c.stop_error);
            }
            // Holds after a failed stop too: once the limit has run out, the handle has given the
            // thread up and owns nothing that runs.
            EXPECT_FALSE(started->running());
        }
        release = true;  // the detached one may end now
        std::this_thread::sleep_for(5ms);
        // Compared after the release, so a late report from a body that outlived its stop would
        // show as an extra entry. The timeout case expects none: its error goes to the caller
        // alone.
        EXPECT_EQ(events.errors(), c.errors);
    }
}

// Both signals can be pending when the waiting thread next looks. The start has to take the
// message first, or a renderer that already shows its picture would be reported as cancelled.
TEST(RendererLifecycle, AFirstFrameAlreadyWaitingWinsOverACancel) {
    std::atomic<bool> cancel{false};
    Events events;
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                  fast([&cancel](RendererContext& c) {
                                      first_frame(c);
                                      // Set after the message was sent and on the same thread, so
                                      // whoever sees the cancel can also find the frame. In the
                                      // other order the result would depend on timing.
                                      cancel = true;
                                      wait_for_stop(c);
                                      return RendererResult();
                                  }));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(stop_renderer(*started).ok());
}

// The first stop waits for the thread and the second finds nothing to do. Both report success, so
// callers may stop a handle again without asking first whether it runs.
TEST(RendererLifecycle, StoppingTwiceSignalsOnlyOnce) {
    std::atomic<bool> cancel{false};
    std::atomic<int> stops_seen{0};
    Events events;
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                  fast([&](RendererContext& c) {
                                      first_frame(c);
                                      wait_for_stop(c);
                                      // Counts the body's way out after the stop signal; the stop
                                      // has waited for the thread, so the value is final when it
                                      // is compared.
                                      ++stops_seen;
                                      return RendererResult();
                                  }));
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(stop_renderer(*started).ok());
    auto t0 = SteadyClock::now();
    EXPECT_TRUE(stop_renderer(*started).ok());
    // 5 ms leaves no room for another wait, which could last up to the 200 ms stop limit.
    EXPECT_LT(SteadyClock::now() - t0, 5ms);
    EXPECT_EQ(stops_seen, 1);
}

// The handle leaves its scope without an explicit stop, so its destructor has to do that work. The
// flags and the events live outside the block because the thread uses them until it ends.
TEST(RendererLifecycle, DestroyingAHandleStopsItsRenderer) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
    Events events;
    {
        auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                      fast([&](RendererContext& c) {
                                          first_frame(c);
                                          wait_for_stop(c);
                                          ended = true;
                                          return RendererResult();
                                      }));
        ASSERT_TRUE(started.ok());
        RendererHandle moved = std::move(*started);  // the moved-from value owns nothing
        // The move must hand over the running thread without stopping it.
        EXPECT_TRUE(moved.running());
    }
    // True right after the block only if the destructor waits for the body; a mere signal would
    // let the test get here first.
    EXPECT_TRUE(ended);
}

// Leaves the default limits in place, so the time from the cancel to the return is bounded by a
// real slice and not by the shortened one.
TEST(RendererLifecycle, ACancelIsSeenWithinOneSliceAtTheRealLimits) {
    std::atomic<bool> cancel{false};
    Events events;
    RendererOptions options;  // the product's limits: 50 ms slices, 10 s, 2 s
    options.body = [](RendererContext& c) {
        wait_for_stop(c);
        return RendererResult();
    };
    // The cancel has to come from another thread, as start_renderer blocks this one until it
    // returns.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    auto t0 = SteadyClock::now();
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    auto took = SteadyClock::now() - t0;
    // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "renderer startup was cancelled");
    EXPECT_GE(took, 100ms);
    // 100 ms until the cancel, up to 50 ms for the slice in progress and 250 ms for the stop make
    // 400 ms, far from the 10 s deadline.
    EXPECT_LT(took, 100ms + 50ms + 250ms);  // one slice plus the stop
}

// --- run only as the second process of the test below

// Leaves a renderer that never ends and returns: the process's exit waits
// for it, at a shortened limit.
TEST(RendererExitChild, LeavesARendererThatNeverEnds) {
    // The variable is set by the parent test for its child process, so an ordinary run of the
    // whole program skips this test and its deliberate bad ending.
    if (!std::getenv("ORVO_TEST_RENDERER_EXIT")) GTEST_SKIP();
    // The log is opened before the renderer starts, so the record written during the exit has a
    // file to go to.
    auto log = diagnostics::init_diagnostics();
    ASSERT_TRUE(log.ok()) << log.error().text;
    set_exit_wait_limit(300ms);
    // Static because the thread goes on reading it after the test has returned; a local would be
    // gone by then.
    static std::atomic<bool> never{false};
    static Events events;  // the detached thread holds its callback
    std::atomic<bool> cancel{false};
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel,
                                  fast([](RendererContext& c) -> RendererResult {
                                      // The frame lets the start succeed, and the loop after it
                                      // ignores the stop. So a live thread is left when the
                                      // process goes on to its exit.
                                      first_frame(c);
                                      while (!never) std::this_thread::sleep_for(10ms);
                                      return RendererResult();
                                  }));
    ASSERT_TRUE(started.ok()) << started.error();
    // Takes the shortened 200 ms and then detaches the thread. The failure is expected here, so
    // the test passes and the exit code is left to the exit's own wait of 300 ms.
    auto stopped = stop_renderer(*started);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), text::kNotStopped);
}

// ---

// A renderer still running when the exit's wait runs out: the process ends
// at once with exit code 1, a warning and an ERROR record in the log.
TEST(RendererExit, ARendererThatOutlastsTheExitsWaitEndsTheProcessWithAnErrorRecord) {
    // The child writes its log below this folder, which keeps the user's own log out of the test
    // and holds nothing but the child's records.
    orvo::testing::TempDir appdata;
    orvo::testing::ProcessOptions options;
    options.env["ORVO_TEST_RENDERER_EXIT"] = "1";
    options.env["LOCALAPPDATA"] = appdata.path();
    // The end of a whole process can be watched only from outside, so this same program runs again
    // with a filter that picks the test above.
    const auto child = orvo::testing::run_process(orvo::testing::own_executable(),
                                                  {"--gtest_filter=RendererExitChild.*"}, options);
    // A failed test would also give 1, so this code alone proves little; the checks of the output
    // below tell the two apart.
    EXPECT_EQ(child.exit_code, 1) << child.out << child.err;
    // The test itself passed: the end came in the exit's wait.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    EXPECT_NE(child.err.find("warning: a renderer thread did not end; the process ends without it"), std::string::npos)
        << child.err;
    // Gives the path lookup the same folder that the child had, without changing this process's
    // real environment.
    platform::FakeEnvironment env;
    env.set("LOCALAPPDATA", appdata.path());
    const auto path = diagnostics::log_file_path(env);
    ASSERT_TRUE(path.ok()) << path.error().text;
    const std::string log = orvo::testing::read_file(*path);
    // Searched as one unbroken piece of text, so the order of the fields counts as well as their
    // values.
    EXPECT_NE(log.find(R"("level":"ERROR","module":"renderer","stage":"exit","mapping_session_id":"-",)"
                       R"("message":"a renderer thread did not end; the process ends without it")"),
              std::string::npos)
        << log;
}

// Records what the window procedure asks of the platform.
class ProcPlatform final : public MirrorPlatform {
public:
    // Filled by destroy_window, post_quit_message and default_window_proc alone. An empty list
    // therefore means that the message reached none of them.
    std::vector<std::string> calls;
    Result<std::shared_ptr<WakeEvent>, platform::OsError> create_wake_event() override { return fail(platform::OsError{}); }
    Result<ModuleHandle, platform::OsError> module_handle() override { return ModuleHandle{1}; }
    std::uint32_t process_id() override { return 1; }
    platform::Status register_class(const std::u16string&, ModuleHandle) override { return {}; }
    void unregister_class(const std::u16string&, ModuleHandle) noexcept override {}
    Result<WindowHandle, platform::OsError> create_window(const std::u16string&, const Rect&, ModuleHandle) override {
        return WindowHandle{1};
    }
    void show_window(WindowHandle) noexcept override {}
    void destroy_window(WindowHandle) noexcept override { calls.push_back("destroy"); }
    Result<void, std::string> install_input_hooks(WindowHandle, const Rect&, const Rect&, ModuleHandle) override {
        return {};
    }
    // A value means the capture has taken the message and is the final answer; nullopt lets the
    // window procedure go on to its own cases.
    std::optional<std::intptr_t> handle_input_message(std::uint32_t message, std::intptr_t) noexcept override {
        // The capture takes WM_INPUT, WM_LBUTTONDOWN and its release message.
        if (message == 0x00FF || message == 0x0201 || message == 0x8001) return 0;
        return std::nullopt;
    }
    void flush_pending_cursor_move() noexcept override {}
    void release_capture() noexcept override {}
    void remove_input_hooks() noexcept override {}
    bool drain_messages() override { return false; }
    platform::Status wait_messages_or_event(WakeEvent&) override { return {}; }
    void post_quit_message() noexcept override { calls.push_back("quit"); }
    std::intptr_t default_window_proc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) noexcept override {
        // The result 7 differs from the 0 of the handled messages, so a test can tell that the
        // default's answer was passed through unchanged.
        calls.push_back("default");
        return 7;
    }
};

// Checks the order of the decisions: the capture is asked first, then close and destroy are
// handled, and the rest goes to the default. The list of calls shows that exactly one of these
// paths ran.
TEST(MirrorWindowProc, InputFirstThenCloseAndDestroyThenTheDefault) {
    struct Case {
        std::uint32_t message;
        std::intptr_t result;
        std::vector<std::string> calls;
    } cases[] = {
        {0x0201, 0, {}},                 // a click starts the capture, nothing else
        {0x00FF, 0, {}},                 // raw input
        {0x8001, 0, {}},                 // the capture's release message
        {0x0010, 0, {"destroy"}},        // WM_CLOSE
        {0x0002, 0, {"quit"}},           // WM_DESTROY
        {0x0200, 7, {"default"}},        // WM_MOUSEMOVE is not the capture's
    };
    for (const auto& c : cases) {
        // A new platform for each message, so that calls recorded for one can't count for the
        // next.
        ProcPlatform platform;
        EXPECT_EQ(mirror_window_proc(platform, 1, c.message, 0, 0), c.result) << std::hex << c.message;
        EXPECT_EQ(platform.calls, c.calls) << std::hex << c.message;
    }
}

TEST(MirrorWindowClass, NameCarriesTheProcessAndTheCounter) {
    EXPECT_EQ(mirror_class_name(4242, 1), u"ORVOMirrorWindow-4242-1");
    // Compares only the step between two values: the counter belongs to the process, and other
    // tests may have moved it already.
    auto first = next_mirror_window_counter();
    EXPECT_EQ(next_mirror_window_counter(), first + 1);
}

// The first frame ends the wait as it comes, not at the end of a slice:
// with slices as long as the limit, a start still returns at once.
TEST(RendererLifecycle, AStartReturnsAsTheFirstFrameComes) {
    std::atomic<bool> cancel{false};
    Events events;
    auto options = fast([](RendererContext& c) {
        std::this_thread::sleep_for(30ms);
        first_frame(c);
        wait_for_stop(c);
        return RendererResult();
    });
    // The slice is raised together with the limit. A wait that slept through whole slices would
    // take 20 s here and miss the 5 s bound below.
    options.limits.first_frame_timeout = 20s;
    options.limits.first_frame_slice = 20s;
    const auto t0 = SteadyClock::now();
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    const auto took = SteadyClock::now() - t0;
    ASSERT_TRUE(started.ok()) << started.error();
    // The lower bound shows that the start did wait for the message, which the body sends after
    // its 30 ms sleep.
    EXPECT_GE(took, 30ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(stop_renderer(*started).ok());
}

// The first-frame wait runs on the options' clock: the product's 10 s limit
// passes on a virtual clock without waiting, polled in 50 ms slices.
TEST(RendererLifecycle, TheFirstFrameWaitFollowsTheGivenClock) {
    std::atomic<bool> cancel{false};
    Events events;
    RendererOptions options;
    // Kept in a variable of its own as well as in the options, so the test can read the virtual
    // time afterwards.
    auto clock = std::make_shared<platform::VirtualClock>();
    options.clock = clock;
    options.body = [](RendererContext& c) {
        // The body sleeps in real time and isn't driven by the virtual clock; it ends when the
        // timed-out start signals the stop.
        wait_for_stop(c);
        return RendererResult();
    };
    const auto t0 = SteadyClock::now();
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "renderer did not receive and draw a first frame within 10 seconds");
    EXPECT_GE(clock->now(), 10s);
    // 10 s in slices of 50 ms are 10000 / 50 = 200 sleeps. One more or less would mean another
    // slice length or another deadline.
    EXPECT_EQ(clock->sleep_count(), 200u);
    // Measured on the real clock: 10 virtual seconds must not cost real ones.
    EXPECT_LT(SteadyClock::now() - t0, 5s);
}

}  // namespace
}  // namespace orvo::renderer::renderer_test
