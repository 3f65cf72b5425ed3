#include "quick_access/placement.h"

#include <algorithm>

namespace orvo::quick_access {

Rect flyout_rect(const Rect& anchor, const MonitorArea& area, std::int32_t w, std::int32_t h) {
    const Rect& m = area.monitor;
    const Rect& work = area.work;
    const std::int32_t cx = anchor.left + (anchor.right - anchor.left) / 2;
    const std::int32_t cy = anchor.top + (anchor.bottom - anchor.top) / 2;
    enum class Edge { bottom, top, left, right } edge;
    if (work.bottom < m.bottom) {
        edge = Edge::bottom;
    } else if (work.top > m.top) {
        edge = Edge::top;
    } else if (work.left > m.left) {
        edge = Edge::left;
    } else if (work.right < m.right) {
        edge = Edge::right;
    } else {
        // An auto-hidden taskbar: the monitor edge nearest to the anchor.
        const std::int64_t top = cy - m.top, bottom = m.bottom - cy, left = cx - m.left, right = m.right - cx;
        std::int64_t best = top <= bottom ? top : bottom;
        edge = top <= bottom ? Edge::top : Edge::bottom;
        if (left < best) {
            best = left;
            edge = Edge::left;
        }
        if (right < best) edge = Edge::right;
    }
    std::int32_t x = 0, y = 0;
    switch (edge) {
        case Edge::bottom: x = cx - w / 2; y = work.bottom - h - kFlyoutMargin; break;
        case Edge::top: x = cx - w / 2; y = work.top + kFlyoutMargin; break;
        case Edge::left: x = work.left + kFlyoutMargin; y = cy - h / 2; break;
        case Edge::right: x = work.right - w - kFlyoutMargin; y = cy - h / 2; break;
    }
    // Into the work area; a window larger than it keeps its top-left corner
    // on screen.
    x = std::max(work.left, std::min(x, work.right - w));
    y = std::max(work.top, std::min(y, work.bottom - h));
    return Rect{x, y, x + w, y + h};
}

namespace {

void place_next_to(QuickAccessWindow& window, ShellQueries& shell, const std::optional<Rect>& anchor) {
    if (!anchor) return;
    window.set_flyout_anchor(anchor);
    const std::int32_t cx = anchor->left + (anchor->right - anchor->left) / 2;
    const std::int32_t cy = anchor->top + (anchor->bottom - anchor->top) / 2;
    const auto area = shell.monitor_near(cx, cy);
    if (!area) return;
    const auto [w, h] = window.host().physical_size();
    const Rect placed = flyout_rect(*anchor, *area, w, h);
    window.host().move_to(placed.left, placed.top);
}

}  // namespace

void place_flyout_near_tray(QuickAccessWindow& window, ShellQueries& shell) {
    auto anchor = shell.tray_icon_rect();
    if (!anchor) anchor = shell.cursor_anchor();
    place_next_to(window, shell, anchor);
}

void place_flyout_again(QuickAccessWindow& window, ShellQueries& shell) {
    // The cursor now lies on the window's own controls: without an icon
    // rectangle the window stays by the anchor it opened at, or a page
    // change would move it from under the click.
    auto anchor = shell.tray_icon_rect();
    if (!anchor) anchor = window.flyout_anchor();
    if (!anchor) anchor = shell.cursor_anchor();
    place_next_to(window, shell, anchor);
}

bool bring_window_to_front(QuickAccessWindow& window, ShellQueries& shell) {
    if (!window.host().has_native_window()) return false;
    shell.bring_to_front(window.host().native_handle());
    return true;
}

namespace {

// The raise that a show posts. The toolkit makes the native window as it
// shows the window, and it goes with the window: a raise that finds none
// looks again while the window is still shown, and is dropped otherwise.
void raise_once_native(const WeakHandle<QuickAccessWindow>& weak, UiTimers* timers, ShellQueries* shell,
                       int retries) {
    auto window = weak.upgrade();
    if (!window) return;
    if (bring_window_to_front(*window, *shell)) {
        window->set_raise_pending(false);
        window->host().request_redraw();
    } else if (retries > 0 && window->host().visible()) {
        timers->single_shot(kRaiseRetryInterval, [weak, timers, shell, retries] {
            raise_once_native(weak, timers, shell, retries - 1);
        });
    } else {
        window->set_raise_pending(false);
    }
}

}  // namespace

void show_quick_access(QuickAccessWindow& window, const UiServices& services) {
    std::string address = "--";
    if (services.find_lan_address) {
        auto found = services.find_lan_address();
        if (!found) {
            diagnostics::log_event(diagnostics::LogLevel::warn, diagnostics::module::ui, "lan-ip", std::nullopt,
                                   found.error());
        } else if (*found) {
            address = (*found)->to_string();
        }
    }
    window.set_lan_address(address);
    window.set_auto_hidden_at(std::nullopt);
    place_flyout_near_tray(window, *services.shell);
    window.host().render_snapshot();
    window.host().show();
    window.set_raise_pending(true);
    services.timers->single_shot(std::chrono::milliseconds(0),
                                 [weak = WeakHandle(window), timers = services.timers, shell = services.shell] {
                                     raise_once_native(weak, timers, shell, kRaiseRetries);
                                 });
}

void toggle_quick_access_from_tray(QuickAccessWindow& window, const UiServices& services) {
    const auto hidden_at = window.auto_hidden_at();
    window.set_auto_hidden_at(std::nullopt);
    if (window.host().visible()) {
        window.host().hide();
    } else if (hidden_at && services.timers->now() - *hidden_at <= kTrayClickHideGrace) {
        // Hidden by this click's own press: the click meant to hide it.
    } else {
        show_quick_access(window, services);
    }
}

void auto_hide_tick(const WeakHandle<QuickAccessWindow>& weak, ShellQueries& shell) {
    auto window = weak.upgrade();
    if (!window || !window->host().visible() || window->raise_pending()) return;
    const auto owner = shell.foreground_process_id();
    if (owner && *owner != shell.current_process_id()) window->host().hide();
}

AutoHideHost::AutoHideHost(QuickAccessWindow& window, UiTimers& timers, ShellQueries& shell)
    : window_(window), inner_(window.host()), timers_(timers), shell_(shell) {
    window.set_host(this);
    if (inner_.visible()) start();
}

AutoHideHost::~AutoHideHost() {
    if (state_->timer) timers_.stop(*state_->timer);
    if (auto window = window_.upgrade(); window && &window->host() == this) window->set_host(&inner_);
}

void AutoHideHost::show() {
    if (auto window = window_.upgrade()) window->set_auto_hidden_at(std::nullopt);
    inner_.show();
    start();
}

void AutoHideHost::hide() {
    inner_.hide();
    // A hide by the tick itself is left to the tick.
    if (state_->in_tick) return;
    if (auto window = window_.upgrade()) window->set_auto_hidden_at(std::nullopt);
    stop();
}

void AutoHideHost::start() {
    if (!state_->timer) state_->timer = timers_.start_repeating(kAutoHideInterval, [this] { tick(); });
}

void AutoHideHost::stop() {
    if (!state_->timer) return;
    timers_.stop(*state_->timer);
    state_->timer.reset();
}

bool AutoHideHost::wrapping() const {
    const auto window = window_.upgrade();
    return window && &window->host() == this;
}

void AutoHideHost::tick() {
    // Once the window is gone or has another host (its binding released),
    // the host this one wraps may be gone too: it is not touched again.
    const bool wrapping_now = wrapping();
    if (wrapping_now) {
        state_->in_tick = true;
        const bool was_visible = inner_.visible();
        if (was_visible) auto_hide_tick(window_, shell_);
        state_->in_tick = false;
        if (inner_.visible()) return;
        if (was_visible) {
            if (auto window = window_.upgrade()) window->set_auto_hidden_at(timers_.now());
        }
    }
    // Hidden by this tick or past this host, or no longer the window's
    // host. The toolkit's timer is not stopped from inside its own tick:
    // once the tick has returned, unless the window was shown again
    // meanwhile.
    const UiTimers::TimerId timer = *state_->timer;
    timers_.single_shot(std::chrono::milliseconds(0), [this, weak = std::weak_ptr<State>(state_), timer] {
        const auto state = weak.lock();
        if (state && state->timer == timer && !(wrapping() && inner_.visible())) stop();
    });
}

void schedule_relayout(const WeakHandle<QuickAccessWindow>& weak, const UiServices& services) {
    services.timers->single_shot(std::chrono::milliseconds(0), [weak, shell = services.shell] {
        if (auto window = weak.upgrade()) {
            place_flyout_again(*window, *shell);
            window->host().request_redraw();
        }
    });
}

}  // namespace orvo::quick_access
