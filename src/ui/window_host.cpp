/*
 * Forwards window requests to a QQuickWindow held through a weak pointer, and converts between
 * physical and logical pixels around them. Each method tests that pointer first, so once the
 * window is destroyed queries answer false or zero and commands do nothing. Sizes scale by the
 * window's own pixel ratio; positions scale by the ratio of the screen they fall on, measured from
 * that screen's unscaled origin.
 */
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

namespace {

// The screen whose physical area holds the point, else the primary one.
QScreen* screen_at_physical(const QPoint& physical) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal dpr = screen->devicePixelRatio();
        // Only the size is scaled, since the origin is already physical: a 1280x720 screen at
        // (1920, 0) with ratio 1.5 covers physical x 1920 to 3839 and y 0 to 1079.
        const QRect native(logical.topLeft(), QSize(static_cast<int>(std::lround(logical.width() * dpr)),
                                                    static_cast<int>(std::lround(logical.height() * dpr))));
        if (native.contains(physical)) return screen;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

QPoint logical_from_physical(std::int32_t x, std::int32_t y) {
    const QPoint physical(x, y);
    QScreen* screen = screen_at_physical(physical);
    if (!screen) return physical;
    const QPoint origin = screen->geometry().topLeft();
    const qreal dpr = screen->devicePixelRatio();
    // Floor maps each physical pixel to the logical one covering it, also left of or above the
    // origin: with origin 1920 and ratio 1.5, x = 2221 gives 1920 + floor(200.67) = 2120.
    return origin + QPoint(static_cast<int>(std::floor((x - origin.x()) / dpr)),
                           static_cast<int>(std::floor((y - origin.y()) / dpr)));
}

QRect physical_from_logical(const QRect& logical) {
    // The centre alone picks the screen, so a rectangle spanning two screens is scaled wholly by
    // one ratio.
    QScreen* screen = QGuiApplication::screenAt(logical.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return logical;
    const QPoint origin = screen->geometry().topLeft();
    const qreal dpr = screen->devicePixelRatio();
    const auto scale = [&](int v, int o) { return o + static_cast<int>(std::lround((v - o) * dpr)); };
    // The size is scaled by itself because QRect's right() is left + width - 1, so scaling that
    // edge would give a wrong width.
    return QRect(QPoint(scale(logical.left(), origin.x()), scale(logical.top(), origin.y())),
                 QSize(static_cast<int>(std::lround(logical.width() * dpr)),
                       static_cast<int>(std::lround(logical.height() * dpr))));
}

void QuickWindowHost::move_to(std::int32_t x, std::int32_t y) {
    if (window_) window_->setPosition(logical_from_physical(x, y));
}

void QuickWindowHost::request_redraw() {
    if (window_) window_->update();
}

void QuickWindowHost::render_snapshot() {
    if (window_) (void)window_->grabWindow();
}

bool QuickWindowHost::has_native_window() { return window_ && window_->handle() != nullptr; }

std::uintptr_t QuickWindowHost::native_handle() {
#if defined(_WIN32)
    // winId() makes a platform window that does not exist, also for a
    // window on its way out.
    if (has_native_window()) return static_cast<std::uintptr_t>(window_->winId());
#endif
    return 0;
}

}  // namespace orvo::ui
