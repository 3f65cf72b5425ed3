/*
 * Keeps window classes, window records and per-thread message queues in memory behind one mutex,
 * with one condition variable that wakes waiting threads. A window belongs to the thread that
 * created it, and messages posted to it go to that thread's queue, to be taken with peek_message
 * and handed to dispatch. Window procedures and render callbacks are copied under the lock and run
 * after it is released, so they can call back into the desktop. Presenting stores only the source
 * pixels; the picture is drawn later, when presented asks for it.
 */
#include "sim/frames/sim_desktop.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/core/sim_core.h"

namespace orvo::sim::frames {

// Handle numbering restarts as well, so a handle kept from before a reset can name a different
// window afterwards.
void SimDesktop::reset() {
    std::lock_guard lock(mutex_);
    classes_.clear();
    windows_.clear();
    queues_.clear();
    next_handle_ = 0x10010;
}

std::uint32_t SimDesktop::register_class(const std::u16string& name, WindowProc proc) {
    // A planned fault is returned before any state is touched, so a failed registration leaves no
    // class behind.
    if (auto code = core().hit("RegisterClassW")) return *code;
    std::lock_guard lock(mutex_);
    if (classes_.count(name)) return 1410;  // ERROR_CLASS_ALREADY_EXISTS
    classes_[name] = Class{std::move(proc)};
    return 0;
}

// Windows of the class stay. Without the class, dispatch returns 0 for them and destroy_window has
// no procedure to call.
bool SimDesktop::unregister_class(const std::u16string& name) {
    std::lock_guard lock(mutex_);
    return classes_.erase(name) != 0;
}

bool SimDesktop::class_registered(const std::u16string& name) const {
    std::lock_guard lock(mutex_);
    return classes_.count(name) != 0;
}

// The caller must hold mutex_. Windows sit behind unique_ptr, so the pointer survives growth of
// the vector. Destroyed windows are found too, so callers that need a live one check
// info.destroyed themselves.
SimDesktop::Window* SimDesktop::find_locked(WindowHandle handle) {
    for (auto& w : windows_) {
        if (w->info.handle == handle) return w.get();
    }
    return nullptr;
}

const SimDesktop::Window* SimDesktop::find_locked(WindowHandle handle) const {
    for (const auto& w : windows_) {
        if (w->info.handle == handle) return w.get();
    }
    return nullptr;
}

WindowHandle SimDesktop::create_window(const std::u16string& class_name, const std::u16string& title,
                                       std::uint32_t ex_style, std::uint32_t style, const Rect& rect,
                                       std::uint32_t& error) {
    if (auto code = core().hit("CreateWindowExW")) {
        error = *code;
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (!classes_.count(class_name)) {
        error = 1411;  // ERROR_CLASS_DOES_NOT_EXIST
        return 0;
    }
    auto w = std::make_unique<Window>();
    // Handles run 0x10010, 0x10020, 0x10030 and so on. They are not reused before a reset, so a
    // stale handle finds its destroyed record and not a newer window.
    w->info.handle = next_handle_;
    next_handle_ += 0x10;
    w->info.class_name = class_name;
    w->info.title = title;
    w->info.ex_style = ex_style;
    w->info.style = style;
    w->info.rect = rect;
    // The creating thread is recorded because post_message picks the queue by it.
    w->owner = std::this_thread::get_id();
    WindowHandle handle = w->info.handle;
    windows_.push_back(std::move(w));
    error = 0;
    return handle;
}

void SimDesktop::show_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    if (auto* w = find_locked(window); w && !w->info.destroyed) w->info.visible = true;
}

bool SimDesktop::destroy_window(WindowHandle window) {
    WindowProc proc;
    // A destroyed window's pictures are freed outside the lock: a session of
    // many Starts and Stops must not keep a frame per mirror window it made.
    Pixels source, picture;
    Render render;
    {
        std::lock_guard lock(mutex_);
        auto* w = find_locked(window);
        if (!w || w->info.destroyed) return false;
        // Marked before the lock is released, so of two racing calls only one gets past the check
        // above and WM_DESTROY is sent once.
        w->info.destroyed = true;
        w->info.visible = false;
        source = std::exchange(w->source, Pixels{});
        picture = std::exchange(w->picture, Pixels{});
        render = std::exchange(w->render, Render{});
        w->drawn = 0;
        auto c = classes_.find(w->info.class_name);
        if (c != classes_.end()) proc = c->second.proc;
        // Messages still queued for a destroyed window are dropped.
        auto& q = queues_[w->owner];
        q.erase(std::remove_if(q.begin(), q.end(),
                               [&](const SimMessage& m) { return m.window == window; }),
                q.end());
    }
    // Called without the lock, since a procedure may well call post_quit_message, which locks the
    // same mutex.
    if (proc) proc(window, kWmDestroy, 0, 0);
    return true;
}

std::optional<SimWindowInfo> SimDesktop::window(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    if (const auto* w = find_locked(window)) return w->info;
    return std::nullopt;
}

std::vector<SimWindowInfo> SimDesktop::windows() const {
    std::lock_guard lock(mutex_);
    std::vector<SimWindowInfo> out;
    for (const auto& w : windows_) out.push_back(w->info);
    return out;
}

std::vector<SimWindowInfo> SimDesktop::live_windows() const {
    std::lock_guard lock(mutex_);
    std::vector<SimWindowInfo> out;
    for (const auto& w : windows_) {
        if (!w->info.destroyed) out.push_back(w->info);
    }
    return out;
}

bool SimDesktop::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    auto* w = find_locked(window);
    if (!w || w->info.destroyed) return false;
    queues_[w->owner].push_back(SimMessage{window, message, wparam, lparam});
    // All threads wait on the same condition variable, so every waiter is woken and checks its own
    // queue; waking just one could pick the wrong thread.
    changed_.notify_all();
    return true;
}

void SimDesktop::post_quit_message() {
    std::lock_guard lock(mutex_);
    // Window 0 matches no record, as handles start at 0x10010, so dispatching this message just
    // returns 0. The reading loop has to recognise kWmQuit itself.
    queues_[std::this_thread::get_id()].push_back(SimMessage{0, kWmQuit, 0, 0});
    changed_.notify_all();
}

std::optional<SimMessage> SimDesktop::peek_message() {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(std::this_thread::get_id());
    if (it == queues_.end() || it->second.empty()) return std::nullopt;
    SimMessage m = it->second.front();
    it->second.pop_front();
    return m;
}

std::intptr_t SimDesktop::dispatch(const SimMessage& message) {
    WindowProc proc;
    {
        std::lock_guard lock(mutex_);
        auto* w = find_locked(message.window);
        if (!w || w->info.destroyed) return 0;
        auto c = classes_.find(w->info.class_name);
        if (c == classes_.end()) return 0;
        // Copied so that the procedure stays callable if its class is unregistered while it runs.
        proc = c->second.proc;
    }
    return proc ? proc(message.window, message.message, message.wparam, message.lparam) : 0;
}

void SimDesktop::discard_thread_queue() {
    std::lock_guard lock(mutex_);
    queues_.erase(std::this_thread::get_id());
}

std::shared_ptr<SimEvent> SimDesktop::create_event() { return std::make_shared<SimEvent>(); }

void SimDesktop::set_event(SimEvent& event) {
    // The flag changes under the mutex the waiter holds while testing it, so a signal cannot slip
    // in between that test and the sleep.
    std::lock_guard lock(mutex_);
    event.signaled = true;
    changed_.notify_all();
}

void SimDesktop::wait_messages_or_event(SimEvent& event) {
    std::unique_lock lock(mutex_);
    // Creates an empty queue if the thread has none. A map does not move its entries on insertion,
    // so the reference holds while other threads add queues during the wait.
    auto& queue = queues_[std::this_thread::get_id()];
    changed_.wait(lock, [&] { return !queue.empty() || event.signaled; });
    event.signaled = false;  // auto-reset: a signal that woke the wait is taken
}

void SimDesktop::present(WindowHandle window, const std::uint8_t* source, std::uint32_t source_width,
                         std::uint32_t source_height, bool all_changed, const std::vector<Rect>& changed,
                         std::uint32_t width,
                         std::uint32_t height, Render render) {
    std::lock_guard lock(mutex_);
    auto* w = find_locked(window);
    if (!w || w->info.destroyed) return;
    Pixels& kept = w->source;
    // Rows are taken as tightly packed, four bytes a pixel with no padding.
    const std::size_t row = std::size_t{source_width} * 4;
    // After a size change the old bytes no longer line up with the new rows, so the whole source
    // is copied whatever the change list says.
    if (kept.width != source_width || kept.height != source_height || all_changed) {
        kept.width = source_width;
        kept.height = source_height;
        kept.bgra.assign(source, source + row * source_height);
    } else {
        for (const Rect& r : changed) {
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                // With a source 100 wide, row is 400, so y = 2 and left = 10 start at byte 840.
                // The rectangles are not clipped here and must lie inside the source.
                std::size_t at = std::size_t(y) * row + std::size_t(r.left) * 4;
                std::memcpy(kept.bgra.data() + at, source + at, std::size_t(r.right - r.left) * 4);
            }
        }
    }
    w->picture.width = width;
    w->picture.height = height;
    w->render = std::move(render);
    // The count doubles as a generation number: while drawn differs from it, the stored picture is
    // out of date.
    w->info.presents += 1;
}

std::optional<Pixels> SimDesktop::presented(WindowHandle window) {
    Pixels source;
    Render render;
    std::uint64_t generation = 0;
    Pixels picture;
    {
        std::lock_guard lock(mutex_);
        auto* w = find_locked(window);
        if (!w || w->info.destroyed || w->info.presents == 0) return std::nullopt;
        // The stored picture is already current, or there is no callback to draw it with.
        if (w->drawn == w->info.presents || !w->render) return w->picture;
        source = w->source;
        render = w->render;
        generation = w->info.presents;
        picture.width = w->picture.width;
        picture.height = w->picture.height;
    }
    picture.bgra.assign(std::size_t{picture.width} * picture.height * 4, 0);
    // Drawing works on copies outside the lock, so a slow render does not hold up presents or
    // message traffic.
    render(source, picture);
    std::lock_guard lock(mutex_);
    auto* w = find_locked(window);
    // The window is looked up again because it may have been destroyed or presented into
    // meanwhile. The result is stored only if it still matches the latest present; the caller gets
    // the picture it asked for either way.
    if (w && !w->info.destroyed && w->info.presents == generation) {
        w->picture = picture;
        w->drawn = generation;
    }
    return picture;
}

std::size_t SimDesktop::retained_bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    // Capacity counts memory a buffer still holds beyond its current size.
    for (const auto& w : windows_) total += w->source.bgra.capacity() + w->picture.bgra.capacity();
    return total;
}

SimDesktop& desktop() {
    static SimDesktop instance;
    return instance;
}

}  // namespace orvo::sim::frames
