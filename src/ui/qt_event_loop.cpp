/*
 * Queues closures from any thread as calls on a receiver object of the UI thread, and keeps timers
 * for it. Each queued call holds the shared State, not the loop, so it can still check `live` once
 * the loop object is gone. A quit that runs, the end of run() or the destructor clears the flag;
 * nothing sets it again.
 */
#include "ui/qt_event_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <mutex>

namespace orvo::ui {

struct QtEventLoop::State {
    mutable std::mutex mutex;
    bool live = true;
    bool is_live() const {
        std::lock_guard lock(mutex);
        return live;
    }
    void close() {
        std::lock_guard lock(mutex);
        live = false;
    }
};

QtEventLoop::QtEventLoop() : state_(std::make_shared<State>()), receiver_(new QObject()) {}

QtEventLoop::~QtEventLoop() {
    state_->close();
    // The receiver belongs to the UI thread; the last owner of the loop may
    // be another thread (the shutdown listener).
    if (receiver_->thread() == QThread::currentThread()) {
        delete receiver_;
    } else {
        receiver_->deleteLater();
    }
}

bool QtEventLoop::live() const { return state_->is_live(); }

bool QtEventLoop::post(Closure closure) {
    // Held over both the check and the queueing, so no close can fall between them. The queued
    // call locks the same mutex, but later, from the loop, not inside this call.
    std::lock_guard lock(state_->mutex);
    if (!state_->live) return false;
    QMetaObject::invokeMethod(
        receiver_,
        [state = state_, closure = std::move(closure)] {
            // is_live() lets the mutex go before the closure runs, so the closure may itself call
            // post() or quit() without a deadlock.
            if (state->is_live()) closure();
        },
        Qt::QueuedConnection);
    return true;
}

void QtEventLoop::quit() {
    post([state = state_] {
        state->close();
        QCoreApplication::exit(0);
    });
}

int QtEventLoop::run() {
    if (!live()) return 0;
    const int code = QCoreApplication::exec();
    state_->close();
    return code;
}

QtTimers::QtTimers() : context_(std::make_unique<QObject>()) {}
QtTimers::~QtTimers() = default;

void QtTimers::single_shot(std::chrono::milliseconds delay, Closure body) {
    QTimer::singleShot(delay, Qt::PreciseTimer, context_.get(), std::move(body));
}

QtTimers::TimerId QtTimers::start_repeating(std::chrono::milliseconds interval, Closure body) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(body));
    timer->start();
    const TimerId id = next_id_++;
    repeating_.emplace(id, std::move(timer));
    return id;
}

void QtTimers::stop(TimerId timer) { repeating_.erase(timer); }

std::chrono::milliseconds QtTimers::now() const {
    // The steady clock never goes back, but its start is arbitrary: only differences between two
    // readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace orvo::ui
