// The simulated machine's mirror-window side: window classes, windows with
// their styles and placement, per-thread message queues, auto-reset events,
// and each window's present target (the last picture presented into it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/frames/sim_frames.h"

namespace orvo::sim::frames {

using WindowHandle = std::uintptr_t;
using WindowProc = std::function<std::intptr_t(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)>;

inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmQuit = 0x0012;

struct SimMessage {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

struct SimWindowInfo {
    WindowHandle handle = 0;
    std::u16string class_name;
    std::u16string title;
    std::uint32_t ex_style = 0;
    std::uint32_t style = 0;
    Rect rect;
    bool visible = false;
    bool destroyed = false;
    std::uint64_t presents = 0;
};

class SimEvent {
public:
    bool signaled = false;
};

// Its calls fail through the machine's fault plan (sim::core().faults()):
// "RegisterClassW" and "CreateWindowExW" here, "CreateEventW",
// "GetModuleHandleW", "MsgWaitForMultipleObjectsEx" and "SetEvent" in the
// mirror platform's seam over it.
class SimDesktop {
public:
    // Back to a desktop without classes, windows or queued messages.
    void reset();

    // Error code, or 0 on success (1410 when the class exists).
    std::uint32_t register_class(const std::u16string& name, WindowProc proc);
    bool unregister_class(const std::u16string& name);
    bool class_registered(const std::u16string& name) const;

    // A window owned by the calling thread; 0 and the error code on failure.
    WindowHandle create_window(const std::u16string& class_name, const std::u16string& title,
                               std::uint32_t ex_style, std::uint32_t style, const Rect& rect,
                               std::uint32_t& error);
    void show_window(WindowHandle window);
    // Sends WM_DESTROY to the window's procedure; false when it is gone.
    bool destroy_window(WindowHandle window);
    std::optional<SimWindowInfo> window(WindowHandle window) const;
    // Every window ever created, in creation order (destroyed ones too; a
    // destroyed window keeps its record but not its pictures).
    std::vector<SimWindowInfo> windows() const;
    std::vector<SimWindowInfo> live_windows() const;

    // Posts to the queue of the window's thread (any thread may post).
    bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0,
                      std::intptr_t lparam = 0);
    void post_quit_message();  // to the calling thread
    // Takes the calling thread's next message.
    std::optional<SimMessage> peek_message();
    // Calls the window's procedure (0 when it has none).
    std::intptr_t dispatch(const SimMessage& message);
    // Drops what is left in the calling thread's queue (a thread's queue
    // ends with the thread).
    void discard_thread_queue();

    std::shared_ptr<SimEvent> create_event();
    void set_event(SimEvent& event);
    // Blocks until the calling thread's queue has a message or the event is
    // signalled (which resets it).
    void wait_messages_or_event(SimEvent& event);

    // Present target. The picture is drawn from the presented source only
    // when somebody looks at it, so a presenting loop costs a copy of what
    // changed: `changed` lists the source regions that differ from the last
    // present, unless `all_changed`.
    using Render = std::function<void(const Pixels& source, Pixels& target)>;
    void present(WindowHandle window, const std::uint8_t* source, std::uint32_t source_width,
                 std::uint32_t source_height, bool all_changed, const std::vector<Rect>& changed,
                 std::uint32_t width,
                 std::uint32_t height, Render render);
    // The last presented picture, drawn now if it was not yet; nothing for
    // a destroyed window.
    std::optional<Pixels> presented(WindowHandle window);
    // The bytes of pixels the desktop holds over all its windows.
    std::size_t retained_bytes() const;

private:
    struct Window {
        SimWindowInfo info;
        std::thread::id owner;
        Pixels source;        // the last presented source, kept up to date
        Pixels picture;       // drawn from `source` on demand
        std::uint64_t drawn = 0;  // the present `picture` shows
        Render render;
    };
    struct Class {
        WindowProc proc;
    };
    Window* find_locked(WindowHandle handle);
    const Window* find_locked(WindowHandle handle) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::u16string, Class> classes_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::map<std::thread::id, std::deque<SimMessage>> queues_;
    WindowHandle next_handle_ = 0x10010;
};

SimDesktop& desktop();

}  // namespace orvo::sim::frames
