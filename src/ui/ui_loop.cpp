#include "ui/ui_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

namespace orvo::ui {

namespace detail {
struct PostState {
    mutable std::mutex mutex;
    QObject* receiver = nullptr;  // null once the loop has ended or is gone
    bool accepting() const {
        std::lock_guard lock(mutex);
        return receiver != nullptr;
    }
    void close() {
        std::lock_guard lock(mutex);
        receiver = nullptr;
    }
};
}  // namespace detail

bool UiPoster::post(std::function<void()> closure) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return false;
    QMetaObject::invokeMethod(
        state_->receiver,
        [state = state_, closure = std::move(closure)] {
            if (state->accepting()) closure();
        },
        Qt::QueuedConnection);
    return true;
}

bool UiPoster::accepting() const { return state_ && state_->accepting(); }

UiEventLoop::UiEventLoop() : state_(std::make_shared<detail::PostState>()), receiver_(std::make_unique<QObject>()) {
    state_->receiver = receiver_.get();
}

UiEventLoop::~UiEventLoop() { state_->close(); }

int UiEventLoop::run() {
    if (!state_->accepting()) return 0;  // ran once already
    const int code = QCoreApplication::exec();
    state_->close();
    return code;
}

void UiEventLoop::quit() const {
    // Queued, so a quit asked before the loop runs ends it once it starts.
    // From then on nothing runs: closures still queued behind it are dropped.
    UiPoster(state_).post([state = state_] {
        state->close();
        QCoreApplication::exit(0);
    });
}

void ui_single_shot(std::chrono::milliseconds delay, std::function<void()> body) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(body));
}

UiRepeatingTimer::UiRepeatingTimer(std::chrono::milliseconds interval, std::function<void()> body)
    : timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(interval);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), std::move(body));
    timer_->start();
}

UiRepeatingTimer::~UiRepeatingTimer() = default;

void UiRepeatingTimer::stop() { timer_->stop(); }
bool UiRepeatingTimer::active() const { return timer_->isActive(); }

}  // namespace orvo::ui
