// Window migration: moves the user's windows from a physical target monitor
// onto its virtual monitor while a mirror group runs, keeps moving windows
// that appear there later (the scanner thread "orvo-window-scanner"), and
// puts every moved window back exactly where it was.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/clock.h"
#include "window_migration/window_system.h"

namespace orvo::window_migration {

// What a migration runs on. Everything here is shared with the scanner
// thread, which may outlive the migration that started it.
struct WindowMigrationEnv {
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<platform::Clock> clock;
    // Starts the scanner thread with the given body; an empty function
    // starts a std::thread named "orvo-window-scanner". Returns the thread
    // or the text of the thread-creation error.
    std::function<Result<std::thread, std::string>(std::function<void()>)> start_thread;
};

// The window system of this process and the system clock.
WindowMigrationEnv default_window_migration_env();

// One candidate window and, once moved, one entry of the moved windows.
struct WindowPlacementRecord {
    std::string class_name;
    WindowHandle window = 0;
    Rect outer_rect;  // screen coordinates; for a maximized window the un-maximized frame
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    WindowPlacement saved_placement;
    bool maximized = false;
    bool touched = false;  // a move began: the window must be put back
};

// The moved windows, shared with the scanner under the lock
// "window migration state". The lock counts as poisoned once a thread left
// it through an exception.
struct WindowMigrationState {
    std::mutex mutex;
    bool poisoned = false;
    std::vector<WindowPlacementRecord> windows;
};

// Holds the state lock; marks the state poisoned when released during
// stack unwinding.
class StateLock {
public:
    explicit StateLock(WindowMigrationState& state);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    // Whether the lock was poisoned when it was taken.
    bool was_poisoned() const { return was_poisoned_; }
    std::vector<WindowPlacementRecord>& windows() { return state_.windows; }

private:
    WindowMigrationState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool was_poisoned_;
};

// The stop flag and the scanner's wake-up signal.
struct ScannerControl {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
};

// The running scanner thread and where it leaves its error texts.
struct ScannerHandle {
    struct Outcome {
        std::mutex mutex;
        bool finished = false;
        std::vector<std::string> errors;
    };
    std::thread thread;
    std::shared_ptr<Outcome> outcome;
};

// The migration of one mirror group. Destroying it runs a pending restore
// ("warning: incomplete window restore: {}" on failure).
struct WindowMigration {
    std::vector<std::string> errors;  // scanner texts, at most 16, all different
    std::shared_ptr<WindowMigrationState> state;
    std::shared_ptr<ScannerControl> control;
    std::uint64_t id = 0;
    std::optional<ScannerHandle> scanner;
    MonitorHandle target_monitor = 0;
    Rect target_rect;
    bool restore_pending = false;
    WindowMigrationEnv env;

    WindowMigration() = default;
    WindowMigration(WindowMigration&& other) noexcept;
    WindowMigration& operator=(WindowMigration&& other) noexcept;
    WindowMigration(const WindowMigration&) = delete;
    WindowMigration& operator=(const WindowMigration&) = delete;
    ~WindowMigration();

private:
    void release() noexcept;
};

// Moves the candidate windows of the target monitor (the monitor of
// `target_rect`) onto the virtual monitor (of `virtual_rect`) and starts the
// scanner. On failure every window already moved has been put back.
Result<WindowMigration, std::string> start_window_migration(const WindowMigrationEnv& env,
                                                            const Rect& target_rect,
                                                            const Rect& virtual_rect);

// Stops and joins the scanner and adds its texts to `errors`.
void stop_window_scanner(WindowMigration& migration);

// Stops the scanner and puts every moved window back; the texts of the
// windows left out of place (after the scanner's texts) joined with "; ".
Result<void, std::string> restore_window_placements(WindowMigration& migration);

// After the topology restore of a stop, with the target monitor now at
// `final_target`: stops the scanner, carries the saved placements along by
// the monitor's displacement and puts every moved window (last moved
// first) into its placement once more. The scanner's texts, then those of
// the windows left out of place, joined with "; ".
Result<void, std::string> reconcile_window_placements(WindowMigration& migration, const Rect& final_target);

// Handle, process id, thread id and class name all still match.
bool is_same_window(WindowSystem& windows, const WindowPlacementRecord& record);

// "{text} (pid {}, class {}, maximized={})".
std::string window_error(std::string_view text, const WindowPlacementRecord& record);

// GetWindowRect, or "GetWindowRect failed: {}" with the window suffix.
Result<Rect, std::string> read_outer_rect(WindowSystem& windows, const WindowPlacementRecord& record);
// GetWindowPlacement, or "GetWindowPlacement failed: {}" with the suffix.
Result<WindowPlacement, std::string> read_window_placement(WindowSystem& windows,
                                                           const WindowPlacementRecord& record);

// Bounded waits (1.5 s, polls every 20 ms): true when the condition held in
// time or the window is gone (or no longer the same window).
bool wait_on_monitor(const WindowMigrationEnv& env, const WindowPlacementRecord& record,
                     MonitorHandle monitor);
bool wait_until_maximized(const WindowMigrationEnv& env, const WindowPlacementRecord& record);
bool wait_for_normal_rect(const WindowMigrationEnv& env, const WindowPlacementRecord& record,
                          const Rect& normal);

inline constexpr std::chrono::milliseconds kWindowWaitLimit{1500};
inline constexpr std::chrono::milliseconds kWindowWaitPoll{20};
inline constexpr std::chrono::milliseconds kScanInterval{250};
inline constexpr std::size_t kMaxScannerErrors = 16;

}  // namespace orvo::window_migration
