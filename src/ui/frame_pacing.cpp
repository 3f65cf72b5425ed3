#include "ui/frame_pacing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace orvo::ui {

std::chrono::microseconds refresh_interval(const QWindow& window) {
    const QScreen* screen = window.screen();
    const qreal hz = screen ? screen->refreshRate() : 0;
    // A screen that reports nothing sensible paces as a common monitor.
    const qreal rate = hz >= 1 && hz <= 1000 ? hz : 60;
    return std::chrono::microseconds(static_cast<long long>(std::llround(1e6 / rate)));
}

namespace {

class FramePacer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        Pace& pace = paced(window);
        if (pace.held) return true;  // the held frame draws what this one would
        const qint64 interval_us = refresh_interval(*window).count();
        const qint64 since_us = pace.last.isValid() ? pace.last.nsecsElapsed() / 1000 : interval_us;
        if (since_us >= interval_us) {
            pace.last.start();
            return false;
        }
        pace.held = true;
        const int wait_ms = static_cast<int>((interval_us - since_us + 999) / 1000);
        QTimer::singleShot(wait_ms, Qt::PreciseTimer, window, [this, window] {
            Pace& held = paced(window);
            held.held = false;
            held.last.invalidate();  // the interval has passed: this one goes
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window, &request);
        });
        return true;
    }

private:
    struct Pace {
        QElapsedTimer last;  // since the last frame let through
        bool held = false;   // a frame waits for the interval to pass
    };

    Pace& paced(QWindow* window) {
        auto found = paces_.find(window);
        if (found != paces_.end()) return *found;
        QObject::connect(window, &QObject::destroyed, this, [this, window] { paces_.remove(window); });
        return *paces_.insert(window, Pace{});
    }

    QHash<QWindow*, Pace> paces_;
};

}  // namespace

void install_frame_pacing() {
    // Once per application object; it owns the pacer.
    static QPointer<FramePacer> installed;
    if (!qApp || installed) return;
    installed = new FramePacer(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace orvo::ui
