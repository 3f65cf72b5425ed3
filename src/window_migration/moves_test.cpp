/*
 * Checks how a window's place is computed, carried over to the virtual monitor and brought back. A
 * table first tests the arithmetic alone; the later tests run real starts and restores on the
 * simulated desktop, where a start records and moves each window and undoes its moves if one
 * fails. Faults, frozen or hung windows and call hooks then break single steps, and the tests
 * compare the exact error text, the windows' places and the touched flag of the records. Windows
 * are met from the top of the z-order, so the one opened last is moved first and restored last.
 */
#include <limits>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "window_migration/test_desktop.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration::testing::moves_test {
namespace {

// These limits build offsets that do not fit into a 32-bit coordinate: kMin - 1 is already out of
// range.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One row of the arithmetic table. The source is the top left corner of the monitor that the
// window comes from, and the window's offset is measured from there.
struct GeometryCase {
    const char* name;
    Rect window;
    Point source;
    Rect destination;
    Rect expected;  // or an empty rect with `error` set
    const char* error = nullptr;
};

// In the second row a width of 2000 is cut to the monitor's 1280, and the left edge moves from
// 2020 to 1920 so that it fits. In the third, 1700 + 1920 = 3620 is pulled back to 3200 - 400 =
// 2800. With the source at -1920, a left edge of -1500 gives the offset 420. A destination of zero
// width still yields a width of 1. The overflow rows use windows of 10 by 10, so their size stays
// computable while the offset does not.
const GeometryCase kGeometry[] = {
    {"keeps its offset", {300, 200, 700, 500}, {0, 0}, {1920, 0, 3200, 720}, {2220, 200, 2620, 500}},
    {"too wide: shrunk to the left edge", {100, 50, 2100, 350}, {0, 0}, {1920, 0, 3200, 720}, {1920, 50, 3200, 350}},
    {"pushed up and left to fit", {1700, 900, 2100, 1200}, {0, 0}, {1920, 0, 3200, 720}, {2800, 420, 3200, 720}},
    {"negative offset lands on the edges", {-50, -30, 350, 270}, {0, 0}, {1920, 0, 3200, 720}, {1920, 0, 2320, 300}},
    {"source not at the origin", {-1500, 300, -1100, 600}, {-1920, 0}, {0, -720, 1280, 0}, {420, -420, 820, -120}},
    {"zero-width destination", {300, 200, 700, 500}, {0, 0}, {1920, 0, 1920, 720}, {1920, 200, 1921, 500}},
    {"horizontal offset overflow", {kMin, 0, kMin + 10, 10}, {1, 0}, {0, 0, 100, 100}, {}, "horizontal window coordinate overflow"},
    {"vertical offset overflow", {0, kMin, 10, kMin + 10}, {0, 1}, {0, 0, 100, 100}, {}, "vertical window coordinate overflow"},
};

TEST(Geometry, DestinationKeepsOffsetAndFitsTheVirtualMonitor) {
    WindowPlacementRecord record;
    record.process_id = 7;
    record.class_name = "Geo";
    for (const auto& c : kGeometry) {
        SCOPED_TRACE(c.name);
        // The size is fitted before the position, because the position has to leave room for the
        // final size inside the destination.
        const auto width = destination_extent(c.destination.right - c.destination.left, c.window.right - c.window.left);
        const auto height = destination_extent(c.destination.bottom - c.destination.top, c.window.bottom - c.window.top);
        auto pos = destination_position(record, c.window.left, c.window.top, width, height, c.source.x, c.source.y,
                                        c.destination);
        if (c.error) {
            ASSERT_FALSE(pos);
            // The record serves here to name the window in the message: its process id and class
            // reappear in the text, with maximized at its default of false.
            EXPECT_EQ(pos.error(), std::string(c.error) + " (pid 7, class Geo, maximized=false)");
            continue;
        }
        ASSERT_TRUE(pos) << pos.error();
        EXPECT_EQ((Rect{pos->x, pos->y, pos->x + width, pos->y + height}), c.expected);
    }
}

// --- round trips on the simulated desktop -------------------------------

struct RoundTrip {
    const char* name;
    // Edge and thickness of the taskbar set the work area, and with it the frame of a maximized
    // window and the origin of the coordinates in its placement.
    TaskbarEdge taskbar;
    std::int32_t thickness;
    SimWindowSpec spec;
    Rect normal_on_virtual;  // the restored frame while on the virtual monitor
};

SimWindowSpec spec_of(Rect rect, bool maximized = false, std::uint64_t ex_style = 0) {
    SimWindowSpec s;
    s.rect = rect;
    s.maximized = maximized;
    s.ex_style = ex_style;
    return s;
}

// On Windows a placement gives the normal rectangle relative to the work area, except for tool
// windows, which use screen coordinates. With a taskbar of 48 on the left, a frame starting at 100
// is stored as 52 for an ordinary window and as 100 for a tool window. Mixing up the two would
// shift the window by the taskbar's thickness, so the rows pair both kinds with a taskbar on the
// left. The expected frame on the virtual monitor does not depend on the taskbar.
const RoundTrip kRoundTrips[] = {
    {"normal window", TaskbarEdge::bottom, 40, spec_of({300, 200, 700, 500}), {2220, 200, 2620, 500}},
    {"maximized window", TaskbarEdge::bottom, 40, spec_of({100, 100, 900, 700}, true), {2020, 100, 2820, 700}},
    {"maximized, taskbar on the left", TaskbarEdge::left, 48, spec_of({100, 100, 900, 700}, true),
     {2020, 100, 2820, 700}},
    {"maximized, taskbar at the top", TaskbarEdge::top, 60, spec_of({100, 100, 900, 700}, true),
     {2020, 100, 2820, 700}},
    {"tool window with app-window style", TaskbarEdge::left, 48,
     spec_of({300, 200, 700, 500}, false, win::kWsExToolWindow | win::kWsExAppWindow), {2220, 200, 2620, 500}},
    {"maximized tool window, taskbar on the left", TaskbarEdge::left, 48,
     spec_of({100, 100, 900, 700}, true, win::kWsExToolWindow | win::kWsExAppWindow), {2020, 100, 2820, 700}},
};

TEST(RoundTrip, WindowsGoToTheVirtualMonitorAndBackExactly) {
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        Desktop desk(c.taskbar, c.thickness);
        const WindowHandle h = desk.open(c.spec);
        const auto before = desk.view(h);
        // The raw placement is compared as well as the view, so a change that does not show in the
        // current frame is also found.
        WindowPlacement placement_before;
        ASSERT_TRUE(desk.sim->get_window_placement(h, placement_before).ok());

        auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        ASSERT_TRUE(migration) << migration.error();
        const auto moved = desk.view(h);
        EXPECT_EQ(moved.monitor, desk.virtual_monitor);
        EXPECT_EQ(moved.maximized, c.spec.maximized);
        EXPECT_EQ(moved.normal_rect, c.normal_on_virtual);
        // A maximized window must fill the work area of its new monitor; its normal frame, checked
        // above, is carried over separately.
        if (c.spec.maximized) {
            EXPECT_EQ(moved.rect, desk.sim->work_area(desk.virtual_monitor));
        }

        auto restored = restore_window_placements(*migration);
        ASSERT_TRUE(restored) << restored.error();
        const auto after = desk.view(h);
        EXPECT_EQ(after.rect, before.rect);
        EXPECT_EQ(after.normal_rect, before.normal_rect);
        EXPECT_EQ(after.maximized, before.maximized);
        EXPECT_EQ(after.monitor, desk.physical);
        WindowPlacement placement_after;
        ASSERT_TRUE(desk.sim->get_window_placement(h, placement_after).ok());
        EXPECT_EQ(placement_after, placement_before);
        EXPECT_FALSE(MigrationAccess::parts(*migration).restore_pending);
        // After a complete restore the claims are given up, which lets a later migration take
        // these windows again.
        EXPECT_EQ(window_claim_count(MigrationAccess::parts(*migration).id), 0u);
        StateLock lock(*MigrationAccess::parts(*migration).state);
        ASSERT_EQ(lock.windows().size(), 1u);
        // The record stays in the list after the restore. A cleared touched flag means that
        // nothing is left to undo for this window.
        EXPECT_FALSE(lock.windows()[0].touched);
    }
}

TEST(RoundTrip, SeveralWindowsWithSlowAndInstantMoves) {
    Desktop desk;
    std::vector<WindowHandle> handles;
    std::vector<Rect> before;
    for (int i = 0; i < 4; ++i) {
        SimWindowSpec spec = spec_of({100 * i, 50 * i, 100 * i + 500, 50 * i + 400}, i == 2);
        spec.process_id = 5000 + i;
        // The delays are 0, 200, 400 and 600 ms, and the third window is also maximized. The
        // simulated windows thus follow a move at once or only some time after the call.
        spec.async_delay = std::chrono::milliseconds(i * 200);
        handles.push_back(desk.open(spec));
        before.push_back(desk.view(handles.back()).rect);
    }
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_TRUE(migration) << migration.error();
    // Checked right after the start without any further waiting: the start itself has to wait
    // until the slow windows have arrived.
    for (auto h : handles) EXPECT_EQ(desk.view(h).monitor, desk.virtual_monitor);
    ASSERT_TRUE(restore_window_placements(*migration));
    for (std::size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(desk.view(handles[i]).rect, before[i]);
}

// --- failing moves and restores -----------------------------------------

std::string suffix(std::uint32_t pid, const char* cls = "AppWindow", bool maximized = false) {
    return fmt::format(" (pid {}, class {}, maximized={})", pid, cls, maximized ? "true" : "false");
}

TEST(StartRollback, FailingMoveUndoesEarlierMovesAndFailsTheStart) {
    Desktop desk;
    // Opened first, so it lies below the other window and is moved second. This is the window
    // whose move fails.
    const WindowHandle first = desk.open({100, 100, 500, 400}, "AppWindow", 4100);
    const Rect first_rect = desk.view(first).rect;
    desk.open({200, 200, 600, 500}, "AppWindow", 4000);  // on top: moved first
    // The first move succeeds; the second fails.
    sim::core().faults().fail("SetWindowPos", 5, 1, 1);
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(migration);
    EXPECT_EQ(migration.error(), "window move failed: " + platform::system_error_text(5) + suffix(4100));
    // The window whose move failed is put back too (it stayed in place).
    EXPECT_EQ(desk.view(first).rect, first_rect);
    // Covers the window that had already moved: after the failed start neither window may remain
    // on the virtual monitor.
    for (auto h : desk.sim->z_order()) EXPECT_NE(desk.view(h).monitor, desk.virtual_monitor);
}

TEST(StartRollback, FailingUndoIsNamedInTheError) {
    Desktop desk;
    const WindowHandle second = desk.open({100, 100, 500, 400}, "AppWindow", 4100);
    const WindowHandle first = desk.open({200, 200, 600, 500}, "AppWindow", 4000);
    // The second window's move fails; by then the first window no longer
    // follows any move, so the undo cannot put it back.
    desk.sim->set_call_hook([&](std::string_view call, WindowHandle h) {
        if (call == "SetWindowPos" && h == second) desk.sim->set_frozen(first, true);
    });
    // The fault is aimed at the second move, the same call in which the hook freezes the other
    // window. That window has arrived by then, so its own move counts as done.
    sim::core().faults().fail("SetWindowPos", 5, 1, 1);
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(migration);
    // The cause comes first and the failed undo is appended. Only process 4000 is named there,
    // since the window of 4100 never left its place.
    EXPECT_EQ(migration.error(), "window move failed: " + platform::system_error_text(5) + suffix(4100) +
                                     "; rollback was incomplete: window placement was not restored" + suffix(4000));
    EXPECT_EQ(desk.view(first).monitor, desk.virtual_monitor);
}

// One way to break a move. The arrange function runs after the window is opened and before the
// start. It is a plain function pointer, so its lambdas cannot capture anything and reach the
// simulator through the arguments or sim::core().
struct MoveFailure {
    const char* name;
    bool maximized;
    void (*arrange)(Desktop&, WindowHandle);
    std::string expected;
};

TEST(MoveFailures, EachStepNamesItsFailure) {
    // Spelled out to pin the format: code 5 appears as 0x80070005, the Windows result code for a
    // system error.
    const std::string denied = "Access is denied. (0x80070005)";
    // A maximized window is moved in steps: it is first brought into the restored state, then its
    // restored frame is placed on the other monitor, then its state is set. Failing the first
    // SetWindowPlacement call therefore gives the restored move error, while letting one call pass
    // and failing the second gives the state error. In the last row code 0 is reported as code 1,
    // so that a refused call does not read as a success.
    const MoveFailure cases[] = {
        {"window does not follow", false, [](Desktop& d, WindowHandle h) { d.sim->set_frozen(h, true); },
         "window did not move to the virtual display" + suffix(4000)},
        {"maximized window stays maximized", true, [](Desktop& d, WindowHandle h) { d.sim->set_frozen(h, true); },
         "window could not enter a stable restored state for migration" + suffix(4000, "AppWindow", true)},
        {"placement refused", true, [](Desktop&, WindowHandle) { sim::core().faults().fail("SetWindowPlacement", 5); },
         "restored window move failed: " + denied + suffix(4000, "AppWindow", true)},
        {"state refused", true,
         [](Desktop&, WindowHandle) { sim::core().faults().fail("SetWindowPlacement", 5, 1, 1); },
         "window state move failed: " + denied + suffix(4000, "AppWindow", true)},
        {"placement read fails", true,
         [](Desktop&, WindowHandle) { sim::core().faults().fail("GetWindowPlacement", 5, 1, 1); },
         "GetWindowPlacement failed: " + denied + suffix(4000, "AppWindow", true)},
        // A refusal that left no last error is still a refusal.
        {"placement refused without a code", true,
         [](Desktop&, WindowHandle) { sim::core().faults().fail("SetWindowPlacement", 0); },
         "restored window move failed: Incorrect function. (0x80070001)" + suffix(4000, "AppWindow", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desk;
        const WindowHandle h = desk.open(spec_of({100, 100, 900, 700}, c.maximized));
        const auto before = desk.view(h);
        c.arrange(desk, h);
        auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        ASSERT_FALSE(migration);
        // Only the beginning is compared, because a rollback that could not finish adds its own
        // text behind it.
        EXPECT_EQ(migration.error().substr(0, c.expected.size()), c.expected) << migration.error();
        desk.sim->set_frozen(h, false);
    }
    (void)denied;
}

TEST(MoveFailures, MaximizedWindowThatDoesNotArriveReportsWhereItIs) {
    Desktop desk;
    const WindowHandle h = desk.open(spec_of({100, 100, 900, 700}, true));
    // The window accepts the placement but is held on the physical monitor.
    desk.sim->set_call_hook([&](std::string_view call, WindowHandle w) {
        if (call == "SetWindowPlacement" && w == h) desk.sim->set_frozen(h, true);
    });
    auto migration = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
    ASSERT_FALSE(migration);
    // The expected numbers are read from the simulator. The window is still frozen, so it stands
    // where it stood when the message was made. The normal rectangle is taken unchanged from the
    // placement, not converted to the screen coordinates of the view.
    WindowPlacement p;
    ASSERT_TRUE(desk.sim->get_window_placement(h, p).ok());
    const Rect o = desk.view(h).rect;
    EXPECT_EQ(migration.error().substr(0, migration.error().find(';')),
              fmt::format("restored window did not move to the virtual display (outer={},{},{},{}, "
                          "normal={},{},{},{})",
                          o.left, o.top, o.right, o.bottom, p.normal_position.left, p.normal_position.top,
                          p.normal_position.right, p.normal_position.bottom) +
                  suffix(4000, "AppWindow", true));
}

// --- restore --------------------------------------------------------------

struct Moved {
    // The desktop is declared before the migration, so it is destroyed after it. A migration with
    // a restore still pending needs the desktop in its destructor.
    Desktop desk;
    std::vector<WindowHandle> windows;
    std::vector<sim::SimWindowView> before;
    std::optional<WindowMigration> migration;

    // Opens the windows in the given order and saves their views before the start, so an index
    // means the same window in specs, windows and before. ASSERT macros cannot be used in a
    // constructor, so a failed start leaves migration empty and each test checks that first.
    explicit Moved(std::vector<SimWindowSpec> specs) {
        for (auto& s : specs) {
            windows.push_back(desk.open(s));
            before.push_back(desk.view(windows.back()));
        }
        auto started = start_window_migration(desk.env, desk.physical_rect, desk.virtual_rect);
        EXPECT_TRUE(started) << started.error();
        if (started) migration.emplace(std::move(started).value());
    }
};

SimWindowSpec app(std::uint32_t pid, Rect rect, bool maximized = false) {
    SimWindowSpec s = spec_of(rect, maximized);
    s.process_id = pid;
    // Gives each process its own thread id, because the thread is part of what tells a window from
    // a later one with the same handle.
    s.thread_id = pid + 1;
    return s;
}

TEST(Restore, ClosedOrReplacedWindowsAreDroppedWithoutError) {
    Moved m({app(4000, {100, 100, 500, 400}), app(4100, {200, 200, 600, 500})});
    ASSERT_TRUE(m.migration);
    m.desk.sim->close_window(m.windows[0]);
    // Placed on the virtual monitor, where a migrated window would be. Looking at the monitor
    // alone, the restore would take it for the old window and move it.
    SimWindowSpec other = app(4100, {2000, 10, 2100, 110});
    other.thread_id = 9999;  // same process and class, another thread
    m.desk.sim->open_window(other, m.windows[1]);
    auto restored = restore_window_placements(*m.migration);
    EXPECT_TRUE(restored) << restored.error();
    // The new owner of the handle was not moved.
    EXPECT_EQ(m.desk.view(m.windows[1]).rect, (Rect{2000, 10, 2100, 110}));
    StateLock lock(*MigrationAccess::parts(*m.migration).state);
    // A window that is gone or replaced counts as settled, so its record is not tried again.
    for (auto& r : lock.windows()) EXPECT_FALSE(r.touched);
}

TEST(Restore, ReportsEveryWindowLeftOutOfPlaceAndRestoresTheRest) {
    Moved m({app(4000, {100, 100, 500, 400}), app(4100, {200, 200, 600, 500}, true),
             app(4200, {300, 300, 700, 600}), app(4300, {400, 100, 800, 400})});
    ASSERT_TRUE(m.migration);
    // z-order puts 4300 first; the restore walks from the last moved (4000).
    m.desk.sim->set_frozen(m.windows[0], true);
    m.desk.sim->set_frozen(m.windows[1], true);
    m.desk.sim->set_hung(m.windows[3], true);
    // Drops the calls made by the start, so the counts below belong to the restore.
    sim::core().faults().clear_calls();
    auto restored = restore_window_placements(*m.migration);
    ASSERT_FALSE(restored);
    // The errors follow the restore order 4000, 4100, 4300. Process 4200 is missing because its
    // window came back, so a failure in the middle does not stop the walk.
    EXPECT_EQ(restored.error(), "window placement was not restored" + suffix(4000) +
                                    "; maximized window could not be restored for migration" +
                                    suffix(4100, "AppWindow", true) + "; window placement was not restored" +
                                    suffix(4300));
    EXPECT_EQ(m.desk.view(m.windows[2]).rect, m.before[2].rect);
    // Three attempts for the window that never arrives, none for the hung one.
    EXPECT_EQ(sim::core().faults().count("SetWindowPos"), 3u + 1u);
    EXPECT_EQ(sim::core().faults().count("SetWindowPlacement"), 0u);
    StateLock lock(*MigrationAccess::parts(*m.migration).state);
    std::vector<bool> touched;
    for (auto& r : lock.windows()) touched.push_back(r.touched);
    // The flags are in the order of the moves: 4300, 4200, 4100, 4000. The windows still out of
    // place stay marked, and only 4200 is settled.
    EXPECT_EQ(touched, (std::vector<bool>{true, false, true, true}));
}

TEST(Restore, CallFailuresNameTheStep) {
    const std::string denied = "Access is denied. (0x80070005)";
    struct Case {
        const char* name;
        bool maximized;
        const char* call;
        // Number of calls let through before the fault. It is 0 in each row, so the first such
        // call of the restore fails.
        int skip;
        std::string expected;
    };
    const Case cases[] = {
        {"normal window move", false, "SetWindowPos", 0, "SetWindowPos restore failed: " + denied + suffix(4000)},
        {"maximized return move", true, "SetWindowPos", 0,
         "maximized window return move failed: " + denied + suffix(4000, "AppWindow", true)},
        {"maximized placement read", true, "GetWindowPlacement", 0,
         "GetWindowPlacement failed: " + denied + suffix(4000, "AppWindow", true)},
        {"maximized placement", true, "SetWindowPlacement", 0,
         "maximized placement restore failed: " + denied + suffix(4000, "AppWindow", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Moved m({app(4000, {100, 100, 500, 400}, c.maximized)});
        ASSERT_TRUE(m.migration);
        // Set after the start, which uses the same calls and would otherwise take the fault. One
        // refused call is enough for an error, while a window that merely does not arrive is tried
        // three times.
        sim::core().faults().fail(c.call, 5, 1, c.skip);
        auto restored = restore_window_placements(*m.migration);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), c.expected);
    }
}

TEST(Restore, MaximizedWindowIsAlignedToItsSavedNormalRectangle) {
    Moved m({app(4000, {100, 100, 900, 700}, true)});
    ASSERT_TRUE(m.migration);
    // The application resized its restored frame while on the virtual monitor.
    m.desk.sim->set_call_hook([&](std::string_view call, WindowHandle h) {
        static bool once = false;
        // Waits until the window is back on the physical monitor and no longer maximized, which is
        // the moment between its return and maximizing it again. The frame set there is 760 wide
        // instead of the saved 800, so the restore finds a mismatch.
        if (!once && call == "GetWindowPlacement" && h == m.windows[0] && !m.desk.view(h).maximized &&
            m.desk.view(h).monitor == m.desk.physical) {
            once = true;
            m.desk.sim->user_move(h, {120, 90, 880, 690});
        }
    });
    auto restored = restore_window_placements(*m.migration);
    ASSERT_TRUE(restored) << restored.error();
    const auto after = m.desk.view(m.windows[0]);
    EXPECT_TRUE(after.maximized);
    // The saved frame {100, 100, 900, 700} wins over the changed one. Otherwise the window would
    // look right while maximized and take the wrong place once the user restores it.
    EXPECT_EQ(after.normal_rect, m.before[0].normal_rect);
}

}  // namespace
}  // namespace orvo::window_migration::testing::moves_test
