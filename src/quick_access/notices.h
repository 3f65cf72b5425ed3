// Notices: a one-line error text in `notice_text` for 12 seconds, where a
// later notice replaces an earlier one and only the latest one's timer
// clears it; and the idle status texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "quick_access/ui_loop.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access {

inline constexpr std::chrono::milliseconds kNoticeLifetime{12'000};

// Shows the text and starts its 12-second expiry.
void show_notice(QuickAccessWindow& window, const NoticeGeneration& generation, UiTimers& timers,
                 std::string text);

// Clears the notice if no later notice came (the generation still holds
// `shown`) and the window still exists on this thread.
void expire_notice(const NoticeGeneration& generation, std::uint64_t shown,
                   const WeakHandle<QuickAccessWindow>& window);
// Writes the idle status texts, worked out from the groups and displays as
// they are when it runs.
using IdleStatusWriter = std::function<void(QuickAccessWindow&)>;

// The same, then the idle status texts unless a mapping is active or busy.
void expire_notice_and_reset_status(const NoticeGeneration& generation, std::uint64_t shown,
                                    const WeakHandle<QuickAccessWindow>& window, const IdleStatusWriter& idle);

// Starts the 12-second timer of a notice shown with generation `shown`;
// with `idle`, its end writes the idle status texts.
void start_notice_expiry(QuickAccessWindow& window, const NoticeGeneration& generation,
                         UiTimers& timers, std::uint64_t shown, IdleStatusWriter idle = {});

}  // namespace orvo::quick_access
