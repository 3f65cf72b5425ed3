/*
 * Simulates a desktop's mouse and keyboard input in memory: physical and injected events wait in
 * one queue, and process_input() takes them past the hooks to the cursor, button and key state and
 * the delivery logs. Mouse events also leave raw input reports and left clicks in window queues,
 * which pump() hands to the handlers of the calling thread's windows. One mutex guards this state
 * and is released while hooks and handlers run, so they can call back in. Calls that return a
 * Status first ask the simulation core for a planned fault. SimThread provides a worker thread on
 * which hooks can be installed and run.
 */
#include "sim/input/sim_input.h"

#include <algorithm>

#include "platform/os_error.h"
#include "sim/core/sim_core.h"

namespace orvo::sim {

using input::MouseInput;
using input::WindowHandle;
using platform::Status;

namespace {

constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kInvalidWindowHandle = 1400;

// Returns 0 for a message that is no button, or for an X button other than 1 or 2; the caller then
// leaves the button state alone.
std::uint8_t button_bit(std::uint32_t message, std::uint32_t mouse_data, bool& down) {
    // The X button number sits in the high word: 0x00020000 gives 2, hence kButtonX2.
    const std::uint32_t x = mouse_data >> 16;
    const std::uint8_t x_bit = x == 1 ? input::kButtonX1 : x == 2 ? input::kButtonX2 : 0;
    down = true;
    switch (message) {
        case input::kWmLButtonDown: return input::kButtonLeft;
        case input::kWmRButtonDown: return input::kButtonRight;
        case input::kWmMButtonDown: return input::kButtonMiddle;
        case input::kWmXButtonDown: return x_bit;
        default: break;
    }
    down = false;
    switch (message) {
        case input::kWmLButtonUp: return input::kButtonLeft;
        case input::kWmRButtonUp: return input::kButtonRight;
        case input::kWmMButtonUp: return input::kButtonMiddle;
        case input::kWmXButtonUp: return x_bit;
        default: return 0;
    }
}

// The hook messages of one injected record, in the order the system
// reports them: the move first, then buttons, then wheels.
std::vector<std::pair<std::uint32_t, std::uint32_t>> hook_messages(const MouseInput& in) {
    // One record can carry several flags and then yields several messages: left down plus left up
    // is a whole click. Without a known flag the list stays empty.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const std::uint32_t f = in.flags;
    // Hook messages carry the X button or wheel amount in the high word, so 0xFFFFFF88 in the
    // record becomes 0xFF880000 here.
    const std::uint32_t high = (in.mouse_data & 0xFFFF) << 16;
    if (f & input::kMouseMove) out.emplace_back(input::kWmMouseMove, 0);
    if (f & input::kMouseLeftDown) out.emplace_back(input::kWmLButtonDown, 0);
    if (f & input::kMouseLeftUp) out.emplace_back(input::kWmLButtonUp, 0);
    if (f & input::kMouseRightDown) out.emplace_back(input::kWmRButtonDown, 0);
    if (f & input::kMouseRightUp) out.emplace_back(input::kWmRButtonUp, 0);
    if (f & input::kMouseMiddleDown) out.emplace_back(input::kWmMButtonDown, 0);
    if (f & input::kMouseMiddleUp) out.emplace_back(input::kWmMButtonUp, 0);
    if (f & input::kMouseXDown) out.emplace_back(input::kWmXButtonDown, high);
    if (f & input::kMouseXUp) out.emplace_back(input::kWmXButtonUp, high);
    if (f & input::kMouseWheel) out.emplace_back(input::kWmMouseWheel, high);
    if (f & input::kMouseHWheel) out.emplace_back(input::kWmMouseHWheel, high);
    return out;
}

}  // namespace

SimInput::SimInput() = default;

// Drops windows and executors along with the logs, so both must be set again. A SimThread built
// earlier is no longer found by run_on after this.
void SimInput::reset() {
    std::lock_guard lock(mutex_);
    screen_ = input::VirtualScreen{0, 0, 1920, 1080};
    cursor_ = Point{960, 540};
    clip_.reset();
    hooks_.clear();
    // Starts above 0, because the hook calls report 0 as the handle when they fail.
    next_handle_ = 0x1000;
    raw_mouse_.reset();
    raw_reports_.clear();
    next_raw_ = 0x5000;
    windows_.clear();
    window_order_.clear();
    executors_.clear();
    events_.clear();
    injected_.clear();
    delivered_.clear();
    delivered_keys_.clear();
    keys_.clear();
    buttons_ = 0;
    // A fixed value makes random_bytes repeatable; its first byte is 0xEF until set_random changes
    // it.
    random_ = 0x0123456789ABCDEFull;
}

// The flag is needed because a planned code of 0 and no fault both return 0. Callers ask before
// they lock mutex_, so the core is not entered under it.
std::uint32_t SimInput::fault_code(SimCall call, bool& failed) {
    const auto code = core().hit(call);
    failed = code.has_value();
    return code.value_or(0);
}

// Leaves the cursor where it is; the next delivered move, set_cursor_pos or clip_cursor brings it
// inside the new bounds.
void SimInput::set_virtual_screen(const input::VirtualScreen& screen) {
    std::lock_guard lock(mutex_);
    screen_ = screen;
}

void SimInput::set_random(std::uint64_t value) {
    std::lock_guard lock(mutex_);
    random_ = value;
}

// The calling thread becomes the owner, and messages are handled only when that thread calls
// pump(). Adding a window again replaces its entry, unhandled messages included, and puts it on
// top.
void SimInput::add_window(WindowHandle window, const Rect& rect, MessageHandler handler) {
    std::lock_guard lock(mutex_);
    windows_[window] = Window{rect, std::this_thread::get_id(), std::move(handler), {}};
    // Erasing first keeps one entry per window. The back of the list is the top window, as
    // deliver_mouse searches from there.
    window_order_.erase(std::remove(window_order_.begin(), window_order_.end(), window), window_order_.end());
    window_order_.push_back(window);
}

// Both containers must change together: deliver_mouse looks up the ids of window_order_ with
// windows_[], which would create an entry for a stale id.
void SimInput::remove_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    window_order_.erase(std::remove(window_order_.begin(), window_order_.end(), window), window_order_.end());
}

void SimInput::set_executor(std::thread::id thread, Executor executor) {
    std::lock_guard lock(mutex_);
    if (executor) executors_[thread] = std::move(executor);
    else executors_.erase(thread);
}

// Only queues the offset. It is added to the cursor's position at delivery, not at this call.
void SimInput::physical_move(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    Event e;
    e.kind = EventKind::relative;
    e.x = dx;
    e.y = dy;
    e.message = input::kWmMouseMove;
    events_.push_back(e);
}

void SimInput::physical_absolute(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(mutex_);
    Event e;
    e.kind = EventKind::absolute;
    e.x = x;
    e.y = y;
    e.message = input::kWmMouseMove;
    events_.push_back(e);
}

// Travels as a relative event because deliver_mouse passes mouse_data on for that kind, while an
// absolute event would send 0 instead.
void SimInput::physical_button(std::uint32_t message, std::uint32_t mouse_data) {
    std::lock_guard lock(mutex_);
    Event e;
    e.kind = EventKind::relative;
    e.message = message;
    e.mouse_data = mouse_data;
    events_.push_back(e);
}

// The key code rides in x, from which deliver_key reads it back.
void SimInput::physical_key(std::uint32_t vk, bool down) {
    std::lock_guard lock(mutex_);
    Event e;
    e.kind = EventKind::key;
    e.message = down ? input::kWmKeyDown : input::kWmKeyUp;
    e.x = static_cast<std::int32_t>(vk);
    e.key_down = down;
    events_.push_back(e);
}

// Unlike send_input, this has no fault check and leaves no entry in injected(). Hooks see both
// marked as injected, so only extra_info can tell them apart.
void SimInput::foreign_injection(const MouseInput& in) {
    std::lock_guard lock(mutex_);
    Event e;
    e.kind = EventKind::injected;
    e.input = in;
    events_.push_back(e);
}

// Callers read a local variable that fn writes by reference, so an executor must not return before
// fn has finished.
void SimInput::run_on(std::thread::id thread, const std::function<void()>& fn) {
    if (thread == std::this_thread::get_id()) {
        fn();
        return;
    }
    Executor executor;
    {
        // Copies the executor so that it runs without mutex_; the hook inside fn may call this
        // object.
        std::lock_guard lock(mutex_);
        auto it = executors_.find(thread);
        if (it == executors_.end()) return;  // a thread nobody pumps: its hooks are skipped
        executor = it->second;
    }
    executor(fn);
}

// A clip rectangle replaces the screen as the bounds; the two are not intersected. The caller
// holds mutex_.
Point SimInput::clamp_to_clip_locked(Point p) const {
    Rect bounds = clip_.value_or(Rect{screen_.x, screen_.y, screen_.x + screen_.width,
                                                  screen_.y + screen_.height});
    // Right and bottom are exclusive, so a 1920 wide screen at 0 allows x up to 1919. The max
    // keeps the range valid for an empty rectangle, where std::clamp would have its limits
    // reversed.
    p.x = std::clamp(p.x, bounds.left, std::max(bounds.left, bounds.right - 1));
    p.y = std::clamp(p.y, bounds.top, std::max(bounds.top, bounds.bottom - 1));
    return p;
}

// Stores the report under a new handle and queues a message with that handle, which read_raw_input
// later trades for the report. Does nothing without a registration, with target 0 or when the
// target window is gone. The caller holds mutex_.
void SimInput::raw_report_locked(bool absolute, std::int32_t x, std::int32_t y, std::uint64_t extra) {
    if (!raw_mouse_ || raw_mouse_->first == 0) return;
    auto it = windows_.find(raw_mouse_->first);
    if (it == windows_.end()) return;
    input::RawInputReport report;
    report.bytes = input::kRawInputMouseSize;
    report.type = input::kRimTypeMouse;
    report.mouse_flags = absolute ? input::kMouseMoveAbsolute : 0;
    report.last_x = x;
    report.last_y = y;
    report.extra_info = static_cast<std::uint32_t>(extra);
    const std::intptr_t handle = next_raw_++;
    raw_reports_[handle] = report;
    it->second.queue.emplace_back(input::kWmInput, handle);
}

// Works in three stages: under the lock it computes the target, messages and raw report, then it
// asks the hooks without the lock, then it locks again to apply what passed. The raw report is
// queued before the hooks run, so a swallowed move still shows up as raw input.
void SimInput::deliver_mouse(const Event& event) {
    struct Step {
        std::uint32_t message;
        std::uint32_t mouse_data;
    };
    std::vector<Step> steps;
    Point target;
    bool injected = event.kind == EventKind::injected;
    std::uint64_t extra = injected ? event.input.extra_info : 0;
    std::vector<Hook> hooks;
    {
        std::lock_guard lock(mutex_);
        if (injected) {
            const MouseInput& in = event.input;
            // Records without a move flag, such as a bare click, act at the current cursor.
            target = cursor_;
            if (in.flags & input::kMouseMove) {
                if (in.flags & input::kMouseAbsolute) {
                    // The system's mapping of normalised coordinates.
                    target.x = screen_.x + static_cast<std::int32_t>(
                                               static_cast<std::int64_t>(in.dx) * screen_.width / 65536);
                    // On a screen 1080 high at y 0, a dy of 32768 gives 540 and 65535 gives 1079.
                    // The 64-bit product cannot overflow for large dy.
                    target.y = screen_.y + static_cast<std::int32_t>(
                                               static_cast<std::int64_t>(in.dy) * screen_.height / 65536);
                } else {
                    target.x += in.dx;
                    target.y += in.dy;
                }
            }
            for (const auto& [message, data] : hook_messages(in)) steps.push_back({message, data});
            // Reports the record's own dx and dy, so raw input shows motion even when the clip
            // holds the cursor still.
            raw_report_locked((in.flags & input::kMouseAbsolute) != 0, in.dx, in.dy, in.extra_info);
        } else if (event.kind == EventKind::absolute) {
            target = Point{event.x, event.y};
            steps.push_back({event.message, 0});
            // A pen reports normalised 0..65535 coordinates.
            const auto normal = [](std::int64_t offset, std::int64_t size) {
                // Reverses the mapping above: offset 960 of 1920 becomes 32768. The clamp keeps
                // points beyond the screen in range, and the max prevents division by zero.
                return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset * 65536 / std::max<std::int64_t>(size, 1), 0, 65535));
            };
            raw_report_locked(true, normal(target.x - screen_.x, screen_.width),
                              normal(target.y - screen_.y, screen_.height), 0);
        } else {
            target = Point{cursor_.x + event.x, cursor_.y + event.y};
            steps.push_back({event.message, event.mouse_data});
            raw_report_locked(false, event.x, event.y, 0);
        }
        target = clamp_to_clip_locked(target);
        // Works on a copy because hooks run unlocked and may add or remove hooks. One removed
        // during this event is still called for it.
        for (const auto& h : hooks_)
            if (h.mouse) hooks.push_back(h);
    }

    // Each message is judged separately, so a hook can swallow a record's move and let its button
    // through.
    for (const Step& step : steps) {
        const input::MouseHookEvent hook_event{target, step.mouse_data, injected ? input::kLlmhfInjected : 0u,
                                               extra};
        bool swallowed = false;
        for (const Hook& hook : hooks) {
            input::HookVerdict verdict = input::HookVerdict::pass;
            // If the hook's thread has no executor, the verdict stays at pass and the input goes
            // on.
            run_on(hook.thread, [&] { verdict = hook.mouse(0, step.message, hook_event); });
            if (verdict == input::HookVerdict::swallow) {
                swallowed = true;
                break;
            }
        }
        // A swallowed message changes no state and is not logged; the next relative move starts
        // from the old cursor.
        if (swallowed) continue;
        std::lock_guard lock(mutex_);
        // Clamps again, since a hook may have changed the clip while the lock was free.
        if (step.message == input::kWmMouseMove) cursor_ = clamp_to_clip_locked(target);
        bool down = false;
        if (const std::uint8_t bit = button_bit(step.message, step.mouse_data, down)) {
            if (down) buttons_ |= bit;
            else buttons_ &= static_cast<std::uint8_t>(~bit);
        }
        // Logs the cursor rather than target: if the move of this record was swallowed, its button
        // is logged at the old position.
        delivered_.push_back(Delivered{step.message, cursor_, injected, extra, step.mouse_data});
        // Only a left press is queued for a window, and only for the topmost one under the cursor.
        if (step.message == input::kWmLButtonDown) {
            for (auto it = window_order_.rbegin(); it != window_order_.rend(); ++it) {
                Window& w = windows_[*it];
                if (cursor_.x >= w.rect.left && cursor_.x < w.rect.right && cursor_.y >= w.rect.top &&
                    cursor_.y < w.rect.bottom) {
                    const auto cx = static_cast<std::uint16_t>(cursor_.x - w.rect.left);
                    const auto cy = static_cast<std::uint16_t>(cursor_.y - w.rect.top);
                    // Packs window-relative coordinates with y in the high word: x 30, y 20
                    // becomes 0x0014001E.
                    w.queue.emplace_back(input::kWmLButtonDown,
                                         static_cast<std::intptr_t>(static_cast<std::uint32_t>(cy) << 16 | cx));
                    break;
                }
            }
        }
    }
}

// The first hook that swallows ends the event, so later hooks, keys_ and the log do not see it.
void SimInput::deliver_key(const Event& event) {
    std::vector<Hook> hooks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& h : hooks_)
            if (h.key) hooks.push_back(h);
    }
    const input::KeyHookEvent key{static_cast<std::uint32_t>(event.x), 0, 0};
    for (const Hook& hook : hooks) {
        input::HookVerdict verdict = input::HookVerdict::pass;
        run_on(hook.thread, [&] { verdict = hook.key(0, event.message, key); });
        if (verdict == input::HookVerdict::swallow) return;
    }
    std::lock_guard lock(mutex_);
    keys_[key.vk] = event.key_down;
    delivered_keys_.push_back(DeliveredKey{key.vk, event.key_down});
}

// Runs until the queue is empty, which includes events that hooks add meanwhile. Returns whether
// there was at least one event.
bool SimInput::process_input() {
    bool any = false;
    for (;;) {
        Event event;
        {
            std::lock_guard lock(mutex_);
            if (events_.empty()) return any;
            event = events_.front();
            events_.pop_front();
        }
        any = true;
        if (event.kind == EventKind::key) deliver_key(event);
        else deliver_mouse(event);
    }
}

// Takes one message per search, because a handler may add or remove windows. The copied handler
// stays valid even if it removes its own window. Order holds within a window, not between windows.
bool SimInput::pump() {
    bool any = false;
    for (;;) {
        MessageHandler handler;
        std::pair<std::uint32_t, std::intptr_t> message;
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(windows_.begin(), windows_.end(), [](const auto& entry) {
                return entry.second.thread == std::this_thread::get_id() && !entry.second.queue.empty();
            });
            if (it == windows_.end()) return any;
            message = it->second.queue.front();
            it->second.queue.pop_front();
            handler = it->second.handler;
        }
        any = true;
        if (handler) handler(message.first, message.second);
    }
}

// Covers the windows of all threads. A message already taken by pump() no longer counts, even
// while its handler runs.
bool SimInput::idle() {
    std::lock_guard lock(mutex_);
    if (!events_.empty()) return false;
    return std::all_of(windows_.begin(), windows_.end(),
                       [](const auto& entry) { return entry.second.queue.empty(); });
}

Point SimInput::cursor() {
    std::lock_guard lock(mutex_);
    return cursor_;
}

std::optional<Rect> SimInput::clip() {
    std::lock_guard lock(mutex_);
    return clip_;
}

// An empty result means no registration, while 0 means registered without a window.
std::optional<WindowHandle> SimInput::raw_mouse_target() {
    std::lock_guard lock(mutex_);
    if (!raw_mouse_) return std::nullopt;
    return raw_mouse_->first;
}

std::size_t SimInput::hook_count() {
    std::lock_guard lock(mutex_);
    return hooks_.size();
}

std::vector<MouseInput> SimInput::injected() {
    std::lock_guard lock(mutex_);
    return injected_;
}

std::vector<SimInput::Delivered> SimInput::delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<SimInput::DeliveredKey> SimInput::delivered_keys() {
    std::lock_guard lock(mutex_);
    return delivered_keys_;
}

std::uint8_t SimInput::buttons_down() {
    std::lock_guard lock(mutex_);
    return buttons_;
}

// Empties the logs alone; cursor, buttons, keys and queued input stay as they are.
void SimInput::clear_logs() {
    std::lock_guard lock(mutex_);
    injected_.clear();
    delivered_.clear();
    delivered_keys_.clear();
}

std::size_t SimInput::queued_messages(WindowHandle window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.queue.size();
}

Status SimInput::set_mouse_hook(input::MouseHookProc proc, input::ModuleHandle,
                                std::uintptr_t& hook) {
    bool failed = false;
    const std::uint32_t code = fault_code("SetWindowsHookExW(mouse)", failed);
    // Cleared before the fault check, so a failed call does not leave an old handle with the
    // caller.
    hook = 0;
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    hook = next_handle_++;
    // Goes in front because the newest hook is asked first, as on Windows. The calling thread is
    // stored, since run_on must run the hook there.
    hooks_.insert(hooks_.begin(), Hook{hook, std::this_thread::get_id(), proc, nullptr});
    return {};
}

Status SimInput::set_keyboard_hook(input::KeyHookProc proc, input::ModuleHandle,
                                   std::uintptr_t& hook) {
    bool failed = false;
    const std::uint32_t code = fault_code("SetWindowsHookExW(keyboard)", failed);
    hook = 0;
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    hook = next_handle_++;
    // The empty mouse procedure makes deliver_mouse pass over this entry; both kinds share one
    // list and one handle sequence.
    hooks_.insert(hooks_.begin(), Hook{hook, std::this_thread::get_id(), nullptr, proc});
    return {};
}

// A planned fault leaves the hook installed, and the caller gets no sign of it. An unknown handle
// removes nothing.
void SimInput::unhook(std::uintptr_t hook) {
    bool failed = false;
    (void)fault_code("UnhookWindowsHookEx", failed);
    if (failed) return;
    std::lock_guard lock(mutex_);
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [&](const Hook& h) { return h.handle == hook; }),
                 hooks_.end());
}

Status SimInput::clip_cursor(const std::optional<Rect>& rect) {
    bool failed = false;
    const std::uint32_t code = fault_code("ClipCursor", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    clip_ = rect;
    // Pulls the cursor into the new bounds at once, without an event, hook call or log entry.
    cursor_ = clamp_to_clip_locked(cursor_);
    return {};
}

Status SimInput::get_clip_cursor(Rect& rect) {
    bool failed = false;
    const std::uint32_t code = fault_code("GetClipCursor", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    // Without a clip the whole screen is returned, so a caller cannot tell the two apart when the
    // clip equals the screen.
    rect = clip_.value_or(Rect{screen_.x, screen_.y, screen_.x + screen_.width, screen_.y + screen_.height});
    return {};
}

// Holds one registration, which a new one replaces. Removal requires target 0, whereas the input
// sink flag requires a window.
Status SimInput::register_raw_mouse(WindowHandle target, std::uint32_t flags) {
    bool failed = false;
    const std::uint32_t code = fault_code("RegisterRawInputDevices", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    if (flags & input::kRidevRemove) {
        if (target != 0) return Status::failure(kInvalidParameter);
        raw_mouse_.reset();
        return {};
    }
    if ((flags & input::kRidevInputSink) && target == 0) return Status::failure(kInvalidParameter);
    raw_mouse_ = std::make_pair(target, flags);
    return {};
}

// Each report can be read once; an unknown or used handle gives 0xFFFFFFFF as the size, the error
// result of GetRawInputData.
input::RawInputReport SimInput::read_raw_input(std::intptr_t handle) {
    bool failed = false;
    const std::uint32_t code = fault_code("GetRawInputData", failed);
    std::lock_guard lock(mutex_);
    auto it = raw_reports_.find(handle);
    input::RawInputReport report;
    if (it != raw_reports_.end()) {
        report = it->second;
        raw_reports_.erase(it);
    } else {
        report.bytes = 0xFFFFFFFFu;
    }
    // A planned fault puts its code in place of the size, and the report is used up all the same.
    if (failed) report.bytes = code;
    return report;
}

// Success means queued: cursor and buttons change only once process_input() delivers the record.
Status SimInput::send_input(const MouseInput& in) {
    bool failed = false;
    const std::uint32_t code = fault_code("SendInput", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    injected_.push_back(in);
    Event e;
    e.kind = EventKind::injected;
    e.input = in;
    events_.push_back(e);
    return {};
}

input::VirtualScreen SimInput::virtual_screen() {
    std::lock_guard lock(mutex_);
    return screen_;
}

// The third argument is dropped, so handlers receive only the message and lparam.
Status SimInput::post_message(WindowHandle window, std::uint32_t message, std::uintptr_t,
                              std::intptr_t lparam) {
    bool failed = false;
    const std::uint32_t code = fault_code("PostMessageW", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return Status::failure(kInvalidWindowHandle);
    it->second.queue.emplace_back(message, lparam);
    return {};
}

// Moves the cursor directly within the clip, with no hook call and no raw report.
Status SimInput::set_cursor_pos(std::int32_t x, std::int32_t y) {
    bool failed = false;
    const std::uint32_t code = fault_code("SetCursorPos", failed);
    if (failed) return Status::failure(code);
    std::lock_guard lock(mutex_);
    cursor_ = clamp_to_clip_locked(Point{x, y});
    return {};
}

bool SimInput::key_down(std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(vk);
    return it != keys_.end() && it->second;
}

Status SimInput::random_bytes(std::uint8_t (&bytes)[8]) {
    bool failed = false;
    const std::uint32_t code = fault_code("BCryptGenRandom", failed);
    if (failed) return Status::from_hresult(code);
    std::lock_guard lock(mutex_);
    // Lowest byte first. The value does not advance, so repeated calls give the same bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(random_ >> (8 * i));
    return {};
}

SimInput& shared_input() {
    static SimInput input;
    return input;
}

// Hooks installed from within run() belong to the worker, and the executor set here lets run_on
// reach them from other threads.
SimThread::SimThread(SimInput& input) : input_(input), thread_([this] { loop(); }) {
    input_.set_executor(thread_.get_id(), [this](const std::function<void()>& fn) { run(fn); });
}

// Removes the executor first, so later lookups skip this thread. Must run on another thread, as a
// thread cannot join itself.
SimThread::~SimThread() {
    input_.set_executor(thread_.get_id(), nullptr);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

// Blocks until the worker has run fn. On the worker itself fn runs directly, since waiting for its
// own loop would never end.
void SimThread::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        fn();
        return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    // The pointer to the local flag stays valid because this call does not return before the loop
    // has set it.
    work_.emplace_back(fn, &done);
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
}

void SimThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || !work_.empty(); });
        // Stopping takes effect only once the work is used up, so callers already queued in run()
        // are still released.
        if (work_.empty()) return;
        auto [fn, done] = work_.front();
        work_.pop_front();
        lock.unlock();
        // An exception leaving the thread would end the process, so it stops here and run()
        // returns as usual.
        try {
            fn();
        } catch (...) {
        }
        lock.lock();
        *done = true;
        // Callers of run() and the loop wait on the same condition variable, so waking just one
        // could pick the wrong waiter.
        cv_.notify_all();
    }
}

}  // namespace orvo::sim
