/*
 * Simulates screen outputs whose changing image is read through duplications, each with its own
 * copy of the frame. SimOutputs finds or creates an output by its desktop rectangle. Drawing into
 * a SimOutput marks the changed rectangles on each registered duplication and wakes waiting
 * readers; acquire then copies just those areas into the reader's frame and clears its marks.
 * Animation has no thread of its own: an acquire that finds a tick due draws the next step, for
 * the other duplications as well. An output's image and its duplications' pending state share that
 * output's mutex.
 */
#include "sim/frames/sim_frames.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace orvo::sim::frames {
namespace {

constexpr std::size_t kMaxPendingRects = 64;  // beyond that the whole frame is dirty

// The rectangle must already lie inside the image, because nothing is checked here; fill clips
// first.
void fill_pixels(Pixels& p, const Rect& r, std::uint32_t colour) {
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(p.bgra.data() + std::size_t(y) * p.width * 4);
        std::fill(row + r.left, row + r.right, colour);
    }
}

Rect clip(const Rect& r, std::uint32_t w, std::uint32_t h) {
    Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min<std::int32_t>(r.right, std::int32_t(w)),
           std::min<std::int32_t>(r.bottom, std::int32_t(h))};
    // A rectangle wholly outside becomes empty instead of inverted: left 150 and right 200 in a
    // width of 100 clip to 150 and 100, and right is then raised to 150, so no pixel is written.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

}  // namespace

SimOutput::SimOutput(Rect desktop, std::uint32_t width, std::uint32_t height)
    : desktop_(desktop), width_(width), height_(height) {
    image_.width = width;
    image_.height = height;
    image_.bgra.assign(std::size_t{width} * height * 4, 0);
    // A dark grey desktop with opaque alpha.
    fill_pixels(image_, Rect{0, 0, std::int32_t(width), std::int32_t(height)}, bgra(32, 32, 32));
}

// The caller holds mutex_. An empty rectangle still makes a frame pending but adds no dirty area,
// which is how a pointer update arrives as a frame with nothing to copy.
void SimOutput::mark_locked(const Rect& r) {
    const bool empty = r.right <= r.left || r.bottom <= r.top;
    for (SimDuplication* d : duplications_) {
        d->frame_pending_ = true;
        if (empty) continue;
        // A reader that falls behind cannot grow its list without limit: the 65th rectangle sets
        // whole_pending_, and the next acquire copies the full image and ignores the list.
        if (d->pending_.size() >= kMaxPendingRects) {
            d->whole_pending_ = true;
        } else {
            d->pending_.push_back(r);
        }
    }
}

void SimOutput::mark_whole_locked() {
    for (SimDuplication* d : duplications_) {
        d->frame_pending_ = true;
        d->whole_pending_ = true;
    }
}

void SimOutput::fill(const Rect& frame_rect, std::uint32_t colour) {
    std::lock_guard lock(mutex_);
    Rect r = clip(frame_rect, width_, height_);
    fill_pixels(image_, r, colour);
    mark_locked(r);
    changed_.notify_all();
}

void SimOutput::set_image(const Pixels& pixels) {
    std::lock_guard lock(mutex_);
    // An image of another size is dropped silently, which keeps image_ and the duplications'
    // frames equal in length for the whole-frame copy.
    if (pixels.width != width_ || pixels.height != height_) return;
    image_.bgra = pixels.bgra;
    mark_whole_locked();
    changed_.notify_all();
}

void SimOutput::pointer_update() {
    std::lock_guard lock(mutex_);
    mark_locked(Rect{});
    changed_.notify_all();
}

void SimOutput::animate(std::uint32_t hz) {
    std::lock_guard lock(mutex_);
    hz_ = hz;
    // The first step is due at once. Waiting readers are woken to work out their wait again, and a
    // rate of 0 stops the animation.
    next_tick_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}

void SimOutput::delay_first_frames(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // Affects only duplications made afterwards, since duplicate() fixes the start time when it
    // runs.
    first_frame_delay_ = delay;
}

Pixels SimOutput::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::uint64_t SimOutput::acquired_frames() const {
    std::lock_guard lock(mutex_);
    return acquired_;
}

std::unique_ptr<SimDuplication> SimOutput::duplicate() {
    // The duplication shares ownership of the output, so the output must itself be held by a
    // shared_ptr. The output keeps only a raw pointer back, which the duplication's destructor
    // removes.
    std::unique_ptr<SimDuplication> duplication(new SimDuplication(shared_from_this()));
    duplication->frame_.width = width_;
    duplication->frame_.height = height_;
    duplication->frame_.bgra.assign(std::size_t{width_} * height_ * 4, 0);
    std::lock_guard lock(mutex_);
    duplication->first_frame_at_ = std::chrono::steady_clock::now() + first_frame_delay_;
    duplications_.push_back(duplication.get());
    return duplication;
}

void SimOutput::animate_locked() {
    // A 64 x 64 block steps across the top band; both its old and new
    // places are dirty.
    const std::int32_t size = std::min<std::int32_t>(64, std::int32_t(std::min(width_, height_)));
    if (size <= 0) return;
    // At 1920 x 1080 the block is 64 wide and has 30 lanes: tick 29 puts it at x = 1856 and tick
    // 30 wraps it back to 0.
    const std::int32_t lanes = std::max<std::int32_t>(1, std::int32_t(width_) / size);
    std::int32_t old_x = std::int32_t(tick_ % std::uint32_t(lanes)) * size;
    ++tick_;
    std::int32_t new_x = std::int32_t(tick_ % std::uint32_t(lanes)) * size;
    Rect old_rect{old_x, 0, old_x + size, size};
    Rect new_rect{new_x, 0, new_x + size, size};
    // The old place is cleared before the new one is painted. With a single lane both are the same
    // square, and the other order would erase the block.
    fill_pixels(image_, old_rect, bgra(32, 32, 32));
    fill_pixels(image_, new_rect, bgra(std::uint8_t(tick_ * 37), 200, std::uint8_t(255 - tick_ * 11)));
    mark_locked(old_rect);
    mark_locked(new_rect);
    // Other duplications wait for this frame too.
    changed_.notify_all();
}

// Waits until this duplication has a pending frame or the timeout passes. False means no frame:
// out is untouched and the pending marks stay for the next call.
bool SimOutput::acquire(SimDuplication& d, std::chrono::milliseconds timeout, AcquiredFrame& out) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (d.first_ && std::chrono::steady_clock::now() < d.first_frame_at_) {
        const bool late = d.first_frame_at_ > deadline;
        // The predicate is always false, so notifications cannot cut the delay short. With 500 ms
        // to go and a timeout of 100 ms, the call fails after 100 ms, and the next one waits for
        // the same start time.
        changed_.wait_until(lock, late ? deadline : d.first_frame_at_, [] { return false; });
        if (late) return false;
    }
    for (;;) {
        if (d.frame_pending_) break;
        if (hz_ != 0) {
            auto now = std::chrono::steady_clock::now();
            if (next_tick_ <= now) {
                animate_locked();
                // Keeps an even beat but drops a backlog: at 60 Hz a step is 16,666,666 ns, and a
                // reader returning a second late finds the next tick set to now instead of some 60
                // overdue ones.
                next_tick_ = std::max(next_tick_ + std::chrono::nanoseconds(1'000'000'000 / hz_), now);
                break;
            }
            // No tick falls within the timeout, so only a change made by another thread can still
            // supply a frame.
            if (next_tick_ > deadline) {
                changed_.wait_until(lock, deadline);
                if (!d.frame_pending_) return false;
                break;
            }
            changed_.wait_until(lock, next_tick_);
            continue;
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !d.frame_pending_) return false;
    }
    // Bring this duplication's frame up to date with what changed.
    out.dirty.clear();
    if (d.whole_pending_) {
        std::memcpy(d.frame_.bgra.data(), image_.bgra.data(), image_.bgra.size());
        out.dirty.push_back(Rect{0, 0, std::int32_t(width_), std::int32_t(height_)});
    } else {
        // Pixels come from the image as it is now, so a rectangle marked earlier delivers its
        // newest content, and overlapping rectangles do no harm.
        for (const Rect& r : d.pending_) {
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                std::size_t at = (std::size_t(y) * width_ + std::size_t(r.left)) * 4;
                std::memcpy(d.frame_.bgra.data() + at, image_.bgra.data() + at, std::size_t(r.width()) * 4);
            }
            out.dirty.push_back(r);
        }
    }
    // Points into the duplication, so it is good only while the duplication lives, and the next
    // successful acquire may change the pixels behind it.
    out.pixels = &d.frame_;
    // Sixteen bytes a dirty rectangle: the two from one animation step give 32, and a pointer
    // update alone gives 0.
    out.metadata_size = static_cast<std::uint32_t>(out.dirty.size() * 16);
    d.pending_.clear();
    d.frame_pending_ = false;
    d.whole_pending_ = false;
    d.first_ = false;
    ++acquired_;
    return true;
}

SimDuplication::SimDuplication(std::shared_ptr<SimOutput> output) : output_(std::move(output)) {
    // mark_locked stops adding at this size and clearing keeps the storage, so marking does not
    // reallocate.
    pending_.reserve(kMaxPendingRects);
}

SimDuplication::~SimDuplication() {
    // Unregisters under the output's lock so that no marking loop meets a dead pointer. The output
    // outlives this body, as output_ is released only after it.
    std::lock_guard lock(output_->mutex_);
    auto& list = output_->duplications_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool SimDuplication::acquire(std::chrono::milliseconds timeout, AcquiredFrame& out) {
    return output_->acquire(*this, timeout, out);
}

std::shared_ptr<SimOutput> SimOutputs::add(Rect desktop) {
    auto output = std::make_shared<SimOutput>(desktop, std::uint32_t(std::max(0, desktop.width())),
                                              std::uint32_t(std::max(0, desktop.height())));
    std::lock_guard lock(mutex_);
    // An output with the same rectangle is replaced, so find has one match. Whoever still holds
    // the old one keeps it alive, but it is no longer listed.
    outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                  [&](const auto& o) { return o->desktop() == desktop; }),
                   outputs_.end());
    outputs_.push_back(output);
    return output;
}

void SimOutputs::remove(const Rect& desktop) {
    std::lock_guard lock(mutex_);
    outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                  [&](const auto& o) { return o->desktop() == desktop; }),
                   outputs_.end());
}

std::shared_ptr<SimOutput> SimOutputs::find(const Rect& desktop) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : outputs_) {
            if (o->desktop() == desktop) return o;
        }
        // The lock ends with this block because add() takes the same mutex.
        if (!auto_add_ || desktop.width() <= 0 || desktop.height() <= 0) return nullptr;
    }
    auto output = add(desktop);
    // Only outputs created on demand start animated and take the shared first-frame delay; those
    // made through add() stay still until told otherwise.
    output->animate(60);
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = first_frame_delay_;
    }
    if (delay.count() > 0) output->delay_first_frames(delay);
    return output;
}

std::vector<std::shared_ptr<SimOutput>> SimOutputs::all() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// Both delays go back to zero, but the auto-add setting is kept.
void SimOutputs::clear() {
    std::lock_guard lock(mutex_);
    outputs_.clear();
    first_frame_delay_ = std::chrono::milliseconds(0);
    present_delay_ = std::chrono::milliseconds(0);
}

void SimOutputs::set_auto_add(bool on) {
    std::lock_guard lock(mutex_);
    auto_add_ = on;
}

void SimOutputs::set_first_frame_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    first_frame_delay_ = delay;
}

void SimOutputs::set_present_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    present_delay_ = delay;
}

std::chrono::milliseconds SimOutputs::present_delay() const {
    std::lock_guard lock(mutex_);
    return present_delay_;
}

SimOutputs& outputs() {
    static SimOutputs instance;
    return instance;
}

}  // namespace orvo::sim::frames
