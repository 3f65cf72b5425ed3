// The Quick Access window as a flyout of the tray icon: placed next to the
// icon on the taskbar's edge of the work area, raised, and hidden when
// another application comes to the foreground.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quick_access/services.h"
#include "quick_access/shell.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

inline constexpr std::int32_t kFlyoutMargin = 8;
inline constexpr std::chrono::milliseconds kAutoHideInterval{150};
// How long before a tray icon's activation a hide by the auto-hide counts
// as the click's own: the press brings the tray to the front, and the
// activation follows at the release.
inline constexpr std::chrono::milliseconds kTrayClickHideGrace{500};

// Where a w × h window goes for an anchor (the icon or the cursor) on a
// monitor: the window's rectangle.
Rect flyout_rect(const Rect& anchor, const MonitorArea& area, std::int32_t w, std::int32_t h);

// Next to the tray icon, else at the cursor; the anchor is remembered.
void place_flyout_near_tray(QuickAccessWindow& window, ShellQueries& shell);
// The same for a window already open: the icon, else the anchor it was
// last placed at, else the cursor.
void place_flyout_again(QuickAccessWindow& window, ShellQueries& shell);
// Raises the window; false, doing nothing, while its native window does not
// exist (not yet, or no more).
bool bring_window_to_front(QuickAccessWindow& window, ShellQueries& shell);
// How often the raise that a show posts looks again for a native window
// that does not exist yet, and how many times, while the window is shown.
inline constexpr std::chrono::milliseconds kRaiseRetryInterval{20};
inline constexpr int kRaiseRetries = 50;
// Places, shows and then raises the window, once its native window exists.
void show_quick_access(QuickAccessWindow& window, const UiServices& services);
// A click on the tray icon: hides a shown window, shows a hidden one. A
// window the auto-hide hid during the click (its press moved the
// foreground to the tray) counts as shown and stays hidden.
void toggle_quick_access_from_tray(QuickAccessWindow& window, const UiServices& services);
// Hides a shown window whose foreground window belongs to another process.
void auto_hide_tick(const WeakHandle<QuickAccessWindow>& window, ShellQueries& shell);
// The window's host as the controller sees it, with the auto-hide timer
// running only while the window is shown: started by a show, stopped by a
// hide, so a hidden window never wakes. A window hidden past this host (by
// the system), gone, or given another host stops the timer at its next
// tick.
class AutoHideHost final : public WindowHost {
public:
    // Wraps the window's current host until destroyed.
    AutoHideHost(QuickAccessWindow& window, UiTimers& timers, ShellQueries& shell);
    ~AutoHideHost() override;
    AutoHideHost(const AutoHideHost&) = delete;
    AutoHideHost& operator=(const AutoHideHost&) = delete;

    bool visible() override { return inner_.visible(); }
    void show() override;
    void hide() override;
    std::pair<std::int32_t, std::int32_t> physical_size() override { return inner_.physical_size(); }
    void move_to(std::int32_t x, std::int32_t y) override { inner_.move_to(x, y); }
    void request_redraw() override { inner_.request_redraw(); }
    void render_snapshot() override { inner_.render_snapshot(); }
    bool has_native_window() override { return inner_.has_native_window(); }
    std::uintptr_t native_handle() override { return inner_.native_handle(); }

    bool ticking() const { return state_->timer.has_value(); }

private:
    struct State {
        std::optional<UiTimers::TimerId> timer;
        bool in_tick = false;
    };
    void start();
    void stop();
    void tick();
    // Whether the window is there and this is still its host.
    bool wrapping() const;

    WeakHandle<QuickAccessWindow> window_;
    WindowHost& inner_;
    UiTimers& timers_;
    ShellQueries& shell_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Places the window again after the current handler has returned.
void schedule_relayout(const WeakHandle<QuickAccessWindow>& window, const UiServices& services);

}  // namespace orvo::quick_access
