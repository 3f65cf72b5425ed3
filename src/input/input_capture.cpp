/*
 * Turns a click in a mirror window into a mouse capture and ends it on a release key, outside
 * input or a failure. The state has two parts: t_mapper belongs to one renderer thread, while
 * g_owner and g_saved_clip are shared and say which window captures and which clip to put back. A
 * click runs start_capture, raw input moves the virtual cursor, a flush injects it, and the mouse
 * hook replaces physical buttons with injected copies. The hooks never end a capture themselves;
 * they post kReleaseMessage, whose handler calls release_capture. install_input_hooks must run
 * first on the thread.
 */
#include "input/input_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "diagnostics/diagnostics.h"
#include "input/cursor_mapping.h"
#include "input/input_platform.h"
#include "platform/os_error.h"

namespace orvo::input {
namespace {

// The capture state of one renderer thread.
struct InputMapper {
    Rect target;
    Rect source;
    // Relative to the mirror's top left corner, not to the desktop; release_capture adds
    // target.left and target.top to get a screen position.
    Point cursor;
    // Upper half kInjectedTagConstant, lower half random for each installation. Hooks see all 64
    // bits, raw input only the lower 32.
    std::uint64_t tag = 0;
    WindowHandle window = 0;
    std::uintptr_t mouse_hook = 0;
    std::uintptr_t keyboard_hook = 0;
    Transform transform;
    // Bits of the buttons whose injected press has not yet been followed by an injected release;
    // release_capture lets go of exactly these.
    std::uint8_t held = 0;
    bool pending_move = false;
    // This thread's own view. After another window takes over it stays true until the posted
    // release message is handled, so it is checked together with g_owner.
    bool captured = false;
    // Set when an F8 key-down was swallowed, so that the matching key-up can be recognised even
    // after the capture has ended.
    bool f8_release_pending = false;
};

// Empty until install_input_hooks succeeds and again after remove_input_hooks; the hook procedures
// pass everything on while it is empty.
thread_local std::optional<InputMapper> t_mapper;

// A renderer thread that ends without its teardown (an unexpected fault)
// must not leave the cursor confined to a virtual monitor, the capture
// owned by a dead window or its hooks behind.
struct ThreadExitCleanup {
    // Set only by a successful installation, so a thread that never installed hooks does no work
    // when it ends.
    bool armed = false;
    ~ThreadExitCleanup() {
        if (armed) remove_input_hooks();
    }
};
// The destructor works on t_mapper through remove_input_hooks, so keep this declaration after
// t_mapper: thread-local objects are destroyed in the reverse order of their construction.
thread_local ThreadExitCleanup t_exit_cleanup;

// empty means nothing is saved and a restore makes no system call; unclipped means the cursor was
// free and the clip is to be lifted.
enum class ClipKind { empty, unclipped, rectangle };
struct SavedClip {
    ClipKind kind = ClipKind::empty;
    Rect rect;
};

// The mirror window holding the capture; only its hooks act on input.
std::atomic<WindowHandle> g_owner{0};
// Serialises capture starts and releases across renderer threads; taken
// alone. A thread that died holding it cannot leave it locked (RAII).
std::mutex g_clip_mutex;
// Guarded by g_clip_mutex. Filled when the capture goes from no owner to one and kept through
// takeovers, so it holds the clip from before the first mirror window.
SavedClip g_saved_clip;

// The low halves of the tags of this process's latest captures. Raw input
// keeps only that half of an injected event's extra information, and every
// injection of any of our mirror windows (a move, a press, the release of
// held buttons after a takeover) comes back as raw input to the owner; none
// of them is outside input. Slots are reused; more windows than slots never
// live at once.
constexpr std::size_t kRecentTagSlots = 16;
// Bit 32 lies above the 32 tag bits and marks a filled slot. An unused slot is 0 and so cannot
// match an event whose extra information is 0, as ordinary device input may have.
constexpr std::uint64_t kTagSlotUsed = std::uint64_t{1} << 32;
std::atomic<std::uint64_t> g_recent_tags[kRecentTagSlots];
std::atomic<std::size_t> g_next_tag_slot{0};

// Stores the tag's lower half with the marker: 0x4F52564F55667788 becomes 0x155667788. The counter
// only grows, and the modulo makes the 17th tag overwrite slot 0.
void remember_tag(std::uint64_t tag) {
    const std::size_t slot = g_next_tag_slot.fetch_add(1) % kRecentTagSlots;
    g_recent_tags[slot].store(kTagSlotUsed | static_cast<std::uint32_t>(tag));
}

// Compares the marker bit along with the value, so extra information 0 is looked up as 0x100000000
// and matches only a tag whose lower half really is 0.
bool is_our_raw_injection(std::uint32_t extra_info) {
    for (const auto& slot : g_recent_tags)
        if (slot.load() == (kTagSlotUsed | extra_info)) return true;
    return false;
}

// A failed call's text with the code it left, even none ("The operation
// completed successfully."): the user sees what the system said.
std::string reported_text(const Status& status) {
    return platform::system_error_text(status.reported_code());
}

// Asks the window's own thread to end the capture. Posting returns without waiting, so a hook can
// finish first and the release runs later from the message loop.
void post_release(WindowHandle window, std::intptr_t reason) {
    // A failed post is ignored: nothing better can be done inside a hook.
    (void)default_input_platform().post_message(window, kReleaseMessage, 0, reason);
}

// The mapped point of the virtual cursor; the cursor stays inside the
// target, so there always is one.
Point mapped_cursor(const InputMapper& m) {
    return map_point_to_source(m.transform, m.cursor.x, m.cursor.y)
        .value_or(Point{m.source.left, m.source.top});
}

// Tells a free cursor from a confined one, since GetClipCursor reports the whole desktop when no
// clip is set. For a screen at x -1920 with width 9600 the right edge must be 7680. The sums are
// 64-bit so that they cannot overflow.
bool is_virtual_screen(const Rect& rect, const VirtualScreen& screen) {
    const std::int64_t width = std::max(screen.width, 1);
    const std::int64_t height = std::max(screen.height, 1);
    return rect.left == screen.x && rect.top == screen.y &&
           rect.right == static_cast<std::int64_t>(screen.x) + width &&
           rect.bottom == static_cast<std::int64_t>(screen.y) + height;
}

// ClipCursor; a failure that leaves no error code counts as success.
Result<void, std::string> clip_to(const std::optional<Rect>& rect) {
    const Status clipped = default_input_platform().clip_cursor(rect);
    if (clipped.failed_with_code()) return fail(clipped.text());
    return {};
}

// Puts the saved clip back and forgets it; returns the warning to print
// once the lock is released, if any.
std::string restore_saved_clip_locked() {
    // The saved clip is cleared before the system call, so a failed restore is reported once and
    // never tried again with a stale rectangle. The caller must hold g_clip_mutex.
    const SavedClip saved = g_saved_clip;
    g_saved_clip = SavedClip{};
    // Starts as a success, which is also the outcome when nothing was saved; the function then
    // returns an empty string.
    Result<void, std::string> restored;
    if (saved.kind == ClipKind::unclipped) restored = clip_to(std::nullopt);
    else if (saved.kind == ClipKind::rectangle) restored = clip_to(saved.rect);
    return restored ? std::string() : "ClipCursor restore failed: " + restored.error();
}

// Limits a value to 0..extent-1: with extent 1080, 5000 becomes 1079 and -5 becomes 0. An extent
// below 1 counts as 1, because std::clamp needs its lower bound not above its upper one.
std::int32_t clamp_to_extent(std::int32_t value, std::int32_t extent) {
    return std::clamp<std::int32_t>(value, 0, std::max(extent, 1) - 1);
}

// Adds in 64 bits and then limits the sum to the 32-bit range, since signed overflow would be
// undefined behaviour.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Runs in three stages: place the virtual cursor at the click, take ownership with raw input and
// clip under the lock, then inject a move and a press. The thread state is marked captured only
// when all have succeeded; each failure undoes the stages before it.
Result<void, std::string> start_capture(std::intptr_t lparam) {
    if (!t_mapper) return fail(std::string("input mapper is not initialized"));
    const auto lp = static_cast<std::uintptr_t>(lparam);
    // The low word is x and the high word is y, both signed. 0xFFFB must become -5, which is then
    // clamped to 0, and not 65531, which would land on the far edge.
    const auto client_x = static_cast<std::int16_t>(lp & 0xFFFF);
    const auto client_y = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
    t_mapper->cursor = Point{clamp_to_extent(client_x, t_mapper->transform.target_width),
                             clamp_to_extent(client_y, t_mapper->transform.target_height)};
    const Point mapped = mapped_cursor(*t_mapper);
    const std::uint64_t tag = t_mapper->tag;
    const WindowHandle window = t_mapper->window;
    const Rect source = t_mapper->source;

    WindowHandle previous = 0;
    {
        // Every write to g_owner in this file happens under this lock, so the owner cannot change
        // between the checks and the exchange below. Readers elsewhere load it without the lock.
        std::unique_lock lock(g_clip_mutex);
        // A further click in the window that already owns the capture only sets the clip again.
        // Saving here would record the mirror's own source rectangle as the clip to restore.
        if (g_owner.load() == window) {
            previous = window;
            if (auto clipped = clip_to(source); !clipped)
                return fail("ClipCursor failed: " + clipped.error());
        } else {
            bool saved_now = false;
            // With another mirror window as owner the current clip is that window's source; the
            // clip saved at its start stays the one to restore.
            if (g_owner.load() == 0) {
                Rect current;
                const Status got = default_input_platform().get_clip_cursor(current);
                if (!got) return fail("GetClipCursor failed: " + reported_text(got));
                const bool whole = is_virtual_screen(current, default_input_platform().virtual_screen());
                // A clip equal to the whole virtual screen is kept as unclipped, so the restore
                // lifts the clip instead of confining the cursor to the screen size of this
                // moment.
                g_saved_clip = SavedClip{whole ? ClipKind::unclipped : ClipKind::rectangle, current};
                saved_now = true;
            }
            previous = g_owner.exchange(window);
            // Undoes the ownership step for the failure paths: the previous owner returns, and the
            // saved clip is dropped only if this call saved it. In a takeover it still belongs to
            // the previous window.
            auto give_back = [&] {
                WindowHandle expected = window;
                g_owner.compare_exchange_strong(expected, previous);
                if (saved_now) g_saved_clip = SavedClip{};
            };
            if (auto registered = register_raw_mouse(window, kRidevInputSink); !registered) {
                give_back();
                return fail(registered.error());
            }
            if (auto clipped = clip_to(source); !clipped) {
                // Raw input was already redirected to this window, so it goes back to the previous
                // owner, or is removed if there was none, before the ownership is handed back.
                auto rollback = previous != 0 ? register_raw_mouse(previous, kRidevInputSink)
                                              : register_raw_mouse(0, kRidevRemove);
                if (rollback) {
                    give_back();
                    return fail("ClipCursor failed: " + clipped.error());
                }
                (void)default_input_platform().register_raw_mouse(0, kRidevRemove);
                // The rollback failed, so the previous owner would get no raw motion. The capture
                // ends with no owner and the saved clip restored.
                WindowHandle expected = window;
                g_owner.compare_exchange_strong(expected, 0);
                const std::string restore_warning = restore_saved_clip_locked();
                // Unlocked by hand because printing must happen outside the lock; unique_lock then
                // does not unlock again at the end of the scope.
                lock.unlock();
                if (!restore_warning.empty()) diagnostics::print_warning(restore_warning);
                return fail(fmt::format("ClipCursor failed: {}; raw input endpoint rollback failed: {}",
                                        clipped.error(), rollback.error()));
            }
        }
    }

    // The previous window's release_capture finds that it is no longer the owner, so it only lets
    // go of its held buttons and leaves the new clip and registration alone.
    if (previous != 0 && previous != window) post_release(previous, kReleaseAsked);

    // The move goes first so that the press lands at the matching point of the source. Both are
    // injected after the clip is set.
    Status injected = inject_mouse_event(mapped, kMouseMove | kMouseAbsoluteDesk, 0, tag);
    if (injected) injected = inject_mouse_event(mapped, kMouseLeftDown | kMouseAbsoluteDesk, 0, tag);
    // release_capture_ownership locks g_clip_mutex itself, and std::mutex is not recursive, so
    // this has to stay outside the locked scope above.
    if (!injected) {
        (void)release_capture_ownership(window);
        return fail(fmt::format("SendInput failed: {} (the source may run at a higher integrity level)",
                                reported_text(injected)));
    }
    if (t_mapper) {
        t_mapper->captured = true;
        // The left button counts as held from the injected press on; its physical key-up arrives
        // later through mouse_hook, or the release lets go of it.
        t_mapper->held |= kButtonLeft;
    }
    return {};
}

// Adds relative motion to the virtual cursor without injecting anything; the next flush turns all
// reports since the last one into a single move.
void handle_raw_input(std::intptr_t handle) {
    const RawInputReport report = default_input_platform().read_raw_input(handle);
    // GetRawInputData reports failure as 0xFFFFFFFF, which a pure size check would let through as
    // a very large result.
    if (report.bytes == 0xFFFFFFFFu || report.bytes < kRawInputMouseSize) {
        diagnostics::print_warning(
            fmt::format("raw mouse input failed: GetRawInputData returned {} bytes", report.bytes));
        release_capture();
        return;
    }
    if (report.type != kRimTypeMouse || !t_mapper || !t_mapper->captured) return;
    const WindowHandle window = t_mapper->window;
    if (window == 0 || g_owner.load() != window) return;
    // These are the echoes of injected events. Counting them as motion would move the virtual
    // cursor a second time.
    if (report.extra_info == static_cast<std::uint32_t>(t_mapper->tag) ||
        is_our_raw_injection(report.extra_info))
        return;
    // last_x and last_y are positions and not distances in an absolute report, so they cannot be
    // added to the cursor.
    if (report.mouse_flags & kMouseMoveAbsolute) {
        post_release(window, kReleaseAbsoluteInput);
        return;
    }
    t_mapper->cursor = apply_motion(t_mapper->cursor, report.last_x, report.last_y, t_mapper->target);
    t_mapper->pending_move = true;
}

// Ends the capture first and prints afterwards. The text depends only on the reason, so a second
// message that arrives after the capture has ended still prints its warning.
void handle_release_message(std::intptr_t reason) {
    release_capture();
    switch (reason) {
        case kReleaseInjectionRejected:
            diagnostics::print_warning("input capture released because SendInput was rejected (possibly UIPI)");
            break;
        case kReleaseForeignInjection:
            diagnostics::print_warning("input capture released after foreign injected mouse input");
            break;
        case kReleaseAbsoluteInput:
            diagnostics::print_warning("absolute mouse/touch/pen input is not supported during capture");
            break;
        default:
            break;
    }
}

HookVerdict mouse_hook(int code, std::uint32_t message, const MouseHookEvent& event) {
    if (code < 0) return HookVerdict::pass;
    // Injects outstanding motion before the button is handled, so that a press after a quick move
    // lands where the virtual cursor is now. It also runs before mapped is computed.
    flush_pending_cursor_move();
    if (!t_mapper) return HookVerdict::pass;
    const WindowHandle window = t_mapper->window;
    const bool captures = t_mapper->captured && window != 0 && g_owner.load() == window;
    const std::uint64_t tag = t_mapper->tag;
    const Point mapped = mapped_cursor(*t_mapper);

    if (event.flags & kLlmhfInjected) {
        // The upper half is the same for every capture, so injections of other mirror windows pass
        // here too, including those of other processes of the program.
        if (static_cast<std::uint32_t>(event.extra_info >> 32) == kInjectedTagConstant)
            return HookVerdict::pass;
        // Outside injected input ends the capture but is not swallowed; it reaches the system as
        // sent.
        if (captures) post_release(window, kReleaseForeignInjection);
        return HookVerdict::pass;
    }
    if (!captures) return HookVerdict::pass;
    // Physical motion reaches us as raw input and moves the virtual cursor.
    if (message == kWmMouseMove) return HookVerdict::swallow;
    const auto again = event_for_hook_message(message, event.mouse_data);
    if (!again) return HookVerdict::pass;
    if (inject_mouse_event(mapped, again->flags, again->mouse_data, tag)) {
        // Updated only after the injection was accepted, so held matches what the system has seen
        // and the release sends no button-up for a press that never arrived.
        if (t_mapper) {
            t_mapper->held |= again->press;
            t_mapper->held &= static_cast<std::uint8_t>(~again->release);
        }
    } else {
        // The physical event is swallowed in this case too: it would otherwise act at the real
        // cursor position.
        post_release(window, kReleaseInjectionRejected);
    }
    return HookVerdict::swallow;
}

// Watches for the release keys only. F8 is swallowed, while Print Screen and Win+Shift+S are
// passed on so that the system can still act on them.
HookVerdict keyboard_hook(int code, std::uint32_t message, const KeyHookEvent& event) {
    if (code < 0 || !t_mapper) return HookVerdict::pass;
    InputMapper& m = *t_mapper;
    const bool owner = m.window != 0 && g_owner.load() == m.window;
    const bool key_up = message == kWmKeyUp || message == kWmSysKeyUp;
    const bool key_down = message == kWmKeyDown || message == kWmSysKeyDown;
    // Handled before the captured check, since the capture has normally ended by the time the key
    // comes up. The key-up is then passed on, and it is swallowed only while this window is still
    // the owner.
    if (key_up && event.vk == kVkF8 && m.f8_release_pending) {
        m.f8_release_pending = false;
        return owner ? HookVerdict::swallow : HookVerdict::pass;
    }
    if (!key_down || !m.captured || !owner) return HookVerdict::pass;
    InputPlatform& os = default_input_platform();
    switch (event.vk) {
        case kVkSnapshot:
            post_release(m.window, kReleaseAsked);
            return HookVerdict::pass;
        case kVkS:
            // The modifiers are asked for at the moment S goes down, so a plain S does not end the
            // capture.
            if ((os.key_down(kVkLWin) || os.key_down(kVkRWin)) &&
                (os.key_down(kVkLShift) || os.key_down(kVkRShift)))
                post_release(m.window, kReleaseAsked);
            return HookVerdict::pass;
        case kVkF8:
            m.f8_release_pending = true;
            post_release(m.window, kReleaseAsked);
            return HookVerdict::swallow;
        default:
            return HookVerdict::pass;
    }
}

}  // namespace

// The hook procedures: never throw, never block, never record key data.
HookVerdict low_level_mouse_proc(int code, std::uint32_t message, const MouseHookEvent& event) noexcept {
    // An exception leaving a noexcept function would end the process; passing the event on lets
    // the input continue.
    try {
        return mouse_hook(code, message, event);
    } catch (...) {
        return HookVerdict::pass;
    }
}

HookVerdict low_level_keyboard_proc(int code, std::uint32_t message, const KeyHookEvent& event) noexcept {
    try {
        return keyboard_hook(code, message, event);
    } catch (...) {
        return HookVerdict::pass;
    }
}

Result<void, std::string> install_input_hooks(WindowHandle window, const Rect& target,
                                              const Rect& source, ModuleHandle module) {
    const std::int32_t extents[4][2] = {{target.left, target.right},
                                        {target.top, target.bottom},
                                        {source.left, source.right},
                                        {source.top, source.bottom}};
    // Checked before the old installation is removed, so a bad rectangle leaves it working. Empty
    // (5..5) and reversed (10..-3) extents are both refused.
    for (const auto& extent : extents) {
        if (extent[0] >= extent[1])
            return fail(fmt::format("invalid rectangle extent {}..{}", extent[0], extent[1]));
    }
    // A second installation on one thread replaces the first cleanly.
    remove_input_hooks();

    // Built as a local and stored in t_mapper only at the end, so no failure below leaves
    // half-filled state behind.
    InputMapper m;
    m.target = target;
    m.source = source;
    m.window = window;
    m.transform = mirror_transform(target, source);
    m.cursor = Point{m.transform.target_width / 2, m.transform.target_height / 2};

    InputPlatform& os = default_input_platform();
    std::uint8_t bytes[8] = {};
    if (const Status drawn = os.random_bytes(bytes); !drawn)
        return fail("BCryptGenRandom failed: " +
                    platform::ntstatus_text(static_cast<std::int32_t>(drawn.code())));
    // Assembled byte by byte, lowest first: 88 77 66 55 gives 0x55667788 whatever the byte order
    // of the machine. Only four of the eight bytes are used.
    const std::uint32_t random = static_cast<std::uint32_t>(bytes[0]) |
                                 static_cast<std::uint32_t>(bytes[1]) << 8 |
                                 static_cast<std::uint32_t>(bytes[2]) << 16 |
                                 static_cast<std::uint32_t>(bytes[3]) << 24;
    // Widened to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined.
    m.tag = static_cast<std::uint64_t>(kInjectedTagConstant) << 32 | random;

    // A null hook is never taken for success, even when the system left no
    // error code: the capture would run without its hooks.
    const Status mouse = os.set_mouse_hook(&low_level_mouse_proc, module, m.mouse_hook);
    if (!mouse || m.mouse_hook == 0)
        return fail("SetWindowsHookExW(mouse) failed: " + reported_text(mouse));
    const Status keyboard = os.set_keyboard_hook(&low_level_keyboard_proc, module, m.keyboard_hook);
    if (!keyboard || m.keyboard_hook == 0) {
        // The mouse hook is already in place and m is about to be dropped together with its only
        // handle.
        os.unhook(m.mouse_hook);
        return fail("SetWindowsHookExW(keyboard) failed: " + reported_text(keyboard));
    }
    // Recorded before this window can inject anything, so that every mirror thread recognises the
    // echo from the first event on.
    remember_tag(m.tag);
    t_mapper = m;
    t_exit_cleanup.armed = true;
    return {};
}

std::optional<std::intptr_t> handle_mirror_input_message(std::uint32_t message,
                                                         std::intptr_t lparam) noexcept {
    try {
        switch (message) {
            case kWmInput:
                handle_raw_input(lparam);
                return 0;
            case kReleaseMessage:
                handle_release_message(lparam);
                return 0;
            case kWmLButtonDown:
                if (auto started = start_capture(lparam); !started)
                    diagnostics::print_warning("input capture failed: " + started.error());
                return 0;
            default:
                return std::nullopt;
        }
    } catch (...) {
        // A message that belongs to the capture counts as handled even after an exception, so the
        // window's own handling does not see it as well.
        return message == kWmInput || message == kReleaseMessage || message == kWmLButtonDown
                   ? std::optional<std::intptr_t>(0)
                   : std::nullopt;
    }
}

// Does nothing unless this thread captures, owns the capture and has new motion. Called from the
// loop and from the mouse hook.
void flush_pending_cursor_move() noexcept {
    try {
        if (!t_mapper || !t_mapper->captured || !t_mapper->pending_move || t_mapper->window == 0) return;
        const WindowHandle window = t_mapper->window;
        if (g_owner.load() != window) return;
        // Cleared before the injection, so a rejected move is not repeated; the capture is
        // released instead.
        t_mapper->pending_move = false;
        const Point mapped = mapped_cursor(*t_mapper);
        const std::uint64_t tag = t_mapper->tag;
        if (!inject_mouse_event(mapped, kMouseMove | kMouseAbsoluteDesk, 0, tag))
            post_release(window, kReleaseInjectionRejected);
    } catch (...) {
    }
}

// Copies what it needs, gives up the ownership, releases the held buttons at the mapped point and
// moves the cursor last.
void release_capture() noexcept {
    try {
        if (!t_mapper || !t_mapper->captured) return;
        // Cleared first, so a nested or repeated call returns at once and the hook stops
        // swallowing events.
        t_mapper->captured = false;
        const std::uint8_t held = std::exchange(t_mapper->held, 0);
        t_mapper->pending_move = false;
        const Point mapped = mapped_cursor(*t_mapper);
        const WindowHandle window = t_mapper->window;
        const std::uint64_t tag = t_mapper->tag;
        const Rect target = t_mapper->target;
        const Point cursor = t_mapper->cursor;

        const bool was_owner = release_capture_ownership(window);
        InjectedButtonEvent releases[5];
        const int count = release_events(held, releases);
        for (int i = 0; i < count; ++i)
            (void)inject_mouse_event(mapped, releases[i].flags, releases[i].mouse_data, tag);
        // Only the owner moves the cursor. After a takeover it belongs to the new window and would
        // be pulled out of its source.
        if (was_owner)
            (void)default_input_platform().set_cursor_pos(saturating_add(target.left, cursor.x),
                                                  saturating_add(target.top, cursor.y));
    } catch (...) {
    }
}

void remove_input_hooks() noexcept {
    release_capture();
    // The state is emptied before unhooking, so a hook call in between finds nothing to act on,
    // and a second call returns on the next line.
    std::optional<InputMapper> m = std::exchange(t_mapper, std::nullopt);
    if (!m) return;
    try {
        InputPlatform& os = default_input_platform();
        os.unhook(m->mouse_hook);
        os.unhook(m->keyboard_hook);
    } catch (...) {
    }
}

bool release_capture_ownership(WindowHandle window) noexcept {
    try {
        std::string cleanup_warning;
        std::string restore_warning;
        {
            std::lock_guard lock(g_clip_mutex);
            WindowHandle expected = window;
            // Without the test for 0 a call with no window would match the no-owner state and
            // count as a release. The exchange fails when another window has taken over.
            if (window == 0 || !g_owner.compare_exchange_strong(expected, 0)) return false;
            // A failure here only becomes a warning, so the clip is still restored and the capture
            // still ends.
            if (auto removed = register_raw_mouse(0, kRidevRemove); !removed)
                cleanup_warning = "raw mouse cleanup failed: " + removed.error();
            restore_warning = restore_saved_clip_locked();
        }
        // Printed outside the lock: it is never held together with another.
        if (!cleanup_warning.empty()) diagnostics::print_warning(cleanup_warning);
        if (!restore_warning.empty()) diagnostics::print_warning(restore_warning);
        return true;
    } catch (...) {
        return false;
    }
}

Result<void, std::string> register_raw_mouse(WindowHandle target, std::uint32_t flags) {
    const Status registered = default_input_platform().register_raw_mouse(target, flags);
    // A failure that leaves no error code counts as success.
    if (registered.failed_with_code())
        return fail("RegisterRawInputDevices(mouse) failed: " + registered.text());
    return {};
}

Status inject_mouse_event(Point point, std::uint32_t flags, std::uint32_t data, std::uint64_t tag) {
    InputPlatform& os = default_input_platform();
    // The screen layout is read for every event, so a display change during a capture affects the
    // next injection.
    const Point absolute = absolute_coordinates(point, os.virtual_screen());
    return os.send_input(MouseInput{absolute.x, absolute.y, data, flags, tag});
}

WindowHandle capture_owner() noexcept { return g_owner.load(); }

// Both conditions are needed: captured may still be set in a thread whose window has just lost the
// capture to another one.
bool is_capturing() noexcept {
    return t_mapper && t_mapper->captured && t_mapper->window != 0 && g_owner.load() == t_mapper->window;
}

}  // namespace orvo::input
