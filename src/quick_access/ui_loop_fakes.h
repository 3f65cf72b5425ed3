// Test stand-ins for the toolkit: timers advanced by hand, a post queue the
// test drains, and a native window that only records what it was asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "quick_access/ui_loop.h"
#include "quick_access/window_view.h"

namespace orvo::quick_access::testing {

// Nothing here runs by itself: a timer is stored with the fake time at which it falls due, and its
// body runs inside advance, on the calling thread.
class FakeTimers final : public UiTimers {
public:
    void single_shot(std::chrono::milliseconds delay, Closure body) override {
        // An interval of zero marks a single shot; advance erases such a timer instead of moving
        // it on.
        timers_.emplace(next_id_++, Timer{now_ + delay, std::chrono::milliseconds(0), std::move(body)});
    }
    TimerId start_repeating(std::chrono::milliseconds interval, Closure body) override {
        const TimerId id = next_id_++;
        timers_.emplace(id, Timer{now_ + interval, interval, std::move(body)});
        return id;
    }
    void stop(TimerId timer) override { timers_.erase(timer); }
    std::chrono::milliseconds now() const override { return now_; }

    // Moves time on and runs every timer that falls due, in time order
    // (zero-delay timers included, even for advance(0)).
    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        for (;;) {
            // Timers due at the same moment run in the order they were made, since ids only grow.
            // The search starts afresh each round because a body may have added or stopped timers.
            auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
                return a.second.due != b.second.due ? a.second.due < b.second.due : a.first < b.first;
            });
            // A timer due exactly at the end still runs: with a 150 ms repeating timer started
            // now, advance(450ms) runs it at 150, 300 and 450.
            if (due == timers_.end() || due->second.due > until) break;
            now_ = std::max(now_, due->second.due);
            // A copy, because the stored closure may be destroyed while it runs: a single shot is
            // erased just below, and a repeating body may stop its own timer.
            Closure body = due->second.body;
            if (due->second.interval.count() > 0) {
                // Moved on before the body runs, so a stop from within the body holds. Counting
                // from the due time, not from the clock, keeps the ticks evenly spaced.
                due->second.due += due->second.interval;
            } else {
                timers_.erase(due);
            }
            body();
        }
        now_ = until;
    }
    // Runs the zero-delay timers queued so far (and those they queue).
    void run_zero_delay() { advance(std::chrono::milliseconds(0)); }
    // Counts single shots still waiting as well as repeating timers, so run the zero-delay ones
    // first when only a tick is to be counted.
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        Closure body;
    };
    std::chrono::milliseconds now_{0};
    TimerId next_id_ = 1;
    std::map<TimerId, Timer> timers_;
};

// The mutex lets another thread, such as the shutdown listener's, post or ask to quit while the
// test's thread drains.
class FakeEventLoop final : public UiEventLoop {
public:
    bool live() const override {
        std::lock_guard lock(mutex_);
        return live_;
    }
    bool post(Closure closure) override {
        std::lock_guard lock(mutex_);
        if (!live_) return false;
        queue_.push_back(std::move(closure));
        return true;
    }
    void quit() override {
        std::lock_guard lock(mutex_);
        // Only counted: the test reads the number, and the queue and live_ stay as they are.
        ++quit_requests_;
    }
    void set_live(bool live) {
        std::lock_guard lock(mutex_);
        // Closures already queued stay queued; going not live only refuses new ones.
        live_ = live;
    }
    // Runs the queued closures on the calling thread; returns how many ran.
    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            Closure next;
            {
                // The lock covers taking one closure and is let go before it runs, so a closure
                // may itself post or quit without a deadlock. What it posts runs in this same
                // drain.
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return ran;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
            ++ran;
        }
    }
    int quit_requests() const {
        std::lock_guard lock(mutex_);
        return quit_requests_;
    }

private:
    mutable std::mutex mutex_;
    bool live_ = true;
    std::deque<Closure> queue_;
    int quit_requests_ = 0;
};

class FakeWindowHost final : public WindowHost {
public:
    bool visible() override { return visible_; }
    // Counts every call, even when the window is already visible, so a test can tell a needless
    // show from none.
    void show() override { visible_ = true; ++shows; }
    void hide() override { visible_ = false; ++hides; }
    std::pair<std::int32_t, std::int32_t> physical_size() override { return size; }
    void move_to(std::int32_t x, std::int32_t y) override { position = {x, y}; ++moves; }
    void request_redraw() override { ++redraws; }
    void render_snapshot() override { ++snapshots; }
    bool has_native_window() override { return native_window; }
    std::uintptr_t native_handle() override { return native_window ? handle : 0; }

    std::pair<std::int32_t, std::int32_t> size{384, 544};
    // Empty until the first move_to, so a window that was never placed differs from one placed at
    // 0, 0.
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    bool native_window = true;
    std::uintptr_t handle = 0x1234;
    int shows = 0, hides = 0, moves = 0, redraws = 0, snapshots = 0;

private:
    bool visible_ = false;
};

}  // namespace orvo::quick_access::testing
