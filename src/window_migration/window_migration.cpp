// Candidates, the claim registry, the scanner thread and the migration's
// lifecycle.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/os_error.h"
#include "platform/thread_name.h"
#include "window_migration/window_migration_internal.h"

namespace orvo::window_migration {

namespace {

// Picks the movable windows of one monitor, moves them to a virtual monitor and repeats this on a
// background thread until told to stop. Starting a migration makes one synchronous pass and then
// hands the list of moved windows to that thread; a failure on the way puts back what was moved. A
// window is claimed in a process-wide registry before it is moved, so two migrations in this
// process do not both take it. The moved list is shared under StateLock, while ScannerControl
// carries the stop flag and wake-up.
std::atomic<std::uint64_t> g_next_migration_id{0};

// The claim registry: created on first use and never destroyed, so that a
// scanner thread still running at exit finds it intact.
struct ClaimEntry {
    std::string class_name;
    WindowHandle window;
    std::uint32_t process_id;
    std::uint32_t thread_id;
    std::uint64_t owner;
};
struct ClaimRegistry {
    std::mutex mutex;
    std::vector<ClaimEntry> entries;
};
ClaimRegistry& registry() {
    static auto* instance = new ClaimRegistry;
    return *instance;
}

// The handle alone does not identify a window, because Windows reuses handles after a window
// closes. Process, thread and class must match as well, so a claim on a closed window rarely
// matches a new one.
bool same_key(const ClaimEntry& e, const WindowPlacementRecord& key) {
    return e.window == key.window && e.process_id == key.process_id && e.thread_id == key.thread_id &&
           e.class_name == key.class_name;
}

bool same_key(const WindowPlacementRecord& a, const WindowPlacementRecord& b) {
    return a.window == b.window && a.process_id == b.process_id && a.thread_id == b.thread_id &&
           a.class_name == b.class_name;
}

std::string read_class_name(WindowSystem& windows, WindowHandle window) {
    return utf16_to_utf8(windows.class_name(window));
}

bool is_shell_class(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kShell = {"Progman", "WorkerW", "Shell_TrayWnd",
                                                               "Shell_SecondaryTrayWnd"};
    return std::find(kShell.begin(), kShell.end(), name) != kShell.end();
}

std::string unattached(std::string_view what) {
    return fmt::format("{} rectangle is not attached to a monitor", what);
}

// The deleter does nothing because the clock is not owned here. The pointer keeps the address of
// the default clock, which wait_for_wake compares to tell real time from a test's clock.
std::shared_ptr<platform::Clock> shared_system_clock() {
    return std::shared_ptr<platform::Clock>(&platform::default_clock(), [](platform::Clock*) {});
}

// Fills in only a missing clock. A null window system stays null and is rejected by
// start_window_migration, and an empty start_thread is resolved there when the thread is launched.
WindowMigrationEnv complete(const WindowMigrationEnv& env) {
    WindowMigrationEnv out = env;
    if (!out.clock) out.clock = shared_system_clock();
    return out;
}

// The std::thread constructor throws when no thread can be created; the catch turns that into an
// error result so the caller can roll back. The name is set from inside, on the new thread itself,
// before the body runs.
Result<std::thread, std::string> start_named_thread(std::function<void()> body) {
    try {
        return std::thread([body = std::move(body)] {
            platform::set_current_thread_name("orvo-window-scanner");
            body();
        });
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

// Waits up to `limit` on the migration's clock for the wake-up signal or
// the stop flag. Polls in short real-time slices so that a test's virtual
// clock, which moves without notifying anyone, is followed too.
void wait_for_wake(ScannerControl& control, platform::Clock& clock, std::chrono::nanoseconds limit) {
    const bool real_time = &clock == &platform::default_clock();
    const auto deadline = clock.now() + limit;
    std::unique_lock lock(control.mutex);
    // Both flags are tested before the first sleep, so a signal sent before this wait began is not
    // lost. With a 250 ms limit and a test clock advanced in 50 ms steps, the deadline is reached
    // on the fifth step.
    while (!control.woken && !control.stop.load()) {
        const auto now = clock.now();
        if (now >= deadline) break;
        const auto left = deadline - now;
        control.wake.wait_for(lock, real_time ? left : std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(10)));
    }
    // Consumes the signal, so that one wake-up cuts short one wait and not the next one too.
    control.woken = false;
}

void scanner_passes(const WindowMigrationEnv& env, ScannerControl& control, WindowMigrationState& state,
                    const Rect& target_rect, const Rect& virtual_rect, std::uint64_t id,
                    std::vector<std::string>& errors) {
    WindowSystem& windows = *env.windows;
    for (;;) {
        if (control.stop.load()) return;
        wait_for_wake(control, *env.clock, kScanInterval);
        if (control.stop.load()) return;

        // Monitor handles can change while the session runs: resolve again.
        const MonitorHandle target = windows.monitor_from_rect(target_rect);
        // A missing monitor is recorded and retried after the next wait instead of ending the
        // scanner, since the monitor may come back.
        if (target == 0) {
            push_distinct_error(errors, unattached("scanner target"));
            continue;
        }
        const MonitorHandle virtual_monitor = windows.monitor_from_rect(virtual_rect);
        if (virtual_monitor == 0) {
            push_distinct_error(errors, unattached("scanner virtual source"));
            continue;
        }
        auto candidates = enumerate_candidate_windows(windows, target);
        if (!candidates) {
            push_distinct_error(errors, candidates.error());
            continue;
        }

        // Taken only after the listing is complete, then held for all moves of this pass. The
        // moved list therefore changes together with the windows it describes, and an exception
        // from here on poisons the state.
        StateLock lock(state);
        if (lock.was_poisoned()) {
            push_distinct_error(errors, "window migration state lock was poisoned");
            return;
        }
        auto& moved = lock.windows();
        for (auto& candidate : *candidates) {
            if (control.stop.load()) break;
            // Also true for a window this migration already owns, so a window that returned to the
            // target monitor is moved again. Windows held by another migration are skipped.
            if (!claim_window(id, candidate)) continue;
            auto existing = std::find_if(moved.begin(), moved.end(),
                                         [&](const WindowPlacementRecord& r) { return same_key(r, candidate); });
            auto result = move_window_to_virtual_display(env, candidate, target, virtual_monitor,
                                                         target_rect.left, target_rect.top, virtual_rect);
            // The touched flag decides, not the result: a move can fail after it began, and such a
            // window must still be listed and stay claimed so that it is put back. An untouched
            // one gives up its claim and can be tried again in a later pass.
            if (candidate.touched) {
                // A window that came back keeps the placement of its first move.
                if (existing != moved.end())
                    existing->touched = true;
                else
                    moved.push_back(candidate);
            } else {
                release_window_claim(id, candidate);
            }
            if (!result) push_distinct_error(errors, result.error());
        }
    }
}

// The environment and shared pointers are taken by value, so they stay alive even if the migration
// is destroyed and the thread detached. No exception may leave this function, because one escaping
// a std::thread body ends the process.
void window_scanner_thread(WindowMigrationEnv env, std::shared_ptr<ScannerControl> control,
                           std::shared_ptr<WindowMigrationState> state, Rect target_rect, Rect virtual_rect,
                           std::uint64_t id, std::shared_ptr<ScannerHandle::Outcome> outcome) {
    std::vector<std::string> errors;
    try {
        scanner_passes(env, *control, *state, target_rect, virtual_rect, id, errors);
    } catch (...) {
        // Replaces the texts gathered so far, so after an exception this is the only one reported.
        errors = {"window scanner thread panicked"};
    }
    try {
        std::lock_guard lock(outcome->mutex);
        outcome->errors = std::move(errors);
        outcome->finished = true;
    } catch (...) {
    }
}

// Undoes the moves of a failed start.
std::string roll_back(const WindowMigrationEnv& env, std::vector<WindowPlacementRecord> moved, std::uint64_t id,
                      MonitorHandle target_monitor, const Rect& target_rect, const std::string& error) {
    // Builds a temporary migration without a scanner, so the ordinary restore path can be used on
    // the windows moved so far. If that restore fails too, its text is appended to the original
    // error rather than replacing it.
    WindowMigration migration;
    auto& parts = MigrationAccess::parts(migration);
    parts.env = env;
    parts.state = std::make_shared<WindowMigrationState>();
    parts.state->windows = std::move(moved);
    parts.control = std::make_shared<ScannerControl>();
    parts.id = id;
    parts.target_monitor = target_monitor;
    parts.target_rect = target_rect;
    parts.restore_pending = true;
    auto restored = restore_window_placements(migration);
    if (restored) return error;
    return fmt::format("{}; rollback was incomplete: {}", error, restored.error());
}

}  // namespace

WindowMigrationEnv default_window_migration_env() {
    WindowMigrationEnv env;
    env.windows = default_window_system();
    env.clock = default_window_clock();
    return env;
}

StateLock::StateLock(WindowMigrationState& state)
    : state_(state),
      lock_(state.mutex),
      exceptions_at_entry_(std::uncaught_exceptions()),
      was_poisoned_(state.poisoned) {}

// Comparing counts instead of testing for any exception keeps a lock taken during unwinding
// correct: entered at 1 and left at 1 is a normal exit, left at 2 is not. The flag is written
// while the mutex is still held, as lock_ is released only after this body.
StateLock::~StateLock() {
    // Left by an exception: the list may be half updated.
    if (std::uncaught_exceptions() > exceptions_at_entry_) state_.poisoned = true;
}

bool is_same_window(WindowSystem& windows, const WindowPlacementRecord& record) {
    if (!windows.is_window(record.window)) return false;
    const auto tp = windows.thread_process(record.window);
    if (tp.thread_id != record.thread_id || tp.process_id != record.process_id) return false;
    return read_class_name(windows, record.window) == record.class_name;
}

std::string window_error(std::string_view text, const WindowPlacementRecord& record) {
    return fmt::format("{} (pid {}, class {}, maximized={})", text, record.process_id, record.class_name,
                       record.maximized ? "true" : "false");
}

// Returning true continues the enumeration, whether the window was taken or skipped; false stops
// it with context.error set. Of the windows in the test program, the normal one and the tool
// window with the app-window style can pass, while the hidden, minimized, plain tool and
// no-activate ones are filtered out.
bool collect_candidate_window(WindowSystem& windows, WindowHandle window, EnumerationContext& context) {
    if (!windows.is_window_visible(window)) return true;
    if (window == windows.desktop_window() || window == windows.shell_window()) return true;
    const auto tp = windows.thread_process(window);
    // A thread id of zero means the window is already gone. Windows of this process are left out
    // as well.
    if (tp.thread_id == 0 || tp.process_id == context.own_process_id) return true;
    if (windows.monitor_from_window(window) != context.target_monitor) return true;
    if (windows.is_iconic(window)) return true;
    WindowPlacementRecord record;
    record.window = window;
    record.process_id = tp.process_id;
    record.thread_id = tp.thread_id;
    record.class_name = read_class_name(windows, window);
    if (is_shell_class(record.class_name)) return true;
    if (auto cloaked = windows.cloaked(window); cloaked && *cloaked != 0) return true;
    const auto ex = windows.ex_style(window);
    // Tool and no-activate windows are skipped unless the app-window style is also set, which
    // overrides both.
    if ((ex & (win::kWsExToolWindow | win::kWsExNoActivate)) != 0 && (ex & win::kWsExAppWindow) == 0) return true;
    // A hung window would fail every move after its wait, and placing it
    // can block without limit: leave it alone.
    if (windows.is_hung(window)) return true;

    // A window that closed (or whose handle was reused) while the list was
    // being built is skipped, not an error of the whole listing.
    if (const auto status = windows.get_window_rect(window, record.outer_rect); !status.ok()) {
        // The identity fields were filled in above, so a failed read can be told apart: if the
        // window has changed or gone it is skipped, and if it is still the same one the failure is
        // real and ends the listing.
        if (!is_same_window(windows, record)) return true;
        context.error = fmt::format("GetWindowRect failed for pid {} class {}: {}", record.process_id,
                                    record.class_name, status.text());
        return false;
    }
    const Rect& r = record.outer_rect;
    // Skips windows without area, for example one whose left and right edges are both 100.
    if (r.left >= r.right || r.top >= r.bottom) return true;
    record.saved_placement = WindowPlacement{};
    if (const auto status = windows.get_window_placement(window, record.saved_placement); !status.ok()) {
        if (!is_same_window(windows, record)) return true;
        context.error = fmt::format("GetWindowPlacement failed for pid {} class {}: {}", record.process_id,
                                    record.class_name, status.text());
        return false;
    }
    record.maximized = windows.is_zoomed(window);
    record.touched = false;
    context.candidates.push_back(std::move(record));
    return true;
}

Result<std::vector<WindowPlacementRecord>, std::string> enumerate_candidate_windows(WindowSystem& windows,
                                                                                    MonitorHandle target_monitor) {
    EnumerationContext context;
    context.target_monitor = target_monitor;
    context.own_process_id = windows.current_process_id();
    const auto status =
        windows.enum_windows([&](WindowHandle window) { return collect_candidate_window(windows, window, context); });
    // Checked before the status, because a callback that stops the enumeration can make the
    // enumeration itself report failure, and the callback's text names the window concerned.
    if (context.error) return fail(*context.error);
    if (!status.ok()) return fail(fmt::format("EnumWindows failed: {}", status.text()));
    return std::move(context.candidates);
}

// The first claimant wins. If migration 0 holds a window, a call for 0 returns true without adding
// a second entry, and a call for 1 returns false. Lookup and insertion share one lock, so two
// threads cannot both claim the same window.
bool claim_window(std::uint64_t migration_id, const WindowPlacementRecord& key) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto& e : reg.entries)
        if (same_key(e, key)) return e.owner == migration_id;
    reg.entries.push_back({key.class_name, key.window, key.process_id, key.thread_id, migration_id});
    return true;
}

// Matches the owner as well as the key, so a migration cannot drop a claim held by another.
void release_window_claim(std::uint64_t migration_id, const WindowPlacementRecord& key) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.entries, [&](const ClaimEntry& e) { return e.owner == migration_id && same_key(e, key); });
}

void release_all_window_claims(std::uint64_t migration_id) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.entries, [&](const ClaimEntry& e) { return e.owner == migration_id; });
}

std::size_t window_claim_count(std::uint64_t migration_id) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    return static_cast<std::size_t>(
        std::count_if(reg.entries.begin(), reg.entries.end(), [&](auto& e) { return e.owner == migration_id; }));
}

// A lasting fault would repeat its text on every scan, about four times a second. Duplicates are
// therefore dropped, and once the list holds 16 texts further ones are discarded silently.
void push_distinct_error(std::vector<std::string>& list, const std::string& text) {
    if (list.size() >= kMaxScannerErrors) return;
    if (std::find(list.begin(), list.end(), text) != list.end()) return;
    list.push_back(text);
}

Result<WindowMigration, std::string> start_window_migration(const WindowMigrationEnv& given,
                                                            const Rect& target_rect, const Rect& virtual_rect) {
    const WindowMigrationEnv env = complete(given);
    if (!env.windows) return fail(std::string("window system is not available"));
    WindowSystem& windows = *env.windows;

    const MonitorHandle target = windows.monitor_from_rect(target_rect);
    if (target == 0) return fail(unattached("target"));
    const MonitorHandle virtual_monitor = windows.monitor_from_rect(virtual_rect);
    if (virtual_monitor == 0) return fail(unattached("virtual source"));

    // Returns the value before the increment, so the first migration gets id 0. The id is used up
    // even if the start fails afterwards.
    const std::uint64_t id = g_next_migration_id.fetch_add(1);
    std::vector<WindowPlacementRecord> moved;

    auto candidates = enumerate_candidate_windows(windows, target);
    if (!candidates) return fail(std::move(candidates).error());

    for (auto& candidate : *candidates) {
        if (!claim_window(id, candidate)) continue;
        auto result = move_window_to_virtual_display(env, candidate, target, virtual_monitor, target_rect.left,
                                                     target_rect.top, virtual_rect);
        // Recorded before the result is checked, so that a window whose move began and then failed
        // is part of the rollback below.
        if (candidate.touched)
            moved.push_back(candidate);
        else
            release_window_claim(id, candidate);
        if (!result) return fail(roll_back(env, std::move(moved), id, target, target_rect, result.error()));
    }

    auto state = std::make_shared<WindowMigrationState>();
    state->windows = std::move(moved);
    auto control = std::make_shared<ScannerControl>();
    auto outcome = std::make_shared<ScannerHandle::Outcome>();
    // Captures shared pointers and copies, not references, because the thread keeps running after
    // this function has returned.
    std::function<void()> body = [env, control, state, target_rect, virtual_rect, id, outcome] {
        window_scanner_thread(env, control, state, target_rect, virtual_rect, id, outcome);
    };
    auto thread = env.start_thread ? env.start_thread(std::move(body)) : start_named_thread(std::move(body));
    if (!thread) {
        // No scanner is running here, so the list can be taken back without the state lock.
        auto windows_moved = std::move(state->windows);
        return fail(roll_back(env, std::move(windows_moved), id, target, target_rect,
                              fmt::format("failed to start window scanner: {}", thread.error())));
    }

    WindowMigration migration;
    auto& parts = MigrationAccess::parts(migration);
    parts.env = env;
    parts.state = std::move(state);
    parts.control = std::move(control);
    parts.id = id;
    parts.scanner = ScannerHandle{std::move(thread).value(), std::move(outcome)};
    parts.target_monitor = target;
    parts.target_rect = target_rect;
    parts.restore_pending = true;
    return migration;
}

// Joins the thread, so the caller must not hold the state lock: a scanner waiting for that lock
// would never finish. A second call finds no scanner and returns early, without adding the texts
// twice.
void stop_window_scanner(WindowMigration& migration) {
    auto& parts = MigrationAccess::parts(migration);
    if (parts.control) parts.control->stop.store(true);
    if (!parts.scanner) return;
    ScannerHandle handle = std::move(*parts.scanner);
    parts.scanner.reset();
    if (parts.control) {
        // Setting the flag under the mutex closes the gap between the scanner's test of its flags
        // and its sleep; without it the notification could fall in between and be missed.
        std::lock_guard lock(parts.control->mutex);
        parts.control->woken = true;
    }
    if (parts.control) parts.control->wake.notify_all();
    std::vector<std::string> result;
    if (handle.thread.joinable()) handle.thread.join();
    if (handle.outcome) {
        std::lock_guard lock(handle.outcome->mutex);
        // The thread sets finished as its last step. If it is still false after the join, the
        // outcome was never stored and a fixed text stands in for it.
        if (handle.outcome->finished)
            result = std::move(handle.outcome->errors);
        else
            result = {"window scanner thread panicked"};
    }
    for (const auto& text : result) push_distinct_error(parts.errors, text);
}

WindowMigration::WindowMigration(WindowMigration&& other) noexcept
    : WindowMigrationParts(std::move(static_cast<WindowMigrationParts&>(other))) {
    // Moving copies the bool and leaves the optional engaged, so both are cleared by hand.
    // Otherwise the source's destructor would run the restore a second time.
    other.restore_pending = false;
    other.scanner.reset();
}

WindowMigration& WindowMigration::operator=(WindowMigration&& other) noexcept {
    if (this == &other) return *this;
    // Anything this object still holds is restored and let go first. Assigning over a std::thread
    // that is still joinable would terminate the process.
    release();
    static_cast<WindowMigrationParts&>(*this) = std::move(static_cast<WindowMigrationParts&>(other));
    other.restore_pending = false;
    other.scanner.reset();
    return *this;
}

WindowMigration::~WindowMigration() { release(); }

void WindowMigration::release() noexcept {
    // Runs from the destructor and from move assignment, neither of which can return an error. A
    // failed restore is therefore written to stderr, and exceptions are swallowed.
    try {
        if (restore_pending) {
            auto restored = restore_window_placements(*this);
            if (!restored) {
                const std::string line = fmt::format("warning: incomplete window restore: {}\n", restored.error());
                std::fputs(line.c_str(), stderr);
                std::fflush(stderr);
            }
        }
    } catch (...) {
    }
    // Cleared even after a failed or interrupted restore, so releasing again does not repeat it.
    restore_pending = false;
    // A scanner still held is told to stop and left to end by itself: it
    // owns what it uses.
    if (scanner && scanner->thread.joinable()) {
        if (control) {
            control->stop.store(true);
            control->wake.notify_all();
        }
        // Destroying a joinable std::thread terminates the process, so the thread is detached
        // before the handle is reset.
        scanner->thread.detach();
    }
    scanner.reset();
    state.reset();
    control.reset();
}

}  // namespace orvo::window_migration
