// Frames at most at the display's rate. The software renderer has no vsync:
// a window asks for its next frame when the last one is out, and the
// platform delivers the request 5 ms later, so anything that animates
// continuously (the busy indicator) draws up to 200 frames a second. The
// pacing holds a window's frame back until one refresh interval has passed
// since its last one; a frame after a quiet spell goes at once, so a click
// is drawn no later than before.
#pragma once

#include <chrono>

class QWindow;

namespace orvo::ui {

// Paces every window of the application; the application object must exist.
void install_frame_pacing();

// One refresh interval of the screen the window is on (60 Hz without one).
std::chrono::microseconds refresh_interval(const QWindow& window);

}  // namespace orvo::ui
