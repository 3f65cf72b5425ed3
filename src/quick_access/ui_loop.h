// What the controller needs of the UI toolkit beyond the windows: weak
// window handles bound to the UI thread, single-shot and repeating timers,
// and the cross-thread post into the event loop. The toolkit's binding and
// the tests (ui_loop_fakes.h) implement them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace orvo::quick_access {

// A weak handle of a view that upgrades only on the thread that created it
// and only while the view exists; it keeps nothing alive.
template <class View>
class WeakHandle {
public:
    WeakHandle() = default;
    explicit WeakHandle(const std::shared_ptr<View>& view)
        : view_(view), thread_(view ? view->ui_thread() : std::thread::id{}) {}
    // From a view made by std::make_shared (empty otherwise).
    explicit WeakHandle(View& view)
        requires std::is_base_of_v<std::enable_shared_from_this<View>, View>
        : view_(view.weak_from_this()), thread_(view.ui_thread()) {}

    std::shared_ptr<View> upgrade() const {
        if (std::this_thread::get_id() != thread_) return nullptr;
        return view_.lock();
    }

private:
    std::weak_ptr<View> view_;
    std::thread::id thread_;
};

template <class View>
WeakHandle(const std::shared_ptr<View>&) -> WeakHandle<View>;

using Closure = std::function<void()>;

// The toolkit's timers; every body runs on the UI thread.
class UiTimers {
public:
    using TimerId = std::uint64_t;
    virtual ~UiTimers() = default;
    // Runs the body once after the delay; zero runs it on a later turn of
    // the event loop, after the current handler has returned.
    virtual void single_shot(std::chrono::milliseconds delay, Closure body) = 0;
    virtual TimerId start_repeating(std::chrono::milliseconds interval, Closure body) = 0;
    virtual void stop(TimerId timer) = 0;
    // The time the delays are counted in: monotonic, from an arbitrary start.
    virtual std::chrono::milliseconds now() const = 0;
};

// The cross-thread channel into the UI event loop. While the loop is not
// live (not created yet, or ended) a posted closure is destroyed without
// running. Closures run on the UI thread in the order they were posted.
class UiEventLoop {
public:
    virtual ~UiEventLoop() = default;
    virtual bool live() const = 0;
    // May be called from any thread; false when the closure was dropped.
    virtual bool post(Closure closure) = 0;
    // Asks the loop to end; UI thread or posted.
    virtual void quit() = 0;
};

// The shared counter that lets only the latest notice's expiry clear it.
using NoticeGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;
inline NoticeGeneration new_notice_generation() {
    return std::make_shared<std::atomic<std::uint64_t>>(0);
}

}  // namespace orvo::quick_access
