// The simulated machine's mouse and keyboard: a cursor with its clip, the
// virtual screen, low-level hooks called on the threads that installed
// them, raw input registration and reports, SendInput, window message
// queues for the windows that take input, and the key state. Physical and
// injected events queue up and are delivered by process_input(), as the
// system's input thread would; every call can be made to fail through the
// machine's fault plan (sim::core().faults()).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "input/input_platform.h"
#include "sim/core/sim_calls.h"

namespace orvo::sim {

// Names the fault plan knows: "SetWindowsHookExW(mouse)",
// "SetWindowsHookExW(keyboard)", "UnhookWindowsHookEx", "ClipCursor",
// "GetClipCursor", "RegisterRawInputDevices", "GetRawInputData" (the fault's
// code is the byte count returned), "SendInput", "PostMessageW",
// "SetCursorPos", "BCryptGenRandom" (the code is the status returned).
class SimInput final {
public:
    using MessageHandler = std::function<void(std::uint32_t message, std::intptr_t lparam)>;
    // Runs a function on another thread and waits for it.
    using Executor = std::function<void(const std::function<void()>&)>;

    // A mouse event after the hooks let it through.
    struct Delivered {
        std::uint32_t message = 0;
        Point point;
        bool injected = false;
        std::uint64_t extra_info = 0;
        std::uint32_t mouse_data = 0;
    };
    struct DeliveredKey {
        std::uint32_t vk = 0;
        bool down = false;
    };

    SimInput();
    // Back to the state of a new one.
    void reset();

    // Machine set-up.
    void set_virtual_screen(const input::VirtualScreen& screen);
    void set_random(std::uint64_t value);
    // A window on the calling thread that receives posted messages and the
    // left clicks that land on it.
    void add_window(input::WindowHandle window, const Rect& rect, MessageHandler handler);
    void remove_window(input::WindowHandle window);
    // Lets hooks and windows owned by `thread` be reached from other threads.
    void set_executor(std::thread::id thread, Executor executor);

    // The user and other programs.
    void physical_move(std::int32_t dx, std::int32_t dy);
    void physical_absolute(std::int32_t x, std::int32_t y);  // pen or touch
    void physical_button(std::uint32_t message, std::uint32_t mouse_data = 0);
    void physical_key(std::uint32_t vk, bool down);
    void foreign_injection(const input::MouseInput& input);

    // Delivers queued input through the hooks; true when anything was.
    bool process_input();
    // Dispatches the queued messages of the calling thread's windows.
    bool pump();
    bool idle();

    // What the machine looks like now.
    Point cursor();
    std::optional<Rect> clip();
    std::optional<input::WindowHandle> raw_mouse_target();  // nullopt: not registered
    std::size_t hook_count();
    std::vector<input::MouseInput> injected();  // accepted SendInput records
    std::vector<Delivered> delivered();
    std::vector<DeliveredKey> delivered_keys();
    std::uint8_t buttons_down();  // held-button bits as the system sees them
    void clear_logs();
    // Messages posted and not yet dispatched, per window.
    std::size_t queued_messages(input::WindowHandle window);

    // The input calls, as the capture makes them (through
    // input_platform_sim.cpp).
    platform::Status set_mouse_hook(input::MouseHookProc proc, input::ModuleHandle module,
                                    std::uintptr_t& hook);
    platform::Status set_keyboard_hook(input::KeyHookProc proc, input::ModuleHandle module,
                                       std::uintptr_t& hook);
    void unhook(std::uintptr_t hook);
    platform::Status clip_cursor(const std::optional<Rect>& rect);
    platform::Status get_clip_cursor(Rect& rect);
    platform::Status register_raw_mouse(input::WindowHandle target, std::uint32_t flags);
    input::RawInputReport read_raw_input(std::intptr_t handle);
    platform::Status send_input(const input::MouseInput& input);
    input::VirtualScreen virtual_screen();
    platform::Status post_message(input::WindowHandle window, std::uint32_t message,
                                  std::uintptr_t wparam, std::intptr_t lparam);
    platform::Status set_cursor_pos(std::int32_t x, std::int32_t y);
    bool key_down(std::uint32_t vk);
    platform::Status random_bytes(std::uint8_t (&bytes)[8]);

private:
    struct Hook {
        std::uintptr_t handle = 0;
        std::thread::id thread;
        input::MouseHookProc mouse = nullptr;
        input::KeyHookProc key = nullptr;
    };
    struct Window {
        Rect rect;
        std::thread::id thread;
        MessageHandler handler;
        std::deque<std::pair<std::uint32_t, std::intptr_t>> queue;
    };
    enum class EventKind { relative, absolute, injected, key };
    struct Event {
        EventKind kind = EventKind::relative;
        std::int32_t x = 0, y = 0;  // delta, or desktop point
        std::uint32_t message = 0;  // for physical buttons and keys
        std::uint32_t mouse_data = 0;
        input::MouseInput input;    // for injected events
        bool key_down = false;
    };

    void run_on(std::thread::id thread, const std::function<void()>& fn);
    Point clamp_to_clip_locked(Point p) const;
    void raw_report_locked(bool absolute, std::int32_t x, std::int32_t y, std::uint64_t extra);
    void deliver_mouse(const Event& event);
    void deliver_key(const Event& event);
    std::uint32_t fault_code(SimCall call, bool& failed);

    std::mutex mutex_;
    input::VirtualScreen screen_{0, 0, 1920, 1080};
    Point cursor_{960, 540};
    std::optional<Rect> clip_;
    std::vector<Hook> hooks_;  // newest first
    std::uintptr_t next_handle_ = 0x1000;
    std::optional<std::pair<input::WindowHandle, std::uint32_t>> raw_mouse_;
    std::map<std::intptr_t, input::RawInputReport> raw_reports_;
    std::intptr_t next_raw_ = 0x5000;
    std::map<input::WindowHandle, Window> windows_;
    std::vector<input::WindowHandle> window_order_;  // topmost last
    std::map<std::thread::id, Executor> executors_;
    std::deque<Event> events_;
    std::vector<input::MouseInput> injected_;
    std::vector<Delivered> delivered_;
    std::vector<DeliveredKey> delivered_keys_;
    std::map<std::uint32_t, bool> keys_;
    std::uint8_t buttons_ = 0;
    std::uint64_t random_ = 0x0123456789ABCDEFull;
};

// The machine's input for code that uses the default platform on host.
SimInput& shared_input();

// A thread that runs functions handed to it, one at a time, while the caller
// waits: a renderer thread in tests. Registered as the executor for itself.
class SimThread {
public:
    explicit SimThread(SimInput& input);
    ~SimThread();
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;
    void run(const std::function<void()>& fn);
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop();
    SimInput& input_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<std::function<void()>, bool*>> work_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orvo::sim
