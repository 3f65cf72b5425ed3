// The Quick Access window as a flyout of the tray icon: placed next to the
// icon on the taskbar's edge of the work area, raised, and hidden when
// another application comes to the foreground.
#pragma once

#include <cstdint>

#include "quick_access/services.h"
#include "quick_access/shell.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

inline constexpr std::int32_t kFlyoutMargin = 8;
inline constexpr std::chrono::milliseconds kAutoHideInterval{150};

// Where a w × h window goes for an anchor (the icon or the cursor) on a
// monitor: the window's rectangle.
Rect flyout_rect(const Rect& anchor, const MonitorArea& area, std::int32_t w, std::int32_t h);

void place_flyout_near_tray(QuickAccessWindow& window, ShellQueries& shell);
void bring_window_to_front(QuickAccessWindow& window, ShellQueries& shell);
void show_quick_access(QuickAccessWindow& window, const UiServices& services);
// Hides a shown window whose foreground window belongs to another process.
void auto_hide_tick(const WeakHandle<QuickAccessWindow>& window, ShellQueries& shell);
// Places the window again after the current handler has returned.
void schedule_relayout(const WeakHandle<QuickAccessWindow>& window, const UiServices& services);

}  // namespace orvo::quick_access
