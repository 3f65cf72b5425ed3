// What the renderer thread needs of the windowing system: the wake event,
// the mirror window's class and window, its message queue, and the input
// capture on it. Win32 in the product, the simulated desktop on host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "gpu_renderer/draw_error.h"
#include "platform/os_error.h"

namespace orvo::renderer {

using WindowHandle = std::uintptr_t;
using ModuleHandle = std::uintptr_t;

inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmQuit = 0x0012;

// WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, and WS_POPUP.
inline constexpr std::uint32_t kMirrorExStyle = 0x08000088u;
inline constexpr std::uint32_t kMirrorStyle = 0x80000000u;
// What wakes the renderer thread's message wait: input, posted, sent,
// timer, paint and hot-key messages (QS_ALLINPUT without the touch and
// pointer bits that the SDK adds to it for Windows 8 and later).
inline constexpr std::uint32_t kMessageWakeMask = 0x4FFu;

// An unnamed auto-reset event, closed when the last holder lets it go.
class WakeEvent {
public:
    virtual ~WakeEvent() = default;
    // SetEvent; false when it failed.
    virtual bool set() noexcept = 0;
};

class MirrorPlatform {
public:
    virtual ~MirrorPlatform() = default;

    virtual Result<std::shared_ptr<WakeEvent>, platform::OsError> create_wake_event() = 0;
    virtual Result<ModuleHandle, platform::OsError> module_handle() = 0;
    virtual std::uint32_t process_id() = 0;

    // RegisterClassW with the mirror window procedure.
    virtual platform::Status register_class(const std::u16string& name, ModuleHandle module) = 0;
    virtual void unregister_class(const std::u16string& name, ModuleHandle module) noexcept = 0;
    // CreateWindowExW with the mirror window's styles, title "ORVO".
    virtual Result<WindowHandle, platform::OsError> create_window(const std::u16string& class_name,
                                                                  const Rect& target,
                                                                  ModuleHandle module) = 0;
    virtual void show_window(WindowHandle window) noexcept = 0;
    virtual void destroy_window(WindowHandle window) noexcept = 0;

    // The input capture of the calling thread: the input module's in both
    // builds unless a test puts its own in.
    virtual Result<void, std::string> install_input_hooks(WindowHandle window, const Rect& target,
                                                          const Rect& source, ModuleHandle module);
    virtual std::optional<std::intptr_t> handle_input_message(std::uint32_t message,
                                                              std::intptr_t lparam) noexcept;
    virtual void flush_pending_cursor_move() noexcept;
    virtual void release_capture() noexcept;
    virtual void remove_input_hooks() noexcept;

    // Takes and dispatches the calling thread's messages until the queue is
    // empty; true as soon as WM_QUIT was taken.
    virtual bool drain_messages() = 0;
    // MsgWaitForMultipleObjectsEx on the event and the queue, no timeout.
    virtual platform::Status wait_messages_or_event(WakeEvent& event) = 0;
    // Used by the window procedure.
    virtual void post_quit_message() noexcept = 0;
    virtual std::intptr_t default_window_proc(WindowHandle window, std::uint32_t message,
                                              std::uintptr_t wparam, std::intptr_t lparam) noexcept = 0;
    // After the teardown: what is left of the thread's queue goes.
    virtual void end_thread() noexcept {}
};

// The product's platform: Win32 in the windows build, the simulated desktop
// on host.
std::shared_ptr<MirrorPlatform> default_mirror_platform();

}  // namespace orvo::renderer
