// The capture end to end on the simulated machine: clicks, raw motion,
// hooks, release keys and every failure, asserting what the machine looks
// like afterwards (cursor, clip, raw input registration, buttons down).
#include "input/input_capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "diagnostics/diagnostics.h"
#include "input/cursor_mapping.h"
#include "input/input_platform.h"
#include "input/input_platform_sim.h"
#include "sim/core/sim_core.h"
#include "sim/input/sim_input.h"
#include "sim/machine/machine.h"

namespace orvo::input::input_capture_test {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

using sim::SimInput;
using sim::SimThread;

// Guards g_warnings, because warnings can come from the simulated renderer threads as well as from
// the test thread.
std::mutex g_warnings_mutex;
std::string g_warnings;

void capture_warning(std::string_view line) {
    std::lock_guard lock(g_warnings_mutex);
    g_warnings.append(line);
}

// Returns the collected text and empties the store, so each expectation covers only what was
// printed since the previous call.
std::string take_warnings() {
    std::lock_guard lock(g_warnings_mutex);
    return std::exchange(g_warnings, {});
}

constexpr WindowHandle kMirrorA = 0xA00;
constexpr WindowHandle kMirrorB = 0xB00;
// Physical display 1920x1080 at the origin; its virtual display, 3840x2160,
// right of it; a second physical display left of the origin.
const Rect kTarget{0, 0, 1920, 1080};
// Twice the target's size in each direction, so a mirror point (x, y) maps near (1920 + 2x, 2y)
// and the mirror's centre (960, 540) maps to (3840, 1080).
const Rect kSource{1920, 0, 5760, 2160};
const Rect kTargetB{-1920, 0, 0, 1080};
// The same size as kTargetB, so the second mirror maps without scaling.
const Rect kSourceB{5760, 0, 7680, 1080};
constexpr std::uint64_t kRandom = 0x1122334455667788ull;
// The fixed upper half, followed by the low four bytes of kRandom; the other four random bytes do
// not appear in the tag.
constexpr std::uint64_t kTag = 0x4F52564F55667788ull;

// 0xC001 combines the move flag 0x0001 with the absolute 0x8000 and virtual desktop 0x4000 flags,
// the form in which the capture injects its moves.
std::vector<MouseInput> without_moves(std::vector<MouseInput> records) {
    std::erase_if(records, [](const MouseInput& r) { return r.flags == 0xC001u; });
    return records;
}

// Packs a point as WM_LBUTTONDOWN carries it, x in the low word and y in the high word. The masks
// keep negative values inside their word: (-5, 5000) becomes 0x1388FFFB.
std::intptr_t client_point(int x, int y) {
    return static_cast<std::intptr_t>(static_cast<std::uint32_t>(y & 0xFFFF) << 16 | (x & 0xFFFF));
}

// The test thread plays the renderer thread of the first mirror. The capture state is
// thread-local, so installing, pumping and removing all have to happen on this thread unless a
// test starts its own SimThread.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        sim::machine().reset();
        set_input_platform(platform_.get());
        diagnostics::set_stderr_sink_for_test(&capture_warning);
        // Drops text left over from an earlier test.
        take_warnings();
        // Spans x from -1920 to 7680 and so contains both targets and both sources. The clip
        // counts as free only when it equals this whole area.
        sim.set_virtual_screen(VirtualScreen{-1920, 0, 9600, 2160});
        sim.set_random(kRandom);
        sim.add_window(kMirrorA, kTarget, mirror_proc);
    }
    void TearDown() override {
        // Has to come before set_input_platform(nullptr), since unhooking and releasing go through
        // the installed platform, and before the owner check, which expects no capture to outlive
        // a test.
        remove_input_hooks();
        EXPECT_EQ(capture_owner(), 0u);
        diagnostics::set_stderr_sink_for_test(nullptr);
        set_input_platform(nullptr);
        sim::machine().reset();
    }

    static void mirror_proc(std::uint32_t message, std::intptr_t lparam) {
        (void)handle_mirror_input_message(message, lparam);
    }

    void install() { ASSERT_TRUE(install_input_hooks(kMirrorA, kTarget, kSource, 0x400000).ok()); }

    // What a renderer loop does until nothing is left to do.
    void settle(std::initializer_list<SimThread*> threads = {}) {
        // The bound turns input that keeps producing more input into a test failure instead of an
        // endless loop.
        for (int pass = 0; pass < 100; ++pass) {
            // One pass follows the order of a renderer loop: deliver input, drain the messages,
            // then flush. The flush may inject again, which is why sim.idle() is asked as well as
            // any.
            bool any = sim.process_input();
            any |= sim.pump();
            flush_pending_cursor_move();
            for (SimThread* t : threads) {
                // Pumping and flushing must run on the renderer's own thread, because both look at
                // that thread's t_mapper.
                t->run([&] {
                    any |= sim.pump();
                    flush_pending_cursor_move();
                });
            }
            if (!any && sim.idle()) return;
        }
        FAIL() << "input never settled";
    }

    // Leaves a capture with no button held: the physical button-up is swallowed and injected as a
    // copy, which clears the held bit. The logs are emptied so that a test sees only its own
    // events.
    void click_to_capture() {
        sim.physical_button(kWmLButtonDown);
        settle();
        ASSERT_TRUE(is_capturing()) << take_warnings();
        sim.physical_button(kWmLButtonUp);
        settle();
        sim.clear_logs();
    }

    // Settles between down and up, so the release caused by the key-down is complete before the
    // key-up arrives.
    void press_key(std::uint32_t vk) {
        sim.physical_key(vk, true);
        settle();
        sim.physical_key(vk, false);
        settle();
    }

    // Must stay above platform_, which is built from it: members are initialised in the order of
    // declaration and destroyed in reverse.
    SimInput sim;
    std::unique_ptr<InputPlatform> platform_ = sim_input_platform(sim);
};

// Follows one capture from click to release. The button is never let go physically, so the release
// itself has to do it.
TEST_F(Capture, ClickCapturesAndF8ReleasesAtTheMatchingSpot) {
    install();
    ASSERT_EQ(sim.hook_count(), 2u);
    sim.physical_button(kWmLButtonDown);
    settle();

    ASSERT_TRUE(is_capturing()) << take_warnings();
    EXPECT_EQ(capture_owner(), kMirrorA);
    EXPECT_EQ(sim.clip(), kSource);
    EXPECT_EQ(sim.raw_mouse_target(), kMirrorA);
    // The click at the mirror's centre lands on the virtual display's centre,
    // pressed there; our own moves coming back as raw input change nothing.
    EXPECT_EQ(sim.cursor(), (Point{3840, 1080}));
    EXPECT_EQ(sim.buttons_down(), kButtonLeft);
    const auto injected = sim.injected();
    // Exactly one move and then one press; more events would mean that echoes were taken for
    // motion.
    ASSERT_EQ(injected.size(), 2u);
    EXPECT_EQ(injected[0].flags, 0xC001u);
    EXPECT_EQ(injected[1].flags, 0xC002u);
    EXPECT_EQ(injected[0].extra_info, kTag);

    sim.physical_key(kVkF8, true);
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(capture_owner(), 0u);
    // No clip was set before the capture, so the release lifts it and does not set a rectangle.
    EXPECT_EQ(sim.clip(), std::nullopt);
    EXPECT_EQ(sim.raw_mouse_target(), std::nullopt);
    EXPECT_EQ(sim.buttons_down(), 0);  // the still-held left button was released
    // The virtual cursor never moved from the mirror's centre, and the target starts at (0, 0), so
    // the screen position is (960, 540).
    EXPECT_EQ(sim.cursor(), (Point{960, 540}));
    sim.physical_key(kVkF8, false);
    settle();
    // The key-down was swallowed; the key-up reaches the system.
    const auto keys = sim.delivered_keys();
    // The release message was handled before the key came up, so the window was no longer the
    // owner and the key-up was passed on.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_FALSE(keys[0].down);
    EXPECT_EQ(take_warnings(), "");
}

// Starts at the centre (960, 540); three reports of (100, 50) add up to (1260, 690), which maps to
// 1920 + 2520 = 4440 and 2 * 690 = 1380.
TEST_F(Capture, RawMotionBecomesOneMovePerLoopPassAndStopsAtTheEdge) {
    install();
    click_to_capture();
    for (int i = 0; i < 3; ++i) sim.physical_move(100, 50);
    settle();
    auto injected = sim.injected();
    ASSERT_EQ(injected.size(), 1u);
    EXPECT_EQ(injected[0].flags, 0xC001u);
    EXPECT_EQ(sim.cursor(), (Point{4440, 1380}));  // (1260, 690) on the mirror

    sim.clear_logs();
    // Far more than the mirror's size, so the virtual cursor stops at its top right pixel (1919,
    // 0), which maps to the last column of the source, 5759.
    sim.physical_move(1'000'000, -1'000'000);
    settle();
    EXPECT_EQ(sim.cursor(), (Point{5759, 0}));
    EXPECT_TRUE(is_capturing());

    press_key(kVkF8);
    // The release puts the cursor on the same edge pixel of the physical display.
    EXPECT_EQ(sim.cursor(), (Point{1919, 0}));
}

// Checks that each physical button or wheel event is replaced by one injected copy, and that a
// release sends a button-up for everything still held.
TEST_F(Capture, ButtonsAndWheelsAreInjectedAgainAndReleasedInOrder) {
    install();
    click_to_capture();
    sim.physical_button(kWmRButtonDown);
    // The high word names the button, here 2 for the second X button; the injected copy carries it
    // as plain mouse data.
    sim.physical_button(kWmXButtonDown, 0x00020000);
    // The high word 0xFF88 is -120 as a signed value, one wheel notch. The copy has to keep the
    // sign, hence 0xFFFFFF88 below.
    sim.physical_button(kWmMouseWheel, 0xFF880000);  // toward the user
    settle();
    // Buttons report zero motion as raw input; only re-injected moves follow.
    auto injected = without_moves(sim.injected());
    // The flags without 0xC000 are right down 0x0008, X down 0x0080 and wheel 0x0800.
    ASSERT_EQ(injected.size(), 3u);
    EXPECT_EQ(injected[0].flags, 0xC008u);
    EXPECT_EQ(injected[1].flags, 0xC080u);
    EXPECT_EQ(injected[1].mouse_data, 2u);
    EXPECT_EQ(injected[2].flags, 0xC800u);
    EXPECT_EQ(injected[2].mouse_data, 0xFFFFFF88u);
    // None of the physical events reached the system, only the copies.
    for (const auto& d : sim.delivered()) EXPECT_TRUE(d.injected);
    // The wheel leaves no button state behind.
    EXPECT_EQ(sim.buttons_down(), kButtonRight | kButtonX2);

    sim.physical_button(kWmLButtonDown);  // held again: three buttons down
    settle();
    sim.clear_logs();
    sim.physical_key(kVkSnapshot, true);
    settle();
    EXPECT_FALSE(is_capturing());
    injected = without_moves(sim.injected());
    // One button-up for each held button, in the order left 0x0004, right 0x0010, X 0x0100. The X
    // event repeats the button number 2, without which it would not say which button to release.
    ASSERT_EQ(injected.size(), 3u);
    EXPECT_EQ(injected[0].flags, 0xC004u);
    EXPECT_EQ(injected[1].flags, 0xC010u);
    EXPECT_EQ(injected[2].flags, 0xC100u);
    EXPECT_EQ(injected[2].mouse_data, 2u);
    EXPECT_EQ(sim.buttons_down(), 0);
    // Print Screen still reaches the system.
    ASSERT_EQ(sim.delivered_keys().size(), 1u);
    EXPECT_EQ(sim.delivered_keys()[0].vk, kVkSnapshot);
}

// S ends the capture only together with a Windows key and a Shift key; the left and right keys are
// mixed here on purpose to cover either side.
TEST_F(Capture, WinShiftSReleasesButSAloneDoesNot) {
    install();
    click_to_capture();
    press_key(kVkS);
    EXPECT_TRUE(is_capturing());
    sim.physical_key(kVkLWin, true);
    sim.physical_key(kVkRShift, true);
    sim.physical_key(kVkS, true);
    settle();
    EXPECT_FALSE(is_capturing());
    // S down and up from the first press, then left Win, right Shift and S down.
    EXPECT_EQ(sim.delivered_keys().size(), 5u);  // nothing swallowed
    EXPECT_EQ(take_warnings(), "");
}

TEST_F(Capture, InjectedInputOfOthersReleasesAndPasses) {
    install();
    click_to_capture();
    // Another process of ours (same upper half, other capture) is not foreign.
    sim.foreign_injection(MouseInput{0, 0, 0, kMouseMove, 0x4F52564F00000001ull});
    settle();
    EXPECT_TRUE(is_capturing());

    // Relative motion with an unknown tag: the hook asks for the release and still passes the
    // event, which is therefore the last one delivered.
    sim.foreign_injection(MouseInput{3, 4, 0, kMouseMove, 0x1234});
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(take_warnings(), "warning: input capture released after foreign injected mouse input\n");
    const auto delivered = sim.delivered();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().extra_info, 0x1234u);

    // An absolute one is seen by both the hook and raw input.
    click_to_capture();
    // The hook and the raw input handler each post a release message before either is handled. The
    // second finds the capture already over but still prints its reason, hence two warnings in
    // this order.
    sim.foreign_injection(MouseInput{100, 100, 0, 0xC001, 0x1234});
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(take_warnings(),
              "warning: input capture released after foreign injected mouse input\n"
              "warning: absolute mouse/touch/pen input is not supported during capture\n");
}

// A physical absolute device does not carry the injected flag, so only the raw input path objects
// and a single warning follows.
TEST_F(Capture, AbsoluteDevicesRelease) {
    install();
    click_to_capture();
    sim.physical_absolute(2500, 300);
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(take_warnings(), "warning: absolute mouse/touch/pen input is not supported during capture\n");
}

// Covers both places that inject during a capture: the flush of a pending move and the copy of a
// button made in the hook.
TEST_F(Capture, RejectedInjectionsRelease) {
    struct Case {
        const char* name;
        void (*act)(SimInput&);
    };
    const Case cases[] = {
        {"move", [](SimInput& s) { s.physical_move(5, 5); }},
        {"button", [](SimInput& s) { s.physical_button(kWmRButtonDown); }},
    };
    install();
    for (const Case& c : cases) {
        click_to_capture();
        // Fails only the next SendInput call. For the button case that leaves nothing held, so the
        // release has no button-up to send.
        sim::core().faults().fail("SendInput", 5, 1);
        c.act(sim);
        settle();
        EXPECT_FALSE(is_capturing()) << c.name;
        EXPECT_EQ(take_warnings(),
                  "warning: input capture released because SendInput was rejected (possibly UIPI)\n")
            << c.name;
        EXPECT_EQ(sim.clip(), std::nullopt);
    }
}

// Posts each reason directly. 0 and the unknown 7 print nothing but end the capture all the same.
TEST_F(Capture, ReleaseMessageReasons) {
    const std::pair<std::intptr_t, const char*> cases[] = {
        {0, ""},
        {1, "warning: input capture released because SendInput was rejected (possibly UIPI)\n"},
        {2, "warning: input capture released after foreign injected mouse input\n"},
        {3, "warning: absolute mouse/touch/pen input is not supported during capture\n"},
        {7, ""},
    };
    install();
    for (const auto& [reason, text] : cases) {
        click_to_capture();
        ASSERT_TRUE(sim.post_message(kMirrorA, kReleaseMessage, 0, reason));
        settle();
        EXPECT_FALSE(is_capturing()) << reason;
        EXPECT_EQ(take_warnings(), text);
    }
}

// Lets each system call of start_capture fail in the order in which it is made and expects owner,
// registration, clip and buttons to be as they were before the click.
TEST_F(Capture, FailedStartsLeaveTheMachineAsItWas) {
    const std::string denied = "Access is denied. (0x80070005)";
    struct Case {
        const char* call;
        // How many calls succeed before the failing one. SendInput with 1 lets the move through
        // and rejects the press.
        int skip;
        std::string warning;
    };
    const Case cases[] = {
        {"GetClipCursor", 0, "GetClipCursor failed: " + denied},
        {"RegisterRawInputDevices", 0, "RegisterRawInputDevices(mouse) failed: " + denied},
        {"ClipCursor", 0, "ClipCursor failed: " + denied},
        {"SendInput", 0, "SendInput failed: " + denied + " (the source may run at a higher integrity level)"},
        {"SendInput", 1, "SendInput failed: " + denied + " (the source may run at a higher integrity level)"},
    };
    // Another program keeps the cursor inside a rectangle.
    const Rect user_clip{0, 0, 3000, 2000};
    // Smaller than the virtual screen, so it is saved as a rectangle and has to come back as one.
    ASSERT_TRUE(sim.clip_cursor(user_clip).ok());
    install();
    for (const Case& c : cases) {
        sim::core().faults().fail(c.call, 5, 1, c.skip);
        EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(10, 10)));
        settle();
        EXPECT_FALSE(is_capturing()) << c.call;
        EXPECT_EQ(capture_owner(), 0u);
        EXPECT_EQ(sim.raw_mouse_target(), std::nullopt) << c.call;
        EXPECT_EQ(sim.clip(), user_clip) << c.call;
        EXPECT_EQ(take_warnings(), "warning: input capture failed: " + c.warning + "\n");
        EXPECT_EQ(sim.buttons_down(), 0) << c.call;
        sim::core().faults().clear_all();
    }
    // The next click works, and its release gives the rectangle back.
    EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(-5, 5000)));
    settle();
    ASSERT_TRUE(is_capturing());
    EXPECT_EQ(sim.cursor(), (Point{1920, 2159}));  // the click clamped into the mirror
    press_key(kVkF8);
    EXPECT_EQ(sim.clip(), user_clip);
}

// A call that fails with error code 0 is taken as a success, so the capture starts and no warning
// is printed.
TEST_F(Capture, ClipFailureWithoutCodeCountsAsSuccess) {
    install();
    sim::core().faults().fail("ClipCursor", 0, 1);
    EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(10, 10)));
    settle();
    EXPECT_TRUE(is_capturing());
    EXPECT_EQ(take_warnings(), "");
}

// The first registration succeeds, the clip fails, and then the registration that should undo the
// first one fails too. Ownership, raw input and clip are all given up, and one message names both
// failures.
TEST_F(Capture, FailedClipRollbackEndsWithNoOwnerAndTheOldClip) {
    install();
    sim::core().faults().fail("ClipCursor", 5, 1);
    sim::core().faults().fail("RegisterRawInputDevices", 87, 1, 1);  // the rollback's registration
    EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(10, 10)));
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(capture_owner(), 0u);
    EXPECT_EQ(sim.raw_mouse_target(), std::nullopt);
    EXPECT_EQ(sim.clip(), std::nullopt);
    EXPECT_EQ(take_warnings(),
              "warning: input capture failed: ClipCursor failed: Access is denied. (0x80070005); raw input "
              "endpoint rollback failed: RegisterRawInputDevices(mouse) failed: The parameter is incorrect. "
              "(0x80070057)\n");
}

// Every step of the release fails once. The capture still ends, and the steps after a failed one
// are still tried.
TEST_F(Capture, ReleaseProblemsAreWarningsOnly) {
    install();
    click_to_capture();
    sim::core().faults().fail("RegisterRawInputDevices", 5, 1);
    sim::core().faults().fail("ClipCursor", 6, 1);
    // The result of this call is discarded, so it adds nothing to the expected warnings.
    sim::core().faults().fail("SetCursorPos", 5, 1);
    press_key(kVkF8);
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(capture_owner(), 0u);
    EXPECT_EQ(take_warnings(),
              "warning: raw mouse cleanup failed: RegisterRawInputDevices(mouse) failed: Access is denied. "
              "(0x80070005)\nwarning: ClipCursor restore failed: The handle is invalid. (0x80070006)\n");
}

// 20 bytes is too short for a mouse report, and 0xFFFFFFFF is the call's own failure value; either
// ends the capture and is quoted in the warning.
TEST_F(Capture, UnreadableRawInputReleases) {
    for (const std::uint32_t bytes : {20u, 0xFFFFFFFFu}) {
        // True in each round, since the round before ended the capture; installing again replaces
        // the hooks that are still there.
        if (!is_capturing()) {
            install();
            click_to_capture();
        }
        sim::core().faults().fail("GetRawInputData", bytes, 1);
        sim.physical_move(1, 1);
        settle();
        EXPECT_FALSE(is_capturing());
        EXPECT_EQ(take_warnings(),
                  "warning: raw mouse input failed: GetRawInputData returned " + std::to_string(bytes) + " bytes\n");
    }
}

// Shows the difference between the two ways to stop: after release_capture a new click captures
// again, after remove_input_hooks it cannot.
TEST_F(Capture, StopReleasesButKeepsHooksAndRemoveTakesThemDown) {
    install();
    click_to_capture();
    sim.physical_button(kWmMButtonDown);
    settle();
    release_capture();
    settle();
    EXPECT_FALSE(is_capturing());
    EXPECT_EQ(sim.buttons_down(), 0);
    EXPECT_EQ(sim.hook_count(), 2u);
    EXPECT_EQ(sim.clip(), std::nullopt);

    click_to_capture();
    // Called while a capture is running, so it has to release that first and only then take the
    // hooks down.
    remove_input_hooks();
    settle();
    EXPECT_EQ(sim.hook_count(), 0u);
    EXPECT_EQ(capture_owner(), 0u);
    EXPECT_EQ(sim.buttons_down(), 0);
    // With the state gone a click is reported, not captured.
    EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(1, 1)));
    settle();
    EXPECT_EQ(take_warnings(), "warning: input capture failed: input mapper is not initialized\n");
    remove_input_hooks();  // twice is harmless
}

// The thread never calls remove_input_hooks; the cleanup has to come from the thread-local
// ThreadExitCleanup.
TEST_F(Capture, ARendererThreadEndingWithoutTeardownLeavesNothingBehind) {
    const Rect user_clip{0, 0, 1000, 1000};
    ASSERT_TRUE(sim.clip_cursor(user_clip).ok());
    // SetUp added this window on the test thread; it is added again on the renderer thread, whose
    // capture state its messages need.
    sim.remove_window(kMirrorA);
    {
        // The end of this scope ends the thread, and the checks after it look at what the thread
        // left behind.
        SimThread renderer(sim);
        renderer.run([&] {
            sim.add_window(kMirrorA, kTarget, mirror_proc);
            ASSERT_TRUE(install_input_hooks(kMirrorA, kTarget, kSource, 0).ok());
        });
        EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(5, 5)));
        settle({&renderer});
        ASSERT_EQ(capture_owner(), kMirrorA);
        ASSERT_EQ(sim.clip(), kSource);
    }
    EXPECT_EQ(capture_owner(), 0u);
    EXPECT_EQ(sim.clip(), user_clip);
    EXPECT_EQ(sim.hook_count(), 0u);
    // The button-up was injected while the thread was ending, so the simulation still has to
    // process it.
    sim.process_input();  // the release of the held left button
    EXPECT_EQ(sim.buttons_down(), 0);
}

// Works without installed hooks, because inject_mouse_event uses nothing but its arguments and the
// virtual screen.
TEST_F(Capture, InjectedEventsCarryAbsoluteCoordinatesAndTheTag) {
    ASSERT_TRUE(inject_mouse_event(Point{0, 2159}, 0xC800, 0xFFFFFF88u, kTag));
    ASSERT_EQ(sim.injected().size(), 1u);
    // The virtual screen starts 1920 pixels left of the origin.
    EXPECT_EQ(sim.injected()[0], (MouseInput{13108, 65506, 0xFFFFFF88u, 0xC800, kTag}));
    sim::core().faults().fail("SendInput", 5, 1);
    EXPECT_EQ(inject_mouse_event(Point{0, 0}, 0xC001, 0, kTag), platform::Status::failure(5));
}

// A handled message gives 0 whether or not its work succeeded; other messages give nothing,
// including mouse messages such as the left button-up.
TEST_F(Capture, OnlyItsOwnMessagesAreHandled) {
    install();
    for (const std::uint32_t message : {kWmInput, kReleaseMessage, kWmLButtonDown})
        EXPECT_EQ(handle_mirror_input_message(message, 0), std::optional<std::intptr_t>(0)) << message;
    for (const std::uint32_t message : {0x0010u /* WM_CLOSE */, 0x0002u /* WM_DESTROY */, kWmMouseMove, kWmLButtonUp})
        EXPECT_EQ(handle_mirror_input_message(message, 0), std::nullopt) << message;
    // Discards whatever warnings the zero lparam caused; only the return values matter here.
    take_warnings();
}

// Each case ends with no hook installed. The keyboard case matters most for this, because the
// mouse hook is already set when it fails.
TEST_F(Capture, InstallationErrors) {
    struct Case {
        Rect target, source;
        // Null when the rectangles alone cause the error and no system call has to fail.
        const char* fault;
        std::uint32_t code;
        std::string error;
    };
    const std::string denied = "Access is denied. (0x80070005)";
    const Case cases[] = {
        {{5, 0, 5, 10}, kSource, nullptr, 0, "invalid rectangle extent 5..5"},
        {kTarget, {0, 10, 10, -3}, nullptr, 0, "invalid rectangle extent 10..-3"},
        {kTarget, kSource, "BCryptGenRandom", 0xC0000001u, "BCryptGenRandom failed: 0xc0000001"},
        {kTarget, kSource, "SetWindowsHookExW(mouse)", 5, "SetWindowsHookExW(mouse) failed: " + denied},
        {kTarget, kSource, "SetWindowsHookExW(keyboard)", 5, "SetWindowsHookExW(keyboard) failed: " + denied},
        // A null hook is a failure even when the system gave no code.
        {kTarget, kSource, "SetWindowsHookExW(mouse)", 0,
         "SetWindowsHookExW(mouse) failed: The operation completed successfully. (0x00000000)"},
    };
    for (const Case& c : cases) {
        if (c.fault) sim::core().faults().fail(c.fault, c.code, 1);
        const auto installed = install_input_hooks(kMirrorA, c.target, c.source, 0x400000);
        ASSERT_FALSE(installed.ok()) << c.error;
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(sim.hook_count(), 0u) << c.error;
        sim::core().faults().clear_all();
    }
}

// Two mirrors on two threads: a takeover that fails, one that succeeds, and a release that has to
// restore the clip from before the first capture, not the first mirror's source.
TEST_F(Capture, SecondMirrorTakesOverAndTheFirstClipComesBack) {
    const Rect user_clip{-1920, 0, 3000, 1080};
    ASSERT_TRUE(sim.clip_cursor(user_clip).ok());
    SimThread thread_a(sim), thread_b(sim);
    sim.remove_window(kMirrorA);
    thread_a.run([&] {
        sim.add_window(kMirrorA, kTarget, mirror_proc);
        ASSERT_TRUE(install_input_hooks(kMirrorA, kTarget, kSource, 0).ok());
    });
    thread_b.run([&] {
        sim.add_window(kMirrorB, kTargetB, mirror_proc);
        // Gives the second mirror the tag 0x4F52564F00000099, so the injected events below can be
        // told apart by window.
        sim.set_random(0x99);
        ASSERT_TRUE(install_input_hooks(kMirrorB, kTargetB, kSourceB, 0).ok());
    });
    auto settle_both = [&] { settle({&thread_a, &thread_b}); };

    EXPECT_TRUE(sim.post_message(kMirrorA, kWmLButtonDown, 0, client_point(100, 100)));
    settle_both();
    EXPECT_EQ(capture_owner(), kMirrorA);
    EXPECT_EQ(sim.buttons_down(), kButtonLeft);

    // A takeover whose clip fails gives everything back to the first window.
    sim::core().faults().fail("ClipCursor", 5, 1);
    EXPECT_TRUE(sim.post_message(kMirrorB, kWmLButtonDown, 0, client_point(50, 60)));
    settle_both();
    EXPECT_EQ(capture_owner(), kMirrorA);
    // The registration had already moved to the second window when the clip failed, so this checks
    // that it was moved back.
    EXPECT_EQ(sim.raw_mouse_target(), kMirrorA);
    EXPECT_EQ(sim.clip(), kSource);
    bool a_captures = false;
    thread_a.run([&] { a_captures = is_capturing(); });
    EXPECT_TRUE(a_captures);
    EXPECT_EQ(take_warnings(), "warning: input capture failed: ClipCursor failed: Access is denied. (0x80070005)\n");
    sim.clear_logs();

    // The same click again, now without a fault. The first window loses the capture and learns of
    // it through a posted message.
    EXPECT_TRUE(sim.post_message(kMirrorB, kWmLButtonDown, 0, client_point(50, 60)));
    settle_both();
    EXPECT_EQ(capture_owner(), kMirrorB) << take_warnings();
    EXPECT_EQ(sim.clip(), kSourceB);
    EXPECT_EQ(sim.raw_mouse_target(), kMirrorB);
    thread_a.run([&] { a_captures = is_capturing(); });
    EXPECT_FALSE(a_captures);
    // The second window pressed at its point, then the first let go of the
    // button it held; the move and press of the second were not taken for
    // outside input when they came back as raw input.
    const auto injected = sim.injected();
    // The move and press of the second window and the button-up of the first. The first was no
    // longer the owner, so it left the clip and registration alone.
    ASSERT_EQ(injected.size(), 3u);
    EXPECT_EQ(injected[1].flags, 0xC002u);
    EXPECT_NE(injected[1].extra_info, kTag);
    EXPECT_EQ(injected[2].flags, 0xC004u);
    EXPECT_EQ(injected[2].extra_info, kTag);

    // Both threads have a keyboard hook, but only the one whose window is the owner acts on the
    // key.
    sim.physical_key(kVkF8, true);
    settle_both();
    EXPECT_EQ(capture_owner(), 0u);
    EXPECT_EQ(sim.clip(), user_clip);
    EXPECT_EQ(sim.raw_mouse_target(), std::nullopt);
    EXPECT_EQ(sim.buttons_down(), 0);
    EXPECT_EQ(take_warnings(), "");

    // Each thread has to remove its own hooks, since the call looks only at the state of the
    // thread it runs on.
    thread_a.run([] { remove_input_hooks(); });
    thread_b.run([] { remove_input_hooks(); });
    EXPECT_EQ(sim.hook_count(), 0u);
}

}  // namespace
}  // namespace orvo::input::input_capture_test
