// The event loop's services for the controller: closures posted from any
// thread into the UI thread's loop, and the loop's timers, as the
// controller's toolkit seams ask for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "quick_access/ui_loop.h"

class QObject;
class QTimer;

namespace orvo::ui {

using Closure = quick_access::Closure;

// The UI thread's event loop (the application's). Make it and run it on the
// UI thread; share it with the threads that post. Posts are accepted from
// creation until the loop ends; a closure still queued then is dropped.
class QtEventLoop final : public quick_access::UiEventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    // Any thread.
    bool live() const override;
    // Any thread; false when the closure was dropped (the loop has ended).
    // Closures run on the UI thread in the order they were posted.
    bool post(Closure closure) override;
    // Any thread. Asks the loop to end; asked before run(), the loop ends as
    // soon as it starts. Closures still queued behind it never run.
    void quit() override;

    // UI thread. Runs until quit(); hiding or closing windows does not end
    // it. Returns the loop's exit code; a second run returns at once.
    int run();

private:
    struct State;
    // Shared with the queued closures, which may outlive this object.
    std::shared_ptr<State> state_;
    QObject* receiver_ = nullptr;
};

// The toolkit's timers; every body runs on the UI thread.
class QtTimers final : public quick_access::UiTimers {
public:
    QtTimers();
    ~QtTimers() override;
    QtTimers(const QtTimers&) = delete;
    QtTimers& operator=(const QtTimers&) = delete;

    // Runs the body once after the delay; zero runs it on a later turn of
    // the event loop, after the current handler has returned.
    void single_shot(std::chrono::milliseconds delay, Closure body) override;
    TimerId start_repeating(std::chrono::milliseconds interval, Closure body) override;
    void stop(TimerId timer) override;
    std::chrono::milliseconds now() const override;
    bool running(TimerId timer) const { return repeating_.count(timer) != 0; }

private:
    std::unique_ptr<QObject> context_;  // single shots die with it
    TimerId next_id_ = 1;
    std::map<TimerId, std::unique_ptr<QTimer>> repeating_;
};

}  // namespace orvo::ui
