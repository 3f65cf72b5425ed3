// The renderer's windowing seam on the simulated desktop; the input capture
// is the real one, over the simulated machine's input.
#include <fmt/format.h>

#include "common/text.h"
#include "platform/fs.h"
#include "renderer/mirror_platform.h"
#include "renderer/mirror_window.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"

namespace orvo::renderer {
namespace {

namespace sf = orvo::sim::frames;

// Wake event backed by an event of the simulated desktop. The shared pointer keeps that event
// alive for as long as the renderer or its draw worker holds the wake.
class SimWake final : public WakeEvent {
public:
    explicit SimWake(std::shared_ptr<sf::SimEvent> e) : event(std::move(e)) {}
    bool set() noexcept override {
        // A hit for this name makes the call report failure and leaves the event unset, so a
        // waiter is not woken by it.
        if (sim::core().hit("SetEvent")) return false;
        sf::desktop().set_event(*event);
        return true;
    }
    std::shared_ptr<sf::SimEvent> event;
};

// Keeps no state of its own; windows, events and queues live in the simulated desktop. It must be
// owned by a shared_ptr, as default_mirror_platform does, or weak_from_this yields an empty
// pointer and the window procedure answers 0 to everything.
class SimMirrorPlatform final : public MirrorPlatform,
                                public std::enable_shared_from_this<SimMirrorPlatform> {
public:
    Result<std::shared_ptr<WakeEvent>, platform::OsError> create_wake_event() override {
        if (auto code = sim::core().hit("CreateEventW")) return fail(platform::win32_error(*code));
        return std::shared_ptr<WakeEvent>(std::make_shared<SimWake>(sf::desktop().create_event()));
    }
    Result<ModuleHandle, platform::OsError> module_handle() override {
        if (auto code = sim::core().hit("GetModuleHandleW")) return fail(platform::win32_error(*code));
        return ModuleHandle{0x400000};
    }
    std::uint32_t process_id() override { return platform::current_process_id(); }

    platform::Status register_class(const std::u16string& name, ModuleHandle) override {
        // The procedure handed to the desktop holds only a weak reference, so a registered class
        // does not keep the platform alive. A message that arrives after the platform is gone gets
        // 0.
        std::weak_ptr<SimMirrorPlatform> self = weak_from_this();
        auto code = sf::desktop().register_class(
            name, [self](sf::WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) -> std::intptr_t {
                auto platform = self.lock();
                if (!platform) return 0;
                return mirror_window_proc(*platform, w, m, wp, lp);
            });
        if (code != 0) return platform::Status::failure(code);
        return {};
    }
    void unregister_class(const std::u16string& name, ModuleHandle) noexcept override {
        sf::desktop().unregister_class(name);
    }
    Result<WindowHandle, platform::OsError> create_window(const std::u16string& class_name,
                                                          const Rect& target, ModuleHandle) override {
        // Filled in by the desktop and read only when the returned window is zero.
        std::uint32_t error = 0;
        auto window = sf::desktop().create_window(class_name, u"ORVO", kMirrorExStyle, kMirrorStyle,
                                                  target, error);
        if (!window) return fail(platform::win32_error(error));
        return WindowHandle{window};
    }
    void show_window(WindowHandle window) noexcept override { sf::desktop().show_window(window); }
    void destroy_window(WindowHandle window) noexcept override {
        // An exception leaving a noexcept function would end the process, so a failed destroy is
        // swallowed and the caller's teardown can go on to unregister the class.
        try {
            sf::desktop().destroy_window(window);
        } catch (...) {
        }
    }


    bool drain_messages() override {
        while (auto message = sf::desktop().peek_message()) {
            // Tested before dispatch, because a quit message is meant for the loop and not for a
            // window. Messages behind it stay queued, and run_mirror_window answers true by
            // setting its stop flag.
            if (message->message == sf::kWmQuit) return true;
            sf::desktop().dispatch(*message);
        }
        return false;
    }
    platform::Status wait_messages_or_event(WakeEvent& event) override {
        if (auto code = sim::core().hit("MsgWaitForMultipleObjectsEx")) {
            return platform::Status::failure(*code);
        }
        // The cast is unchecked: the event must come from this platform's create_wake_event.
        sf::desktop().wait_messages_or_event(*static_cast<SimWake&>(event).event);
        return {};
    }
    void post_quit_message() noexcept override { sf::desktop().post_quit_message(); }
    std::intptr_t default_window_proc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) noexcept override {
        return 0;
    }
    // Destroying the window during teardown can make the window procedure post a quit message
    // after the last drain. Discarding the queue keeps it from stopping a later mirror window on
    // the same thread.
    void end_thread() noexcept override { sf::desktop().discard_thread_queue(); }
};

}  // namespace

std::shared_ptr<MirrorPlatform> default_mirror_platform() {
    static std::shared_ptr<MirrorPlatform> instance = std::make_shared<SimMirrorPlatform>();
    return instance;
}

}  // namespace orvo::renderer
