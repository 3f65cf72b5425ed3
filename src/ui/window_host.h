// What the controller asks of the native window: visibility, its size and
// position in physical pixels, a redraw, an off-screen snapshot and the
// native handle. Does nothing once the window is gone.
#pragma once

#include <QPointer>
#include <cstdint>
#include <utility>

class QQuickWindow;

namespace orvo::ui {

class QuickWindowHost {
public:
    explicit QuickWindowHost(QQuickWindow* window) : window_(window) {}

    bool visible();
    void show();
    void hide();
    // The window's size in physical pixels.
    std::pair<std::int32_t, std::int32_t> physical_size();
    // Moves the top-left corner to a physical screen position.
    void move_to(std::int32_t x, std::int32_t y);
    void request_redraw();
    // Renders the window off screen once and throws the image away.
    void render_snapshot();
    // The Win32 window handle on Windows; 0 elsewhere.
    std::uintptr_t native_handle();

private:
    QPointer<QQuickWindow> window_;
};

}  // namespace orvo::ui
