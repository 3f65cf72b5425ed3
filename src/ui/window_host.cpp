#include "ui/window_host.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>

namespace orvo::ui {

bool QuickWindowHost::visible() { return window_ && window_->isVisible(); }

void QuickWindowHost::show() {
    if (window_) window_->show();
}

void QuickWindowHost::hide() {
    if (window_) window_->hide();
}

std::pair<std::int32_t, std::int32_t> QuickWindowHost::physical_size() {
    if (!window_) return {0, 0};
    const qreal dpr = window_->devicePixelRatio();
    return {static_cast<std::int32_t>(std::lround(window_->width() * dpr)),
            static_cast<std::int32_t>(std::lround(window_->height() * dpr))};
}

void QuickWindowHost::move_to(std::int32_t x, std::int32_t y) {
    if (!window_) return;
    // Qt keeps each screen's origin in physical pixels and scales the rest
    // of the screen by its pixel ratio: find the screen the point is on.
    const QPoint physical(x, y);
    QScreen* target = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal dpr = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), QSize(static_cast<int>(std::lround(logical.width() * dpr)),
                                                    static_cast<int>(std::lround(logical.height() * dpr))));
        if (native.contains(physical)) {
            target = screen;
            break;
        }
    }
    if (!target) {
        window_->setPosition(physical);
        return;
    }
    const QPoint origin = target->geometry().topLeft();
    const qreal dpr = target->devicePixelRatio();
    window_->setPosition(origin + QPoint(static_cast<int>(std::floor((x - origin.x()) / dpr)),
                                         static_cast<int>(std::floor((y - origin.y()) / dpr))));
}

void QuickWindowHost::request_redraw() {
    if (window_) window_->update();
}

void QuickWindowHost::render_snapshot() {
    if (window_) (void)window_->grabWindow();
}

std::uintptr_t QuickWindowHost::native_handle() {
#if defined(_WIN32)
    if (window_) return static_cast<std::uintptr_t>(window_->winId());
#endif
    return 0;
}

}  // namespace orvo::ui
