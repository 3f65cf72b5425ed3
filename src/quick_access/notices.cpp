#include "quick_access/notices.h"

namespace orvo::quick_access {

void start_notice_expiry(QuickAccessWindow& window, const NoticeGeneration& generation,
                         UiTimers& timers, std::uint64_t shown, IdleStatusWriter idle) {
    // The text written last is this notice's: a later write by anyone, one
    // that takes no generation of its own included, ends its claim.
    const std::uint64_t written = window.session().notice_writes;
    timers.single_shot(kNoticeLifetime, [generation, shown, written, weak = WeakHandle(window), idle = std::move(idle)] {
        auto window = weak.upgrade();
        if (!window || window->session().notice_writes != written) return;
        if (idle) {
            expire_notice_and_reset_status(generation, shown, weak, idle);
        } else {
            expire_notice(generation, shown, weak);
        }
    });
}

void show_notice(QuickAccessWindow& window, const NoticeGeneration& generation, UiTimers& timers,
                 std::string text) {
    const std::uint64_t shown = generation->fetch_add(1) + 1;
    write_notice(window, std::move(text));
    start_notice_expiry(window, generation, timers, shown);
}

namespace {

// The window when the notice of `shown` is still the latest, after clearing it.
std::shared_ptr<QuickAccessWindow> clear_if_latest(const NoticeGeneration& generation, std::uint64_t shown,
                                                   const WeakHandle<QuickAccessWindow>& weak) {
    if (generation->load() != shown) return nullptr;
    auto window = weak.upgrade();
    if (window) write_notice(*window, "");
    return window;
}

}  // namespace

void expire_notice(const NoticeGeneration& generation, std::uint64_t shown,
                   const WeakHandle<QuickAccessWindow>& window) {
    clear_if_latest(generation, shown, window);
}

void expire_notice_and_reset_status(const NoticeGeneration& generation, std::uint64_t shown,
                                    const WeakHandle<QuickAccessWindow>& weak, const IdleStatusWriter& idle) {
    auto window = clear_if_latest(generation, shown, weak);
    if (window && !window->session().mapping_active && !window->session().mapping_busy) idle(*window);
}

}  // namespace orvo::quick_access
