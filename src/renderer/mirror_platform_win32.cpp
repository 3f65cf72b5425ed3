// The renderer's windowing seam on Win32.
#include <windows.h>

#include "platform/kernel_handle_win32.h"
#include "renderer/mirror_platform.h"
#include "renderer/mirror_window.h"

namespace orvo::renderer {
namespace {

// The platform whose window procedure runs on this renderer thread.
thread_local MirrorPlatform* t_platform = nullptr;

// Relies on wchar_t being 16 bits wide on Windows, the same as char16_t. The pointer borrows the
// string's buffer, so the string must outlive the call that uses it.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class Win32Wake final : public WakeEvent {
public:
    explicit Win32Wake(HANDLE h) : handle(h) {}
    bool set() noexcept override { return SetEvent(handle.get()) != 0; }
    platform::KernelHandle handle;
};

// Windows calls this with no room for a platform pointer, so it is found through t_platform. On a
// thread where none was set, messages get the system's default handling.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!t_platform) return DefWindowProcW(window, message, wparam, lparam);
    return static_cast<LRESULT>(mirror_window_proc(*t_platform, reinterpret_cast<WindowHandle>(window), message,
                                                   static_cast<std::uintptr_t>(wparam),
                                                   static_cast<std::intptr_t>(lparam)));
}

class Win32MirrorPlatform final : public MirrorPlatform {
public:
    Result<std::shared_ptr<WakeEvent>, platform::OsError> create_wake_event() override {
        // Auto-reset and initially unset. A set that comes before the wait is remembered, so a
        // result arriving between the loop's check and its wait is not lost. Several sets may
        // merge into one wake, so the loop has to look at its channel and stop flag again each
        // time.
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!h) return fail(platform::win32_error(GetLastError()));
        return std::shared_ptr<WakeEvent>(std::make_shared<Win32Wake>(h));
    }
    Result<ModuleHandle, platform::OsError> module_handle() override {
        // A null name gives the executable's own module without raising its reference count, so
        // there is nothing to release.
        HMODULE module = GetModuleHandleW(nullptr);
        if (!module) return fail(platform::win32_error(GetLastError()));
        return reinterpret_cast<ModuleHandle>(module);
    }
    std::uint32_t process_id() override { return GetCurrentProcessId(); }

    platform::Status register_class(const std::u16string& name, ModuleHandle module) override {
        // Must be in place before create_window, because CreateWindowExW sends the first messages
        // to window_proc before it returns.
        t_platform = this;
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = reinterpret_cast<HINSTANCE>(module);
        wc.lpszClassName = wide(name);
        if (RegisterClassW(&wc) == 0) return platform::Status::last_error_failure();
        return {};
    }
    // Works only once the class has no windows left, so destroy_window has to come first.
    void unregister_class(const std::u16string& name, ModuleHandle module) noexcept override {
        UnregisterClassW(wide(name), reinterpret_cast<HINSTANCE>(module));
    }
    Result<WindowHandle, platform::OsError> create_window(const std::u16string& class_name, const Rect& target,
                                                          ModuleHandle module) override {
        // Win32 takes a width and height, not a right and bottom edge: a target from left 1920 to
        // right 3840 gives a width of 1920.
        HWND window = CreateWindowExW(kMirrorExStyle, wide(class_name), L"ORVO", WS_POPUP, target.left, target.top,
                                      target.right - target.left, target.bottom - target.top, nullptr, nullptr,
                                      reinterpret_cast<HINSTANCE>(module), nullptr);
        if (!window) return fail(platform::win32_error(GetLastError()));
        return reinterpret_cast<WindowHandle>(window);
    }
    void show_window(WindowHandle window) noexcept override { ShowWindow(reinterpret_cast<HWND>(window), SW_SHOW); }
    // Has to run on the thread that created the window. WM_DESTROY is handled inside this call,
    // and the window procedure then posts the quit message.
    void destroy_window(WindowHandle window) noexcept override { DestroyWindow(reinterpret_cast<HWND>(window)); }


    bool drain_messages() override {
        t_platform = this;
        MSG msg;
        // The null window also takes in messages posted to the thread itself. While peeking, the
        // system delivers messages sent from other threads too, which is what lets a draw worker
        // that needs this window make progress.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return false;
    }
    platform::Status wait_messages_or_event(WakeEvent& event) override {
        HANDLE h = static_cast<Win32Wake&>(event).handle.get();
        // MWMO_INPUTAVAILABLE returns at once for input already in the queue, even if an earlier
        // peek has seen it; without it the wait could sleep on unread messages. The cause of the
        // wake is not passed on, so callers recheck everything.
        DWORD r = MsgWaitForMultipleObjectsEx(1, &h, INFINITE, kMessageWakeMask, MWMO_INPUTAVAILABLE);
        if (r == WAIT_FAILED) return platform::Status::last_error_failure();
        return {};
    }
    void post_quit_message() noexcept override { PostQuitMessage(0); }
    std::intptr_t default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam) noexcept override {
        return DefWindowProcW(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                              static_cast<LPARAM>(lparam));
    }
};

}  // namespace

std::shared_ptr<MirrorPlatform> default_mirror_platform() {
    // Created on first use and shared by every caller. The platform in use is kept per thread in
    // t_platform, so one instance can serve several renderer threads.
    static std::shared_ptr<MirrorPlatform> instance = std::make_shared<Win32MirrorPlatform>();
    return instance;
}

}  // namespace orvo::renderer
