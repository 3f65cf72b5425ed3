/*
 * Runs whole window migrations on a simulated desktop: a start moves the windows of the physical
 * monitor to the virtual one, a background scanner does the same for windows that appear or come
 * back later, and a restore returns them. The tests add faults, call hooks and timed user actions,
 * then check window positions, the joined error text and the kept records. Those records are read
 * under StateLock because the scanner thread works on them too, and run_until carries the desktop
 * on until a condition holds. The last tests destroy a migration whose scanner or restore is still
 * outstanding.
 */
#include <fmt/format.h>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "platform/os_error.h"
#include "sim/machine/machine.h"
#include "window_migration/test_desktop.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration::testing::migration_test {
namespace {

// Builds the tail that names the window in an error text. A window opened with only a rectangle
// has process id 4000 and the default class here, so suffix(4000) fits it.
std::string suffix(std::uint32_t pid, const char* cls = "AppWindow", bool maximized = false) {
    return fmt::format(" (pid {}, class {}, maximized={})", pid, cls, maximized ? "true" : "false");
}

// Each rectangle is tried in turn while the other one is valid, and the messages differ, so the
// error tells which of the two has no monitor.
TEST(StartWindowMigration, RectanglesOffEveryMonitorFail) {
    Desktop desk;
    const Rect nowhere{-5000, -5000, -4000, -4000};
    auto a = start_window_migration(desk.env, nowhere, desk.virtual_rect);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "target rectangle is not attached to a monitor");
    auto b = start_window_migration(desk.env, desk.physical_rect, nowhere);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "virtual source rectangle is not attached to a monitor");
}

TEST(StartWindowMigration, EmptyDesktopRunsWithNothingMovedAndIdsCountUp) {
    Desktop desk;
    auto first = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(first) << first.error();
    // A failing start still takes an id.
    sim::core().faults().fail("EnumWindows", 8);
    // The fault hits the enumeration of this start only. The first migration and its scanner stay
    // in place, and the next start succeeds again.
    auto failed = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "EnumWindows failed: " + platform::system_error_text(8));
    auto third = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(third);
    // If the first id is n, the failed start used n + 1 and this one gets n + 2. Window claims are
    // counted by this id, so an id that was used up by a failure is not handed out a second time.
    EXPECT_EQ(MigrationAccess::parts(*third).id, MigrationAccess::parts(*first).id + 2);
    EXPECT_TRUE(MigrationAccess::parts(*first).restore_pending);
    EXPECT_TRUE(MigrationAccess::parts(*first).scanner.has_value());
    EXPECT_EQ(MigrationAccess::parts(*first).target_monitor, desk.physical);
    EXPECT_EQ(MigrationAccess::parts(*first).target_rect, desk.physical_rect);
    EXPECT_TRUE(restore_window_placements(*first));
    // The restore also ends the scanner. A scanner that outlived it would take the windows just
    // put back for new arrivals and move them away again.
    EXPECT_FALSE(MigrationAccess::parts(*first).scanner.has_value());
}

TEST(StartWindowMigration, WindowClaimedByAnotherGroupIsLeftAlone) {
    Desktop desk;
    const WindowHandle claimed = desk.open({100, 100, 500, 400}, "AppWindow", 4000);
    const WindowHandle free = desk.open({200, 200, 600, 500}, "AppWindow", 4100);
    auto listed = enumerate_candidate_windows(*desk.env.windows, desk.physical);
    ASSERT_TRUE(listed);
    // The group must differ from the id of the migration started below, or the claim would count
    // as that migration's own.
    const std::uint64_t other_group = 0xFFFF'0000'0000ull;
    for (auto& r : *listed) {
        if (r.window == claimed) {
            // The claim has to be in place before the start, which leaves out windows that another
            // group holds. The window with process id 4100 stays unclaimed and shows that the rest
            // of the desktop is still moved.
            ASSERT_TRUE(claim_window(other_group, r));
        }
    }
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    EXPECT_EQ(desk.view(claimed).monitor, desk.physical);
    EXPECT_EQ(desk.view(free).monitor, desk.virtual_monitor);
    // The scanner leaves it alone as well.
    desk.run_until([&] { return desk.clock->now() > 2s; });
    EXPECT_EQ(desk.view(claimed).monitor, desk.physical);
    ASSERT_TRUE(restore_window_placements(*migration));
    // This claim belongs to no migration, so no restore gives it up. It is released by hand to
    // keep it from outlasting the test.
    release_all_window_claims(other_group);
}

TEST(StartWindowMigration, ScannerThatCannotStartRollsBack) {
    Desktop desk;
    const WindowHandle h = desk.open({100, 100, 500, 400});
    const Rect before = desk.view(h).rect;
    // Stands in for the thread launch and fails without running the function it is given. Windows
    // are moved before the scanner is launched, so at this point there is already a move to undo.
    desk.env.start_thread = [](std::function<void()>) -> Result<std::thread, std::string> {
        return fail(std::string("Resource temporarily unavailable"));
    };
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(migration);
    EXPECT_EQ(migration.error(), "failed to start window scanner: Resource temporarily unavailable");
    // The undo worked, which is why the message above has no rollback part: that part is added
    // only when a window could not be put back.
    EXPECT_EQ(desk.view(h).rect, before);

    // Moved, then stuck before the undo.
    desk.sim->set_call_hook([&](std::string_view call, WindowHandle w) {
        // Seeing the window on the virtual monitor means that its move has landed. If it were
        // frozen any earlier, the move itself would fail and the test would get a move error
        // instead of an incomplete rollback.
        if (call == "MonitorFromWindow" && w == h && desk.view(h).monitor == desk.virtual_monitor)
            desk.sim->set_frozen(h, true);
    });
    auto again = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "failed to start window scanner: Resource temporarily unavailable"
                             "; rollback was incomplete: window placement was not restored" +
                                 suffix(4000));
}

// --- the scanner ----------------------------------------------------------

TEST(Scanner, MovesLateWindowsAndRestoresDraggedBackWindowsToTheirFirstPlace) {
    Desktop desk;
    const WindowHandle early = desk.open({300, 200, 700, 500}, "AppWindow", 4000);
    const Rect early_before = desk.view(early).rect;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration) << migration.error();
    ASSERT_EQ(desk.view(early).monitor, desk.virtual_monitor);

    // A window that opens later is moved by the scanner.
    const WindowHandle late = desk.open({50, 60, 450, 360}, "Late", 4100);
    const Rect late_before = desk.view(late).rect;
    ASSERT_TRUE(desk.run_until([&] { return desk.view(late).monitor == desk.virtual_monitor; }));
    // The offset from the monitor corner is kept: left 50 + 1920 = 1970, top 60 + 0 = 60, and the
    // size stays 400 by 300.
    EXPECT_EQ(desk.view(late).rect, (Rect{1970, 60, 2370, 360}));

    // The user drags the early window back onto the physical monitor,
    // somewhere else: it is moved again.
    desk.sim->user_move(early, {800, 500, 1200, 800});
    ASSERT_EQ(desk.view(early).monitor, desk.physical);
    ASSERT_TRUE(desk.run_until([&] { return desk.view(early).monitor == desk.virtual_monitor; }));
    // Left is 800 + 1920 = 2720. Top 500 with height 300 would end at 800, below the virtual
    // monitor's bottom edge at 720, so the window is pushed up to 720 - 300 = 420.
    EXPECT_EQ(desk.view(early).rect, (Rect{2720, 420, 3120, 720}));

    auto restored = restore_window_placements(*migration);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(desk.view(early).rect, early_before);
    EXPECT_EQ(desk.view(late).rect, late_before);
    StateLock lock(*MigrationAccess::parts(*migration).state);
    // Two records cover three moves. The second move of the early window keeps using its first
    // record; a new one would have saved the dragged place at 800, 500, and the restore would have
    // gone there.
    EXPECT_EQ(lock.windows().size(), 2u);
}

// The script runs on the simulated clock, and its steps are 600 ms apart. With a scan interval of
// 250 ms there is time for about two passes after each step, so the scanner meets every state
// before the next one replaces it.
TEST(Scanner, ScriptedUserActionsOverTime) {
    Desktop desk;
    const WindowHandle a = desk.open({300, 200, 700, 500}, "A", 4000);
    SimWindowSpec minimized;
    minimized.class_name = "D";
    minimized.process_id = 4300;
    minimized.rect = {600, 100, 900, 300};
    minimized.minimized = true;
    const WindowHandle d = desk.open(minimized);
    // Filled in when the script opens the window at 600 ms. The callbacks hold references to this
    // and to the other handles, so these locals must stay alive until the last step at 2400 ms has
    // run.
    WindowHandle c = 0;
    desk.sim->at(600ms, [&](SimWindows& s) {
        SimWindowSpec spec;
        spec.class_name = "C";
        spec.process_id = 4200;
        spec.rect = {10, 10, 210, 110};
        c = s.open_window(spec);
    });
    desk.sim->at(1200ms, [&](SimWindows& s) { s.user_move(a, {800, 500, 1200, 800}); });
    desk.sim->at(1800ms, [&](SimWindows& s) { s.user_show(d, win::kSwRestore); });
    desk.sim->at(2400ms, [&](SimWindows& s) { s.close_window(c); });

    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    EXPECT_EQ(desk.view(a).monitor, desk.virtual_monitor);
    // Minimized: left where it is until the user restores it.
    EXPECT_EQ(desk.view(d).monitor, desk.physical);
    // This is 1100 ms after the last scripted step, which leaves the scanner several passes to
    // react to the closed window as well.
    ASSERT_TRUE(desk.run_until([&] { return desk.clock->now() > 3500ms; }));
    EXPECT_EQ(desk.view(a).monitor, desk.virtual_monitor);
    // Restoring the window made it eligible, and the next passes moved it from left 600 to 600 +
    // 1920 = 2520. Its size of 300 by 200 is unchanged.
    EXPECT_EQ(desk.view(d).rect, (Rect{2520, 100, 2820, 300}));
    EXPECT_FALSE(desk.sim->window(c).has_value());

    auto restored = restore_window_placements(*migration);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(desk.view(a).rect, (Rect{300, 200, 700, 500}));
    EXPECT_EQ(desk.view(d).rect, minimized.rect);
    StateLock lock(*MigrationAccess::parts(*migration).state);
    // The record of a closed window is kept in the list, but the restore passes over it without an
    // error.
    EXPECT_EQ(lock.windows().size(), 3u);  // A, C while it lived, D
}

TEST(Scanner, ReusedHandleIsANewWindow) {
    Desktop desk;
    const WindowHandle h = desk.open({300, 200, 700, 500}, "AppWindow", 4000);
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    // The window closes; a window of another process gets its handle, on
    // the physical monitor. It is moved as a window of its own and put back
    // to its own place, never to the old window's.
    SimWindowSpec other;
    other.class_name = "Other";
    other.process_id = 4500;
    other.thread_id = 4501;
    other.rect = {10, 20, 310, 220};
    // Passing a handle makes the new window take over that handle. Process, thread and class all
    // differ from the old window's, so the handle alone must not decide which record applies.
    desk.sim->open_window(other, h);
    ASSERT_TRUE(desk.run_until([&] { return desk.view(h).monitor == desk.virtual_monitor; }));
    ASSERT_TRUE(restore_window_placements(*migration));
    EXPECT_EQ(desk.view(h).rect, other.rect);
    StateLock lock(*MigrationAccess::parts(*migration).state);
    ASSERT_EQ(lock.windows().size(), 2u);
    // Records are appended as windows are first moved, so index 0 is still the closed window. Its
    // saved place {300, 200, 700, 500} is not applied, because the window now behind the handle
    // does not match that record.
    EXPECT_EQ(lock.windows()[1].class_name, "Other");
}

// Many passes hit the same failure, yet the restore error holds each message once. Without that
// the text would grow with every pass for as long as the fault lasts.
TEST(Scanner, RecordsEachFailureOnceAndReportsItOnRestore) {
    Desktop desk;
    const WindowHandle h = desk.open({300, 200, 700, 500});
    const Rect before = desk.view(h).rect;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    sim::core().faults().fail_always("EnumWindows", 8);
    // Failed calls are counted too, so this waits until several passes have met the same error.
    ASSERT_TRUE(desk.run_until([&] { return sim::core().faults().count("EnumWindows") >= 5; }));
    sim::core().faults().clear("EnumWindows");
    // The virtual monitor goes away: the system moves its windows to the
    // primary monitor and the scanner finds no virtual monitor.
    desk.sim->remove_monitor(desk.virtual_monitor);
    ASSERT_EQ(desk.view(h).monitor, desk.physical);
    const auto scans = sim::core().faults().count("EnumWindows");
    ASSERT_TRUE(desk.run_until([&] { return sim::core().faults().count("MonitorFromRect") > scans + 10; }));
    auto restored = restore_window_placements(*migration);
    ASSERT_FALSE(restored);
    // Messages appear in the order in which the scanner first met them. The restore returns an
    // error although the window is back in place, because it also hands on what went wrong during
    // scanning.
    EXPECT_EQ(restored.error(), "EnumWindows failed: " + platform::system_error_text(8) +
                                    "; scanner virtual source rectangle is not attached to a monitor");
    EXPECT_EQ(desk.view(h).rect, before);
}

TEST(Scanner, FollowsChangedMonitorHandlesAndReportsAMissingTarget) {
    Desktop desk;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    // Only the handles change, the rectangles stay. The scanner must look its monitors up by
    // rectangle again, and desk.virtual_monitor is out of date from here on, so the wait below
    // takes the handle from the simulator.
    desk.sim->renumber_monitors();
    const WindowHandle late = desk.open({50, 60, 450, 360});
    ASSERT_TRUE(desk.run_until([&] { return desk.sim->window(late)->monitor == desk.sim->monitors()[1].handle; }));
    // The pass that moved it still checks that the move landed, on the
    // monitor handles it resolved: let that pass end (it holds the state
    // lock) before the monitors change under it.
    { StateLock pass_over(*MigrationAccess::parts(*migration).state); }
    // Only the virtual monitor is left.
    desk.sim->set_monitors({SimMonitor{0, desk.virtual_rect, true, TaskbarEdge::none, 0}});
    const auto calls = sim::core().faults().count("MonitorFromRect");
    ASSERT_TRUE(desk.run_until([&] { return sim::core().faults().count("MonitorFromRect") > calls + 4; }));
    auto restored = restore_window_placements(*migration);
    ASSERT_FALSE(restored);
    // The late window cannot reach its monitor: that is reported too.
    EXPECT_EQ(restored.error().substr(0, restored.error().find(';')),
              "scanner target rectangle is not attached to a monitor");
}

TEST(Scanner, MoveErrorsAreRecordedAndScanningGoesOn) {
    Desktop desk;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    // Good lies below Bad: the pass reaches it after Bad's failed move.
    const WindowHandle good = desk.open({150, 160, 450, 360}, "Good", 4200);
    SimWindowSpec frozen;
    frozen.rect = {50, 60, 450, 360};
    frozen.class_name = "Bad";
    frozen.process_id = 4100;
    frozen.frozen = true;
    const WindowHandle bad = desk.open(frozen);
    ASSERT_TRUE(desk.run_until([&] { return desk.view(good).monitor == desk.virtual_monitor; }));
    desk.sim->set_frozen(bad, false);
    // Bad is released and closed before the restore, so its record is dropped without adding an
    // error. What remains is the message that the scanner recorded.
    desk.sim->close_window(bad);
    auto restored = restore_window_placements(*migration);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "window did not move to the virtual display" + suffix(4100, "Bad"));
}

TEST(Scanner, PoisonedStateLockEndsTheScanner) {
    Desktop desk;
    const WindowHandle h = desk.open({300, 200, 700, 500});
    const Rect before = desk.view(h).rect;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    {
        StateLock lock(*MigrationAccess::parts(*migration).state);
        // The flag outlasts this lock. The scanner finds it on its next attempt to take the state
        // lock, records the error and ends.
        MigrationAccess::parts(*migration).state->poisoned = true;
    }
    ASSERT_TRUE(desk.run_until([&] {
        // The outcome has a mutex of its own, so it can still be read while the state lock counts
        // as poisoned.
        std::lock_guard lock(MigrationAccess::parts(*migration).scanner->outcome->mutex);
        return MigrationAccess::parts(*migration).scanner->outcome->finished;
    }));
    auto restored = restore_window_placements(*migration);
    ASSERT_FALSE(restored);
    // The text appears twice because two parties met the poisoned lock: first the scanner, then
    // the restore. The restore reports it but still puts the window back, as the next check shows.
    EXPECT_EQ(restored.error(), "window migration state lock was poisoned; window migration state lock was poisoned");
    EXPECT_EQ(desk.view(h).rect, before);
}

TEST(Scanner, AFaultInsideTheScannerEndsOnlyTheScanner) {
    Desktop desk;
    const WindowHandle h = desk.open({300, 200, 700, 500});
    const Rect before = desk.view(h).rect;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    // Opened after the start, so it is the scanner's thread that moves this window and gets the
    // exception.
    const WindowHandle late = desk.open({50, 60, 450, 360}, "Late", 4100);
    // An unexpected fault while the scanner moves a window, holding the lock.
    desk.sim->set_call_hook([&](std::string_view call, WindowHandle w) {
        if (call == "SetWindowPos" && w == late) throw std::runtime_error("unexpected");
    });
    ASSERT_TRUE(desk.run_until([&] {
        std::lock_guard lock(MigrationAccess::parts(*migration).scanner->outcome->mutex);
        return MigrationAccess::parts(*migration).scanner->outcome->finished;
    }));
    // The hook has to go before the restore. A SetWindowPos call for the late window would
    // otherwise throw on the test's own thread.
    desk.sim->set_call_hook({});
    auto restored = restore_window_placements(*migration);
    ASSERT_FALSE(restored);
    // The first message is the scanner's end by exception. It held the state lock at that moment,
    // which poisons the state, and the restore reports this as the second message.
    EXPECT_EQ(restored.error(), "window scanner thread panicked; window migration state lock was poisoned");
    EXPECT_EQ(desk.view(h).rect, before);
}

#ifndef _WIN32
TEST(Scanner, ThreadCarriesItsName) {
    Desktop desk;
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    char name[16] = {};
    // Linux keeps the first 15 bytes of "orvo-window-scanner".
    ASSERT_TRUE(desk.run_until([&] {
        // The new thread may not have set its name yet when the start returns, so the name is read
        // again until it matches. The buffer of 16 bytes holds 15 characters and the closing zero.
        pthread_getname_np(MigrationAccess::parts(*migration).scanner->thread.native_handle(), name, sizeof name);
        return std::string(name) == "orvo-window-sca";
    })) << name;
}
#endif

TEST(Scanner, StopWakesTheScannerAtOnce) {
    Desktop desk;
    desk.env.clock = nullptr;  // the system clock: a real 250 ms wait
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration);
    // Gives the scanner time to enter its wait, of which some 230 ms are then left. A stop that
    // sat out the interval would go over the 150 ms limit below.
    std::this_thread::sleep_for(20ms);
    const auto begin = std::chrono::steady_clock::now();
    stop_window_scanner(*migration);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 150ms);
    EXPECT_FALSE(MigrationAccess::parts(*migration).scanner.has_value());
    stop_window_scanner(*migration);  // a second stop does nothing
    EXPECT_TRUE(restore_window_placements(*migration));
}

TEST(Scanner, OnTheNativeDesktopTheFirstPassComesAfterTheInterval) {
    // On host the native window system is the simulated machine's desktop,
    // which runs on the system clock as Windows does.
    sim::FreshMachine fresh(sim::MachineDescription{});
    auto env = default_window_migration_env();
    auto desktop = fresh->windows();
    const auto monitors = desktop->set_monitors({SimMonitor{0, {0, 0, 1920, 1080}, true, TaskbarEdge::bottom, 40},
                                                 SimMonitor{0, {1920, 0, 3200, 720}, false, TaskbarEdge::none, 0}});
    SimWindowSpec spec;
    spec.rect = {300, 200, 700, 500};
    const WindowHandle early = desktop->open_window(spec);
    auto migration = start_window_migration(env, {0, 0, 1920, 1080}, {1920, 0, 3200, 720});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(migration) << migration.error();
    // Handles come back in the order of the list, so index 1 is the virtual monitor. The early
    // window is already there because the start moves it itself, without a scanner pass.
    EXPECT_EQ(desktop->window(early)->monitor, monitors[1]);
    spec.rect = {50, 60, 450, 360};
    spec.process_id = 4100;
    const WindowHandle late = desktop->open_window(spec);
    // The 5 s limit turns a scanner that does nothing into a failed check instead of an endless
    // loop.
    while (desktop->window(late)->rect != Rect{1970, 60, 2370, 360} &&
           std::chrono::steady_clock::now() - started < 5s)
        std::this_thread::sleep_for(5ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound rules out a pass right at launch, and the upper one leaves room for a slow
    // machine.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    ASSERT_TRUE(restore_window_placements(*migration));
    EXPECT_EQ(desktop->window(early)->rect, (Rect{300, 200, 700, 500}));
    EXPECT_EQ(desktop->window(late)->rect, (Rect{50, 60, 450, 360}));
    desktop->close_window(early);
    desktop->close_window(late);
}

// --- destruction ----------------------------------------------------------

TEST(Destruction, AScannerStillHeldIsStoppedAndLeftToEndOnItsOwn) {
    Desktop desk;
    // Weak pointers watch the shared objects without keeping them alive. A shared pointer here
    // would keep the wait below from ever succeeding.
    std::weak_ptr<WindowMigrationState> state;
    std::weak_ptr<ScannerControl> control;
    {
        auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        ASSERT_TRUE(migration);
        state = MigrationAccess::parts(*migration).state;
        control = MigrationAccess::parts(*migration).control;
        MigrationAccess::parts(*migration).restore_pending = false;  // nothing runs the stop
    }
    // The detached scanner owned its state and releases it when it ends.
    ASSERT_TRUE(desk.run_until([&] { return state.expired() && control.expired(); }));
}

TEST(Destruction, PendingRestoreRunsAndWarnsWhenIncomplete) {
    Desktop desk;
    const WindowHandle ok = desk.open({300, 200, 700, 500}, "AppWindow", 4000);
    const WindowHandle stuck = desk.open({100, 100, 400, 400}, "Stuck", 4100);
    const Rect ok_before = desk.view(ok).rect;
    {
        auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        ASSERT_TRUE(migration);
        // Frozen only after the start. A window that did not follow its first move would have made
        // the start itself fail.
        desk.sim->set_frozen(stuck, true);
        ::testing::internal::CaptureStderr();
        // The duty to restore goes along with the move. At the end of the block moved_out is
        // destroyed first and restores; the emptied object in migration follows and must stay
        // silent, or a second warning would be captured.
        WindowMigration moved_out = std::move(migration).value();
        EXPECT_TRUE(MigrationAccess::parts(moved_out).restore_pending);
    }
    // A destructor has no way to return an error, so the message goes to stderr. It names just the
    // stuck window, and the other one is still put back.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "warning: incomplete window restore: window placement was not restored" + suffix(4100, "Stuck") + "\n");
    EXPECT_EQ(desk.view(ok).rect, ok_before);
}

TEST(Destruction, AfterRestoreNothingHappens) {
    Desktop desk;
    const WindowHandle h = desk.open({300, 200, 700, 500});
    std::optional<WindowMigration> holder;
    {
        auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        ASSERT_TRUE(migration);
        // The emptied source is destroyed at the end of this block. It must not restore anything,
        // since the holder has taken over the migration.
        holder.emplace(std::move(migration).value());
    }
    ASSERT_TRUE(restore_window_placements(*holder));
    desk.sim->user_move(h, {0, 0, 100, 100});
    // Drops the calls counted during the start and the restore, so that the check for zero covers
    // the destruction.
    sim::core().faults().clear_calls();
    ::testing::internal::CaptureStderr();
    holder.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sim::core().faults().count("SetWindowPos"), 0u);
    // The user's place chosen after the restore is kept. A repeated restore would have put the
    // window back to {300, 200, 700, 500}.
    EXPECT_EQ(desk.view(h).rect, (Rect{0, 0, 100, 100}));
    std::optional<WindowMigration> absent;
    absent.reset();
}

}  // namespace
}  // namespace orvo::window_migration::testing::migration_test
