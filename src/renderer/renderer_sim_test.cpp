// A mirror group on the simulated machine: the mirror window over the
// target, the virtual monitor's picture in it, and its teardown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "eventually.h"
#include "common/text.h"
#include "gpu_renderer/cpu_scaler.h"
#include "platform/fs.h"
#include "renderer/mirror_window.h"
#include "renderer/renderer.h"
#include "renderer/renderer_test_events.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"
#include "sim/frames/sim_frames.h"
#include "sim/input/sim_input.h"
#include "sim/machine/machine.h"

namespace orvo::renderer::renderer_sim_test {
namespace {

namespace sf = orvo::sim::frames;
using namespace std::chrono_literals;

using orvo::renderer::testing::Events;

using orvo::testing::eventually;

const Rect kTarget{0, 0, 160, 90};
const Rect kSource{160, 0, 400, 135};  // 240 x 135 -> 160 x 90: scale 1.5

// Gives each test a fresh simulated machine, an event recorder and options with short limits. The
// cancel flag stays false in these tests.
struct MirrorGroup : ::testing::Test {
    std::shared_ptr<sf::SimOutput> output;
    Events events;
    std::atomic<bool> cancel{false};
    RendererOptions options;

    // A fresh simulated machine with one animated output for the source.
    void fresh_machine() {
        // The reset comes first, so the output is added to the new machine. The failure test calls
        // this again for each of its cases.
        sim::machine().reset();
        output = sf::outputs().add(kSource);
        output->animate(120);
    }
    void SetUp() override {
        fresh_machine();
        options.limits.first_frame_timeout = 3s;
        options.limits.stop_timeout = 2s;
        // A short window makes rate events come quickly enough for a test to wait for two of them.
        options.gpu.loop.frame_rate_window = 50ms;
        options.gpu.loop.acquire_timeout_ms = 20;
    }
    void TearDown() override { sim::machine().reset(); }

    // The window shows the virtual monitor's current picture, scaled.
    bool shows_the_desktop(sf::WindowHandle window) {
        auto desktop = output->image();
        // The size is that of kTarget, so the helper fits only windows opened over that rectangle.
        gpu_renderer::Image expected(160, 90);
        // The last value is the row length in bytes at four bytes a pixel: 240 * 4 = 960 for
        // kSource.
        scale_image({desktop.bgra.data(), desktop.width, desktop.height, std::size_t{desktop.width} * 4},
                    expected);
        auto shown = sf::desktop().presented(window);
        // Compares byte for byte, so a moving picture would rarely match. Callers stop the
        // animation first and poll until the last frame is through.
        return shown && shown->bgra == expected.pixels;
    }

    std::vector<sf::SimWindowInfo> mirrors() {
        std::vector<sf::SimWindowInfo> out;
        for (auto& w : sf::desktop().live_windows()) {
            // rfind with position 0 can match only at the start of the name, which makes this a
            // prefix test.
            if (utf16_to_utf8(w.class_name).rfind("ORVOMirrorWindow-", 0) == 0) out.push_back(w);
        }
        return out;
    }
};

TEST_F(MirrorGroup, RunsFromStartToFirstFrameToStop) {
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();

    auto windows = mirrors();
    ASSERT_EQ(windows.size(), 1u);
    const auto& w = windows[0];
    EXPECT_EQ(w.ex_style, 0x08000088u);
    EXPECT_EQ(w.style, 0x80000000u);
    EXPECT_EQ(w.title, u"ORVO");
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.rect, (Rect{0, 0, 160, 90}));
    // start_renderer returns only after a first frame was reported, so no wait is needed here.
    EXPECT_GE(w.presents, 1u);
    std::string prefix = fmt::format("ORVOMirrorWindow-{}-", platform::current_process_id());
    EXPECT_EQ(utf16_to_utf8(w.class_name).rfind(prefix, 0), 0u);

    EXPECT_TRUE(eventually([&] { return events.rates() >= 2; }));
    // The picture in the window is the virtual monitor, scaled.
    output->animate(0);
    EXPECT_TRUE(eventually([&] { return shows_the_desktop(w.handle); }));

    EXPECT_TRUE(stop_renderer(*started).ok());
    // The stop has joined the renderer thread, so the window, its class and the hooks can be
    // checked at once.
    EXPECT_TRUE(mirrors().empty());
    EXPECT_FALSE(sf::desktop().class_registered(w.class_name));
    EXPECT_EQ(sim::shared_input().hook_count(), 0u);
    // A requested stop ends the renderer with success, and the callback hears only of failures.
    EXPECT_TRUE(events.errors().empty());
}

TEST_F(MirrorGroup, A4kVirtualMonitorKeepsItsFrameRateOnASmallerTarget) {
    // The mapping's default mode on a 1080p display: what the session tests
    // of the whole road run on.
    const Rect big{1920, 0, 1920 + 3840, 2160};
    auto monitor = sf::outputs().add({big.left, big.top, big.right, big.bottom});
    monitor->animate(60);
    options.gpu.loop.frame_rate_window = std::chrono::milliseconds(500);
    // Replaces the fixture's 3 s first-frame limit with the default of 10 s, as this source has
    // 3840 * 2160 pixels where kSource has 240 * 135.
    options.limits = RendererLimits{};  // the product's first-frame limit
    auto started = start_renderer({0, 0, 1920, 1080}, big, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    std::uint32_t best = 0;
    // The return value is ignored on purpose: the check below then prints the best rate reached
    // when it fails. `best` keeps its maximum from poll to poll.
    eventually([&] {
        // The draw worker's thread adds events while this thread reads the list.
        std::lock_guard lock(events.mutex);
        // Error events carry an fps of 0, so they cannot raise the maximum.
        for (const auto& e : events.list) best = std::max(best, e.fps);
        return best >= 20;
    }, 10000ms);
    EXPECT_GE(best, 20u);
    EXPECT_TRUE(stop_renderer(*started).ok());
}

// A long UI session starts and stops its mirror groups again and again: the
// desktop lets go of each destroyed mirror window's pictures, so what it
// holds does not grow with the number of sessions.
TEST_F(MirrorGroup, ManySessionsInOneProcessKeepTheDesktopsPixelsBounded) {
    const Rect source{1920, 0, 1920 + 640, 360};
    sf::outputs().add(source)->animate(120);
    // Measured after the output was added and before the first window opens, so each later
    // difference comes from the mirror windows.
    const std::size_t idle = sf::desktop().retained_bytes();
    for (int session = 0; session < 12; ++session) {
        auto started = start_renderer({0, 0, 320, 180}, source, events.callback(), cancel, options);
        ASSERT_TRUE(started.ok()) << started.error();
        // A copy, because the handle is still needed after the stop, when the window is no longer
        // among the live ones.
        const auto windows = mirrors();
        ASSERT_EQ(windows.size(), 1u);
        ASSERT_TRUE(eventually([&] { return sf::desktop().presented(windows[0].handle).has_value(); }));
        // While it runs the window holds at least its source frame.
        EXPECT_GE(sf::desktop().retained_bytes(), idle + std::size_t{640} * 360 * 4);
        ASSERT_TRUE(stop_renderer(*started).ok());
        // Compared after each session and not only at the end, so a failure names the first
        // session that left pixels behind.
        EXPECT_EQ(sf::desktop().retained_bytes(), idle) << "after session " << session + 1;
        EXPECT_FALSE(sf::desktop().presented(windows[0].handle).has_value());
    }
    EXPECT_EQ(sf::desktop().windows().size(), 12u);  // the records stay, their pixels do not
}

TEST_F(MirrorGroup, EachMirrorWindowTakesTheNextClassCounter) {
    auto first = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(second.ok()) << second.error();
    auto windows = mirrors();
    ASSERT_EQ(windows.size(), 2u);
    auto counter = [](const sf::SimWindowInfo& w) {
        auto name = utf16_to_utf8(w.class_name);
        // Takes the digits after the last hyphen: "ORVOMirrorWindow-1234-7" gives 7.
        return std::stoull(name.substr(name.rfind('-') + 1));
    };
    // Checks the step and not fixed numbers, because the counter runs through the whole process
    // and earlier tests have advanced it. It relies on mirrors() listing the older window first.
    EXPECT_EQ(counter(windows[1]), counter(windows[0]) + 1);
    // Each renderer has a duplication of its own: both see every change.
    output->animate(0);
    output->fill({10, 10, 200, 60}, sf::bgra(250, 40, 90));
    output->fill({0, 100, 30, 135}, sf::bgra(10, 220, 30));
    for (const auto& w : windows) EXPECT_TRUE(eventually([&] { return shows_the_desktop(w.handle); }));
    EXPECT_TRUE(stop_renderer(*second).ok());
    EXPECT_TRUE(stop_renderer(*first).ok());
}

TEST_F(MirrorGroup, AWindowClosedFromOutsideIsARendererError) {
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    auto windows = mirrors();
    ASSERT_EQ(windows.size(), 1u);
    // Posted and not called, so the renderer's own message loop handles it on the renderer thread.
    sf::desktop().post_message(windows[0].handle, sf::kWmClose);
    EXPECT_TRUE(eventually([&] { return !events.errors().empty(); }));
    EXPECT_EQ(events.errors(), std::vector<std::string>{"mirror window was closed"});
    // No wait is needed: the error is reported only after run_mirror_window has returned, and by
    // then the window is gone.
    EXPECT_TRUE(mirrors().empty());
    auto stopped = stop_renderer(*started);
    ASSERT_FALSE(stopped.ok());
    // The same text reaches the caller twice, through the callback and as the stored result that
    // the stop collects.
    EXPECT_EQ(stopped.error(), "mirror window was closed");
    EXPECT_FALSE(sf::desktop().class_registered(windows[0].class_name));
}

// Makes one step of the start fail per case, then checks the error text and that no window, hook
// or window class remains. Win32 codes appear inside an HRESULT: 126 is 0x7E and gives 0x8007007E,
// 1410 is 0x582 and gives 0x80070582.
TEST_F(MirrorGroup, StartFailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"module", [] { sim::core().faults().fail("GetModuleHandleW", 126); },
         "GetModuleHandleW failed: 0x8007007E"},
        {"class", [] { sim::core().faults().fail("RegisterClassW", 1410); }, "RegisterClassW failed: 0x80070582"},
        {"window", [] { sim::core().faults().fail("CreateWindowExW", 1400); }, "CreateWindowExW failed: Invalid window handle. (0x80070578)"},
        {"hooks", [] { sim::core().faults().fail("SetWindowsHookExW(mouse)", 5); },
         "SetWindowsHookExW(mouse) failed: Access is denied. (0x80070005)"},
        {"wake event", [] { sim::core().faults().fail("CreateEventW", 8); },
         "CreateEventW(renderer wake) failed: Not enough memory resources are available to process this command. (0x80070008)"},
        {"no output", [this] { sf::outputs().clear(); }, "no DXGI output matches source rectangle (160, 0)-(400, 135)"},
        {"duplication", [this] { sim::core().faults().fail("DuplicateOutput", 0x80004001u); },
         "DXGI/D3D11 call failed: HRESULT(0x80004001)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_machine();
        // A recorder for this case alone, so errors from the cases before it do not count.
        Events local;
        // Must follow fresh_machine, which would otherwise put back the outputs that the "no
        // output" case clears.
        c.arrange();
        auto started = start_renderer(kTarget, kSource, local.callback(), cancel, options);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_TRUE(mirrors().empty());
        EXPECT_EQ(sim::shared_input().hook_count(), 0u);
        // The wake event is made before the thread, so that failure is only returned and the
        // callback is not called. In the other cases the thread reports it too, and start_renderer
        // has joined the thread, so the event is already there.
        if (std::string(c.name) != "wake event") {
            EXPECT_EQ(local.errors(), std::vector<std::string>{started.error()});
        }
        for (auto& w : sf::desktop().windows()) EXPECT_FALSE(sf::desktop().class_registered(w.class_name));
    }
}

TEST_F(MirrorGroup, ADrawWorkerThatDiesEndsTheRendererAtOnce) {
    options.draw = [](const gpu_renderer::GpuRendererInputs& in) -> Result<void, std::string> {
        // Lets start_renderer succeed, so the exception below hits a running renderer and not a
        // start.
        in.reporter->first_frame_presented();
        std::this_thread::sleep_for(20ms);
        throw std::runtime_error("fault in the draw worker");
    };
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(eventually([&] { return !events.errors().empty(); }));
    // The report is a fixed text; the message of the exception does not appear in it.
    EXPECT_EQ(events.errors(), std::vector<std::string>{"renderer draw worker panicked"});
    EXPECT_TRUE(mirrors().empty());
    auto stopped = stop_renderer(*started);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "renderer draw worker panicked");
}

TEST_F(MirrorGroup, AFailedMessageWaitStopsTheDrawWorkerAndReportsTheWait) {
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    // Set only after the start, so the waits made before the first frame are not affected.
    sim::core().faults().fail("MsgWaitForMultipleObjectsEx", 6);
    // Wake the loop so that it waits again.
    sf::desktop().post_message(mirrors().at(0).handle, 0x0400);
    EXPECT_TRUE(eventually([&] { return !events.errors().empty(); }));
    auto errors = events.errors();
    // Exactly one error: the draw worker ending because of the failed wait adds no report of its
    // own.
    ASSERT_EQ(errors.size(), 1u);
    // Code 6 is shown as 0x80070006.
    EXPECT_EQ(errors[0], "MsgWaitForMultipleObjectsEx failed: The handle is invalid. (0x80070006)");
    EXPECT_TRUE(mirrors().empty());
    (void)stop_renderer(*started);
}

// The simulated platform, noting when the capture is released.
class NotingPlatform final : public MirrorPlatform {
public:
    // Passes each call on to `inner`, so the renderer behaves as on the simulated platform.
    explicit NotingPlatform(std::shared_ptr<MirrorPlatform> inner) : inner_(std::move(inner)) {}
    // Atomic because the renderer's side sets it while the draw worker reads it.
    std::atomic<bool> released{false};

    Result<std::shared_ptr<WakeEvent>, platform::OsError> create_wake_event() override { return inner_->create_wake_event(); }
    Result<ModuleHandle, platform::OsError> module_handle() override { return inner_->module_handle(); }
    std::uint32_t process_id() override { return inner_->process_id(); }
    platform::Status register_class(const std::u16string& n, ModuleHandle m) override {
        return inner_->register_class(n, m);
    }
    void unregister_class(const std::u16string& n, ModuleHandle m) noexcept override { inner_->unregister_class(n, m); }
    Result<WindowHandle, platform::OsError> create_window(const std::u16string& n, const Rect& r,
                                                          ModuleHandle m) override {
        return inner_->create_window(n, r, m);
    }
    void show_window(WindowHandle w) noexcept override { inner_->show_window(w); }
    void destroy_window(WindowHandle w) noexcept override { inner_->destroy_window(w); }
    Result<void, std::string> install_input_hooks(WindowHandle w, const Rect& t, const Rect& s,
                                                  ModuleHandle m) override {
        return inner_->install_input_hooks(w, t, s, m);
    }
    std::optional<std::intptr_t> handle_input_message(std::uint32_t m, std::intptr_t l) noexcept override {
        return inner_->handle_input_message(m, l);
    }
    void flush_pending_cursor_move() noexcept override { inner_->flush_pending_cursor_move(); }
    void release_capture() noexcept override {
        // Set before the call is passed on, so it marks that the release has begun.
        released = true;
        inner_->release_capture();
    }
    void remove_input_hooks() noexcept override { inner_->remove_input_hooks(); }
    bool drain_messages() override { return inner_->drain_messages(); }
    platform::Status wait_messages_or_event(WakeEvent& e) override {
        return inner_->wait_messages_or_event(e);
    }
    void post_quit_message() noexcept override { inner_->post_quit_message(); }
    std::intptr_t default_window_proc(WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) noexcept override {
        return inner_->default_window_proc(w, m, wp, lp);
    }
    void end_thread() noexcept override { inner_->end_thread(); }

private:
    std::shared_ptr<MirrorPlatform> inner_;
};

TEST_F(MirrorGroup, AStopReleasesTheCaptureBeforeWaitingForTheDrawWorker) {
    auto noting = std::make_shared<NotingPlatform>(default_mirror_platform());
    options.platform = noting;
    std::atomic<bool> released_before_worker_ended{false};
    // Captures locals by reference, which works because the stop below joins the renderer thread
    // before they go out of scope.
    options.draw = [&](const gpu_renderer::GpuRendererInputs& in) -> Result<void, std::string> {
        in.reporter->first_frame_presented();
        while (!in.stop->load()) std::this_thread::sleep_for(1ms);
        // A frame still in progress: the desktop's input must not wait on it.
        std::this_thread::sleep_for(100ms);
        // Read while the worker is still running. Had the renderer waited for the worker before
        // releasing the capture, this would still be false.
        released_before_worker_ended = noting->released.load();
        return {};
    };
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(stop_renderer(*started).ok());
    // The worker wrote this before it ended, and the successful stop returned only after that.
    EXPECT_TRUE(released_before_worker_ended);
    EXPECT_EQ(sim::shared_input().hook_count(), 0u);
}

TEST_F(MirrorGroup, ADeviceLostWhileRunningIsReportedAndReturnedByTheStop) {
    auto started = start_renderer(kTarget, kSource, events.callback(), cancel, options);
    ASSERT_TRUE(started.ok()) << started.error();
    // Set after the start, so the first frame was presented normally. The source is still
    // animated, so further frames follow and run into the fault.
    sim::core().faults().fail("Present", 0x887A0005u);
    EXPECT_TRUE(eventually([&] { return !events.errors().empty(); }));
    EXPECT_EQ(events.errors(), std::vector<std::string>{"D3D11 render device was lost"});
    // The renderer has ended by itself, but its result waits in the channel until this stop takes
    // it.
    auto stopped = stop_renderer(*started);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "D3D11 render device was lost");
}

}  // namespace
}  // namespace orvo::renderer::renderer_sim_test
