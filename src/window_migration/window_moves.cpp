// Moving one window onto the virtual monitor and putting moved windows back.
// Every change is asynchronous on the window's own thread, so each is
// followed by a bounded wait until the change shows.
#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/os_error.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration {

namespace {

// Moves go out on two paths. move_window_to_virtual_display marks a record as touched and sends
// the window across. restore_window_placements later brings back the touched ones, while
// reconcile_window_placements reapplies the saved placement to each window that still exists,
// after shifting it by the target monitor's displacement. Both return paths hold the state lock
// while they work through the shared records, and they join failures into one text instead of
// stopping at the first. Normal windows are handled by their outer rectangle. Maximized ones are
// first restored, then moved, then maximized again, because they also carry a normal rectangle
// that has to survive.
static_assert(win::kMoveFlags == 0x4214);

// Each attempt sends the move again and then waits up to the full wait limit, so three attempts at
// 1.5 s can hold the caller for about 4.5 s per window.
constexpr int kRestoreAttempts = 3;
constexpr int kAlignmentAttempts = 3;

// Used where an out-of-range coordinate must be reported as an error; clamp_i32 is for places
// where saturating is acceptable.
bool fits_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Widened before subtracting, since the span of two valid 32-bit edges may not fit: right
// 2147483647 and left -1 give 2147483648.
std::int64_t width_of(const Rect& r) { return std::int64_t{r.right} - r.left; }
std::int64_t height_of(const Rect& r) { return std::int64_t{r.bottom} - r.top; }

// Polls `condition` every 20 ms for 1.5 s; a window that is gone (or no
// longer the same window) ends the wait successfully.
template <class Condition>
bool wait_window(const WindowMigrationEnv& env, const WindowPlacementRecord& record, Condition condition) {
    // The condition is tested before the deadline, so it runs at least once for a live window,
    // even with no time left. True can also mean that the window has gone, so callers must not
    // read it as proof that the condition holds.
    platform::Clock& clock = *env.clock;
    const auto start = clock.now();
    for (;;) {
        if (!is_same_window(*env.windows, record)) return true;
        if (condition()) return true;
        if (clock.now() - start >= kWindowWaitLimit) return false;
        clock.sleep_for(kWindowWaitPoll);
    }
}

// SetWindowPos takes a size, not right and bottom edges, so the rectangle is converted here. A
// successful status only says the request was accepted; callers still have to wait for the effect.
platform::Status move_to(WindowSystem& windows, WindowHandle window, const Rect& r) {
    return windows.set_window_pos(window, r.left, r.top, clamp_i32(width_of(r)), clamp_i32(height_of(r)),
                                  win::kMoveFlags);
}

// Each edge saturates on its own, so a rectangle pushed against the 32-bit limit can change size
// instead of wrapping round.
Rect shifted(const Rect& r, Point by) {
    return {clamp_i32(std::int64_t{r.left} + by.x), clamp_i32(std::int64_t{r.top} + by.y),
            clamp_i32(std::int64_t{r.right} + by.x), clamp_i32(std::int64_t{r.bottom} + by.y)};
}

// Keeps the window's offset from the source origin, shrinks it to fit the destination, and counts
// the move as done once the window is on the virtual monitor. The resulting rectangle is not
// compared, so a window that adjusts its own size still passes.
Result<void, std::string> move_normal_window(const WindowMigrationEnv& env, WindowPlacementRecord& record,
                                             MonitorHandle virtual_monitor, std::int32_t source_left,
                                             std::int32_t source_top, const Rect& destination) {
    WindowSystem& windows = *env.windows;
    const Rect& outer = record.outer_rect;
    const auto width = destination_extent(clamp_i32(width_of(destination)), clamp_i32(width_of(outer)));
    const auto height = destination_extent(clamp_i32(height_of(destination)), clamp_i32(height_of(outer)));
    auto position = destination_position(record, outer.left, outer.top, width, height, source_left, source_top,
                                         destination);
    if (!position) return fail(position.error());
    if (const auto status =
            windows.set_window_pos(record.window, position->x, position->y, width, height, win::kMoveFlags);
        !status.ok())
        return fail(window_error(fmt::format("window move failed: {}", status.text()), record));
    if (!wait_on_monitor(env, record, virtual_monitor))
        return fail(window_error("window did not move to the virtual display", record));
    return {};
}

// Works in three stages: leave the maximized state on the target, carry the normal rectangle to
// the virtual monitor, then apply the saved show command there. Each stage waits for the one
// before, as the requests are asynchronous and a later one could otherwise act on the old state.
Result<void, std::string> move_maximized_window(const WindowMigrationEnv& env, WindowPlacementRecord& record,
                                                MonitorHandle target_monitor, MonitorHandle virtual_monitor,
                                                std::int32_t source_left, std::int32_t source_top,
                                                const Rect& destination) {
    WindowSystem& windows = *env.windows;
    windows.show_window_async(record.window, win::kSwRestore);
    if (!wait_window(env, record, [&] { return !windows.is_zoomed(record.window); }) ||
        !wait_on_monitor(env, record, target_monitor))
        return fail(window_error("window could not enter a stable restored state for migration", record));

    // Read only after the window has stopped being zoomed, so the record holds the restored outer
    // rectangle. restore_maximized_window later moves the window back to exactly this rectangle.
    auto outer = read_outer_rect(windows, record);
    if (!outer) return fail(outer.error());
    record.outer_rect = *outer;

    auto placement = read_window_placement(windows, record);
    if (!placement) return fail(placement.error());
    // The normal rectangle is in workspace coordinates: place it in screen
    // coordinates on the target, and back into the virtual monitor's
    // workspace, or a taskbar at the top or left shifts the window.
    const Point source_offset = workspace_offset(windows, record.window, target_monitor);
    // With a 40-pixel bar at the top of the target, a normal top of 60 in workspace coordinates
    // becomes 100 on screen. If the virtual monitor has no such bar, its offset is 0 and a
    // computed screen top of 100 is stored as 100.
    const Rect normal = shifted(placement->normal_position, source_offset);
    const auto width = destination_extent(clamp_i32(width_of(destination)), clamp_i32(width_of(normal)));
    const auto height = destination_extent(clamp_i32(height_of(destination)), clamp_i32(height_of(normal)));
    auto position = destination_position(record, normal.left, normal.top, width, height, source_left, source_top,
                                         destination);
    if (!position) return fail(position.error());
    const Point destination_offset = workspace_offset(windows, record.window, virtual_monitor);
    WindowPlacement moved = *placement;
    // The window crosses in its restored state; the saved show command is applied only after it
    // has arrived, so that it maximizes on the virtual monitor and not on the source.
    moved.show_cmd = win::kSwRestore;
    moved.normal_position = shifted(Rect{position->x, position->y, clamp_i32(std::int64_t{position->x} + width),
                                         clamp_i32(std::int64_t{position->y} + height)},
                                    Point{-destination_offset.x, -destination_offset.y});
    if (const auto status = windows.set_window_placement(record.window, moved); !status.ok())
        return fail(window_error(fmt::format("restored window move failed: {}", status.text()), record));

    windows.show_window_async(record.window, win::kSwRestore);
    if (!wait_on_monitor(env, record, virtual_monitor)) {
        // These reads only feed the error text. If one fails, its rectangle is reset to zeros so
        // the message never shows partly filled values.
        Rect now_outer{};
        if (!windows.get_window_rect(record.window, now_outer).ok()) now_outer = Rect{};
        WindowPlacement now_placement{};
        if (!windows.get_window_placement(record.window, now_placement).ok()) now_placement = WindowPlacement{};
        const Rect& n = now_placement.normal_position;
        return fail(window_error(
            fmt::format("restored window did not move to the virtual display (outer={},{},{},{}, normal={},{},{},{})",
                        now_outer.left, now_outer.top, now_outer.right, now_outer.bottom, n.left, n.top, n.right,
                        n.bottom),
            record));
    }

    // Only the flags and the show command come from the saved placement. The normal rectangle
    // stays the one computed for the virtual monitor, since the saved one would pull the window
    // back to the target.
    moved.flags = record.saved_placement.flags;
    moved.show_cmd = record.saved_placement.show_cmd;
    if (const auto status = windows.set_window_placement(record.window, moved); !status.ok())
        return fail(window_error(fmt::format("window state move failed: {}", status.text()), record));
    windows.show_window_async(record.window, static_cast<int>(record.saved_placement.show_cmd));
    if (!wait_until_maximized(env, record) || !wait_on_monitor(env, record, virtual_monitor))
        return fail(window_error("window did not restore its state on the virtual display", record));
    return {};
}

// Repeats the move until the outer rectangle equals the recorded one exactly, then checks the
// monitor too. A failed request ends the attempts at once; only a wait that runs out leads to
// another try. A window that disappears midway counts as restored.
Result<void, std::string> restore_normal_window(const WindowMigrationEnv& env, const WindowPlacementRecord& record,
                                                MonitorHandle target_monitor) {
    WindowSystem& windows = *env.windows;
    bool matched = false;
    for (int attempt = 0; attempt < kRestoreAttempts && !matched; ++attempt) {
        if (const auto status = move_to(windows, record.window, record.outer_rect); !status.ok())
            return fail(window_error(fmt::format("SetWindowPos restore failed: {}", status.text()), record));
        matched = wait_window(env, record, [&] {
            Rect now{};
            return windows.get_window_rect(record.window, now).ok() && now == record.outer_rect;
        });
    }
    if (!matched || !wait_on_monitor(env, record, target_monitor))
        return fail(window_error("window placement was not restored", record));
    return {};
}

// Corrects the normal rectangle indirectly, by moving the outer one by the difference between
// saved and current. Since only differences are used, the workspace offset cancels out as long as
// both normal rectangles relate to the same monitor.
Result<void, std::string> align_normal_rect(const WindowMigrationEnv& env, const WindowPlacementRecord& record) {
    WindowSystem& windows = *env.windows;
    const Rect& saved = record.saved_placement.normal_position;
    for (int attempt = 0; attempt < kAlignmentAttempts; ++attempt) {
        auto placement = read_window_placement(windows, record);
        if (!placement) return fail(placement.error());
        const Rect& current = placement->normal_position;
        if (current == saved) return {};
        auto outer = read_outer_rect(windows, record);
        if (!outer) return fail(outer.error());
        // Example: saved left 100, current left 108 and outer left 148 give 148 + (100 - 108) =
        // 140. Width and height are corrected by the same kind of difference, which keeps whatever
        // gap lies between the outer and normal sizes.
        const std::int64_t left = std::int64_t{outer->left} + (std::int64_t{saved.left} - current.left);
        const std::int64_t top = std::int64_t{outer->top} + (std::int64_t{saved.top} - current.top);
        const std::int64_t width = width_of(*outer) + (width_of(saved) - width_of(current));
        const std::int64_t height = height_of(*outer) + (height_of(saved) - height_of(current));
        if (const auto status = windows.set_window_pos(record.window, clamp_i32(left), clamp_i32(top),
                                                       clamp_i32(width), clamp_i32(height), win::kMoveFlags);
            !status.ok())
            return fail(
                window_error(fmt::format("normal rectangle alignment failed: {}", status.text()), record));
        if (wait_for_normal_rect(env, record, saved)) return {};
    }
    return fail(window_error("normal rectangle alignment did not settle", record));
}

// Runs the outward trip in reverse: leave the maximized state, go back to the recorded outer
// rectangle, align the normal rectangle, and maximize last. Maximizing sooner could fill the wrong
// monitor, and the alignment needs a restored window whose outer rectangle follows its normal one.
Result<void, std::string> restore_maximized_window(const WindowMigrationEnv& env, const WindowPlacementRecord& record,
                                                   MonitorHandle target_monitor) {
    WindowSystem& windows = *env.windows;
    windows.show_window_async(record.window, win::kSwRestore);
    if (!wait_window(env, record, [&] { return !windows.is_zoomed(record.window); }))
        return fail(window_error("maximized window could not be restored for migration", record));
    if (const auto status = move_to(windows, record.window, record.outer_rect); !status.ok())
        return fail(
            window_error(fmt::format("maximized window return move failed: {}", status.text()), record));
    if (auto aligned = align_normal_rect(env, record); !aligned) return aligned;
    if (!wait_on_monitor(env, record, target_monitor))
        return fail(window_error("maximized window did not return to its original monitor", record));
    if (const auto status = windows.set_window_placement(record.window, record.saved_placement); !status.ok())
        return fail(
            window_error(fmt::format("maximized placement restore failed: {}", status.text()), record));
    windows.show_window_async(record.window, static_cast<int>(record.saved_placement.show_cmd));
    // All three must show: the zoomed state, the saved normal rectangle and the original monitor.
    // A window can be maximized on the right monitor and still return to a wrong size when the
    // user restores it.
    if (!wait_until_maximized(env, record) ||
        !wait_for_normal_rect(env, record, record.saved_placement.normal_position) ||
        !wait_on_monitor(env, record, target_monitor))
        return fail(window_error("maximized window state was not restored", record));
    return {};
}

// Puts one window into its saved placement on the target as the final
// topology has it; the text of what failed, if anything.
std::optional<std::string> reconcile_window(const WindowMigrationEnv& env, WindowPlacementRecord& record,
                                            MonitorHandle target_monitor) {
    WindowSystem& windows = *env.windows;
    if (const auto status = windows.set_window_placement(record.window, record.saved_placement); !status.ok())
        return window_error(fmt::format("final SetWindowPlacement failed: {}", status.text()), record);
    windows.show_window_async(record.window, static_cast<int>(record.saved_placement.show_cmd));
    if (record.maximized) {
        if (!wait_window(env, record, [&] { return windows.is_zoomed(record.window); }))
            return window_error("final window state was not restored", record);
    } else {
        // Both minimized and maximized states must be over before the outer rectangle is set,
        // because in either state the window's outer rectangle is not its normal one.
        if (!wait_window(env, record, [&] { return !windows.is_iconic(record.window); }) ||
            !wait_window(env, record, [&] { return !windows.is_zoomed(record.window); }))
            return window_error("final window state was not restored", record);
        const Rect& outer = record.outer_rect;
        bool placed = false;
        // The placement sets the normal rectangle, while the record also holds the outer rectangle
        // in screen coordinates; this loop enforces the latter. The last check below then confirms
        // that the normal rectangle agrees as well.
        for (int attempt = 0; attempt < kRestoreAttempts && !placed; ++attempt) {
            if (const auto status = move_to(windows, record.window, outer); !status.ok())
                return window_error(fmt::format("final SetWindowPos failed: {}", status.text()), record);
            placed = wait_window(env, record, [&] {
                auto now = read_outer_rect(windows, record);
                return now.ok() && *now == outer;
            });
        }
        if (!placed) return window_error("final outer rectangle was not restored", record);
    }
    if (!wait_for_normal_rect(env, record, record.saved_placement.normal_position) ||
        !wait_on_monitor(env, record, target_monitor))
        return window_error("final window placement was not restored", record);
    return std::nullopt;
}

}  // namespace

// Goes through the records whether or not they are marked touched, unlike
// restore_window_placements. Success clears the mark; a failure leaves it as it was, so a window
// still marked stays eligible for a later restore.
Result<void, std::string> reconcile_window_placements(WindowMigration& migration, const Rect& final_target) {
    auto& parts = MigrationAccess::parts(migration);
    // The saved placements were taken where the target monitor stood while
    // the virtual monitors existed; the topology restore may have moved it
    // back since. Carry them along by the monitor's displacement.
    const Point by{final_target.left - parts.target_rect.left, final_target.top - parts.target_rect.top};
    parts.target_rect = final_target;
    const auto monitor = parts.env.windows->monitor_from_rect(final_target);
    if (monitor == 0) return fail(std::string("restored target rectangle is not attached to a monitor"));
    parts.target_monitor = monitor;
    stop_window_scanner(migration);
    // Earlier errors are moved into this call's report and the member is cleared, so a later call
    // does not report them again.
    std::vector<std::string> errors = std::move(parts.errors);
    parts.errors.clear();
    {
        StateLock lock(*parts.state);
        if (lock.was_poisoned()) errors.push_back("window migration state lock was poisoned");
        auto& records = lock.windows();
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            WindowPlacementRecord& record = *it;
            if (!is_same_window(*parts.env.windows, record)) {
                record.touched = false;
                continue;
            }
            // If the target's left edge was 1920 and is now 0, by.x is -1920 and an outer left of
            // 2000 becomes 80. The normal rectangle shifts by the same amount, so the two keep
            // their relation to each other.
            if (by.x != 0 || by.y != 0) {
                record.outer_rect = shifted(record.outer_rect, by);
                record.saved_placement.normal_position = shifted(record.saved_placement.normal_position, by);
            }
            if (auto failure = reconcile_window(parts.env, record, monitor)) {
                errors.push_back(std::move(*failure));
            } else {
                record.touched = false;
            }
        }
    }
    if (errors.empty()) return {};
    return fail(fmt::format("{}", fmt::join(errors, "; ")));
}


Result<Rect, std::string> read_outer_rect(WindowSystem& windows, const WindowPlacementRecord& record) {
    Rect rect{};
    if (const auto status = windows.get_window_rect(record.window, rect); !status.ok())
        return fail(window_error(fmt::format("GetWindowRect failed: {}", status.text()), record));
    return rect;
}

Result<WindowPlacement, std::string> read_window_placement(WindowSystem& windows,
                                                           const WindowPlacementRecord& record) {
    WindowPlacement placement{};
    if (const auto status = windows.get_window_placement(record.window, placement); !status.ok())
        return fail(window_error(fmt::format("GetWindowPlacement failed: {}", status.text()), record));
    return placement;
}

// monitor_from_window gives 0 for a window that lies on no monitor, so while it is off every
// screen it does not match a real handle and the wait goes on.
bool wait_on_monitor(const WindowMigrationEnv& env, const WindowPlacementRecord& record, MonitorHandle monitor) {
    return wait_window(env, record, [&] { return env.windows->monitor_from_window(record.window) == monitor; });
}

bool wait_until_maximized(const WindowMigrationEnv& env, const WindowPlacementRecord& record) {
    return wait_window(env, record, [&] { return env.windows->is_zoomed(record.window); });
}

// Compares all four edges exactly, in the coordinates the placement uses. A failed read counts as
// not there yet and is polled again, not reported as an error.
bool wait_for_normal_rect(const WindowMigrationEnv& env, const WindowPlacementRecord& record, const Rect& normal) {
    return wait_window(env, record, [&] {
        WindowPlacement placement{};
        return env.windows->get_window_placement(record.window, placement).ok() &&
               placement.normal_position == normal;
    });
}

// The offset is how far the work area starts from the monitor's own corner: monitor top 0 and work
// top 40 give y = 40. Add it to go from workspace to screen, subtract it to go back. If the
// monitor cannot be queried, the offset is zero.
Point workspace_offset(WindowSystem& windows, WindowHandle window, MonitorHandle monitor) {
    if (windows.ex_style(window) & win::kWsExToolWindow) return {};
    const auto info = windows.monitor_info(monitor);
    if (!info) return {};
    return {clamp_i32(std::int64_t{info->work.left} - info->monitor.left),
            clamp_i32(std::int64_t{info->work.top} - info->monitor.top)};
}

// The lower bound of 1 is applied last, so an empty or inverted rectangle still yields a usable
// size. A window 2560 wide on a destination 1920 wide gets 1920; one 800 wide keeps 800.
std::int32_t destination_extent(std::int32_t destination, std::int32_t window) {
    return std::max<std::int32_t>(1, std::min(destination, window));
}

// Carries over the offset from the source origin and limits it so that the window stays inside the
// destination. For source left 0, window left 1800, width 800 and a destination from 1920 to 3840,
// the room is 1120, so left is 1920 + 1120 = 3040. A window left of the source origin lands on the
// destination's left edge.
Result<Point, std::string> destination_position(const WindowPlacementRecord& record, std::int32_t window_left,
                                                std::int32_t window_top, std::int32_t width, std::int32_t height,
                                                std::int32_t source_left, std::int32_t source_top,
                                                const Rect& destination) {
    const std::int64_t dx = std::int64_t{window_left} - source_left;
    // Checked before clamping, so an offset beyond 32 bits is an error even though the clamp would
    // have brought it into range.
    if (!fits_i32(dx)) return fail(window_error("horizontal window coordinate overflow", record));
    const std::int64_t dy = std::int64_t{window_top} - source_top;
    if (!fits_i32(dy)) return fail(window_error("vertical window coordinate overflow", record));
    const std::int64_t room_x = std::max<std::int64_t>(0, width_of(destination) - width);
    const std::int64_t room_y = std::max<std::int64_t>(0, height_of(destination) - height);
    const std::int64_t left = destination.left + std::clamp<std::int64_t>(dx, 0, room_x);
    if (!fits_i32(left)) return fail(window_error("horizontal window coordinate overflow", record));
    const std::int64_t top = destination.top + std::clamp<std::int64_t>(dy, 0, room_y);
    if (!fits_i32(top)) return fail(window_error("vertical window coordinate overflow", record));
    return Point{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
}

Result<void, std::string> move_window_to_virtual_display(const WindowMigrationEnv& env,
                                                         WindowPlacementRecord& record,
                                                         MonitorHandle target_monitor,
                                                         MonitorHandle virtual_monitor,
                                                         std::int32_t source_left, std::int32_t source_top,
                                                         const Rect& destination) {
    if (!is_same_window(*env.windows, record)) return {};
    // Set before the first request, so a move that fails halfway is still undone by
    // restore_window_placements. A window that is already gone returns success above and is not
    // marked.
    record.touched = true;
    if (!record.maximized)
        return move_normal_window(env, record, virtual_monitor, source_left, source_top, destination);
    return move_maximized_window(env, record, target_monitor, virtual_monitor, source_left, source_top,
                                 destination);
}

// Tries each touched window and collects the failures, so one stubborn window does not keep the
// others from returning. Records that fail keep their touched mark, while restored and vanished
// ones lose it.
Result<void, std::string> restore_window_placements(WindowMigration& migration) {
    auto& parts = MigrationAccess::parts(migration);
    stop_window_scanner(migration);
    std::vector<std::string> errors = std::move(parts.errors);
    parts.errors.clear();
    // Without shared state or a window system there is nothing to put back, so only the errors
    // gathered earlier are reported.
    if (!parts.state || !parts.env.windows) {
        parts.restore_pending = false;
        if (errors.empty()) return {};
        return fail(fmt::format("{}", fmt::join(errors, "; ")));
    }
    WindowSystem& windows = *parts.env.windows;
    {
        StateLock lock(*parts.state);
        if (lock.was_poisoned()) errors.push_back("window migration state lock was poisoned");
        auto& moved = lock.windows();
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            WindowPlacementRecord& record = *it;
            if (!record.touched) continue;
            if (!is_same_window(windows, record)) {
                record.touched = false;
                continue;
            }
            // A hung window's thread would never answer: report it rather
            // than block the restore of the others.
            if (windows.is_hung(record.window)) {
                errors.push_back(window_error(
                    record.maximized ? "maximized window state was not restored" : "window placement was not restored",
                    record));
                continue;
            }
            auto restored = record.maximized ? restore_maximized_window(parts.env, record, parts.target_monitor)
                                             : restore_normal_window(parts.env, record, parts.target_monitor);
            if (restored)
                record.touched = false;
            else
                errors.push_back(std::move(restored).error());
        }
        // Claims are released and the pending flag cleared even if some windows failed; the
        // returned text and the remaining touched marks are what still tell of them.
        release_all_window_claims(parts.id);
        parts.restore_pending = false;
    }
    if (errors.empty()) return {};
    return fail(fmt::format("{}", fmt::join(errors, "; ")));
}

}  // namespace orvo::window_migration
