// Simulated virtual monitors as frame sources: each output has a desktop
// rectangle, a desktop image that tests (or an animation) change, and the
// duplication side that hands out frames with their dirty rectangles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/geometry.h"

namespace orvo::sim::frames {

// B8G8R8A8 pixels, tightly packed.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

inline std::uint32_t bgra(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return std::uint32_t{b} | std::uint32_t{g} << 8 | std::uint32_t{r} << 16 | std::uint32_t{a} << 24;
}

// One acquired frame: the frame's pixels stay valid until the next acquire
// of the same duplication.
struct AcquiredFrame {
    const Pixels* pixels = nullptr;
    std::vector<Rect> dirty;  // in frame coordinates
    std::uint32_t metadata_size = 0;
};

class SimOutput;

// One duplication of an output, as DuplicateOutput makes it: its own copy of
// the frame and its own record of what changed since its last acquire, so
// two renderers on one output neither share pixels nor use up each other's
// dirty rectangles. Its first frame is the whole desktop. One thread
// acquires at a time.
class SimDuplication {
public:
    ~SimDuplication();
    SimDuplication(const SimDuplication&) = delete;
    SimDuplication& operator=(const SimDuplication&) = delete;

    // Waits up to timeout for a frame; false on timeout.
    bool acquire(std::chrono::milliseconds timeout, AcquiredFrame& out);

private:
    friend class SimOutput;
    explicit SimDuplication(std::shared_ptr<SimOutput> output);

    std::shared_ptr<SimOutput> output_;
    // Written by the output under its lock.
    std::vector<Rect> pending_;  // changed since the last acquire
    bool frame_pending_ = true;
    bool whole_pending_ = true;
    std::chrono::steady_clock::time_point first_frame_at_{};
    bool first_ = true;
    // Only the acquiring thread touches the frame.
    Pixels frame_;
};

// Its duplication calls fail through the machine's fault plan
// (sim::core().faults()): "DuplicateOutput", "AcquireNextFrame",
// "GetFrameDirtyRects", "GetFrameMoveRects", "Present" (checked by the
// simulated device).
class SimOutput : public std::enable_shared_from_this<SimOutput> {
public:
    SimOutput(Rect desktop, std::uint32_t width, std::uint32_t height);

    Rect desktop() const { return desktop_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // Changes the desktop image; each change is a frame for the next acquire.
    void fill(const Rect& frame_rect, std::uint32_t colour);
    void set_image(const Pixels& pixels);  // same size as the output
    void pointer_update();                 // a frame that changes no pixel
    // Frames on their own at `hz` (0 stops): a block moves across the desktop.
    void animate(std::uint32_t hz);
    // Duplications made from then on hold their first frame back this long:
    // a slow start of the duplication.
    void delay_first_frames(std::chrono::milliseconds delay);
    // The current desktop image (a copy).
    Pixels image() const;
    // Frames handed out, over all duplications.
    std::uint64_t acquired_frames() const;

    // A new duplication of this output (the output must be owned by a
    // shared_ptr).
    std::unique_ptr<SimDuplication> duplicate();

private:
    friend class SimDuplication;
    void mark_locked(const Rect& r);
    void mark_whole_locked();
    void animate_locked();
    bool acquire(SimDuplication& duplication, std::chrono::milliseconds timeout, AcquiredFrame& out);

    const Rect desktop_;
    const std::uint32_t width_;
    const std::uint32_t height_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Pixels image_;
    std::vector<SimDuplication*> duplications_;
    std::uint32_t hz_ = 0;
    std::chrono::steady_clock::time_point next_tick_{};
    std::uint32_t tick_ = 0;
    std::uint64_t acquired_ = 0;
    std::chrono::milliseconds first_frame_delay_{0};
};

// The outputs of the simulated machine, found by desktop rectangle.
class SimOutputs {
public:
    std::shared_ptr<SimOutput> add(Rect desktop);  // the rectangle's size
    void remove(const Rect& desktop);
    std::shared_ptr<SimOutput> find(const Rect& desktop);
    std::vector<std::shared_ptr<SimOutput>> all() const;
    void clear();
    // When on, looking up a rectangle that no output has adds an animated
    // (60 Hz) output for it: virtual monitors of the simulated driver then
    // need no registration of their own.
    void set_auto_add(bool on);
    // Duplications of the outputs that find() adds from then on hold their
    // first frame back this long (0: none).
    void set_first_frame_delay(std::chrono::milliseconds delay);
    // Each present of a mirror window from then on blocks this long, as a
    // stalled GPU does: the renderer cannot see a stop meanwhile (0: none).
    void set_present_delay(std::chrono::milliseconds delay);
    std::chrono::milliseconds present_delay() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimOutput>> outputs_;
    bool auto_add_ = false;
    std::chrono::milliseconds first_frame_delay_{0};
    std::chrono::milliseconds present_delay_{0};
};

SimOutputs& outputs();

}  // namespace orvo::sim::frames
