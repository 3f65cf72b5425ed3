// What the controller asks of the native window: visibility, its size and
// position in physical pixels, a redraw, an off-screen snapshot and the
// native handle. Does nothing once the window is gone.
#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <cstdint>
#include <utility>

#include "quick_access/window_view.h"

class QPoint;
class QRect;

namespace orvo::ui {

// Qt keeps each screen's origin in physical pixels and scales the rest of
// the screen by its pixel ratio; these convert through the screen the
// position lies on (the primary one when none has it).
QPoint logical_from_physical(std::int32_t x, std::int32_t y);
QRect physical_from_logical(const QRect& logical);

class QuickWindowHost final : public quick_access::WindowHost {
public:
    explicit QuickWindowHost(QQuickWindow* window) : window_(window) {}

    bool visible() override;
    void show() override;
    void hide() override;
    // The window's size in physical pixels.
    std::pair<std::int32_t, std::int32_t> physical_size() override;
    // Moves the top-left corner to a physical screen position.
    void move_to(std::int32_t x, std::int32_t y) override;
    void request_redraw() override;
    // Renders the window off screen once and throws the image away.
    void render_snapshot() override;
    // Qt's platform window, looked at without making it.
    bool has_native_window() override;
    // The Win32 window handle on Windows while the platform window exists;
    // 0 elsewhere.
    std::uintptr_t native_handle() override;

private:
    QPointer<QQuickWindow> window_;
};

}  // namespace orvo::ui
