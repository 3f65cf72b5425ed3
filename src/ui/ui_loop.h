// The event loop's services for the controller: closures posted from any
// thread, weak handles that upgrade only on the UI thread, and timers.
#pragma once

#include <QPointer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QTimer;

namespace orvo::ui {

namespace detail {
struct PostState;
}

// Hands closures to the UI thread. Copies may live on any thread and
// outlive the loop: once the loop has ended nothing more is accepted, and a
// closure still queued then is dropped unrun.
class UiPoster {
public:
    UiPoster() = default;
    // False when the closure was not accepted (the loop has ended).
    bool post(std::function<void()> closure) const;
    bool accepting() const;

private:
    friend class UiEventLoop;
    explicit UiPoster(std::shared_ptr<detail::PostState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::PostState> state_;
};

// The UI thread's event loop (the application's). Create and run it on the
// UI thread; posts are accepted from creation until the loop has ended.
class UiEventLoop {
public:
    UiEventLoop();
    ~UiEventLoop();
    UiEventLoop(const UiEventLoop&) = delete;
    UiEventLoop& operator=(const UiEventLoop&) = delete;

    UiPoster poster() const { return UiPoster(state_); }
    // Runs until quit() is called; hiding or closing windows does not end
    // it. Returns the loop's exit code.
    int run();
    // Asks the loop to end, from any thread; asked before run(), the loop
    // ends as soon as it starts. Closures still queued then never run.
    void quit() const;

private:
    std::shared_ptr<detail::PostState> state_;
    std::unique_ptr<QObject> receiver_;
};

// A weak handle: upgrades on the thread that made it, while the object lives.
template <class T>
class UiWeak {
public:
    UiWeak() = default;
    explicit UiWeak(const std::shared_ptr<T>& object) : object_(object), thread_(QThread::currentThread()) {}
    std::shared_ptr<T> upgrade() const {
        if (QThread::currentThread() != thread_) return nullptr;
        return object_.lock();
    }

private:
    std::weak_ptr<T> object_;
    QThread* thread_ = nullptr;
};

// Runs `body` once on a later turn of the event loop, after `delay` (zero:
// after the current handler has returned).
void ui_single_shot(std::chrono::milliseconds delay, std::function<void()> body);

// Runs `body` every `interval` until stopped or destroyed.
class UiRepeatingTimer {
public:
    UiRepeatingTimer(std::chrono::milliseconds interval, std::function<void()> body);
    ~UiRepeatingTimer();
    UiRepeatingTimer(const UiRepeatingTimer&) = delete;
    UiRepeatingTimer& operator=(const UiRepeatingTimer&) = delete;
    void stop();
    bool active() const;

private:
    std::unique_ptr<QTimer> timer_;
};

}  // namespace orvo::ui
