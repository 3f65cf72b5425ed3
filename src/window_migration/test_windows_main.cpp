// A process that owns real top-level windows for the Win32 window migration
// check: test_windows <ready event> <quit event>. Signals the first once
// its windows are up and runs their message loop until the second is
// signalled (or a minute has passed).
#include <windows.h>



namespace {

// Puts up six top-level windows that differ in style and show state, so that another process can
// check which of them it picks. The main routine opens two named events that must already exist,
// creates the windows from a table, signals readiness and pumps messages until told to quit. Each
// way out has its own exit code, with 0 only for a signalled quit event.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

struct Spec {
    const wchar_t* class_name;
    DWORD ex_style;
    int x, y, width, height;
    int show;
};

const Spec kWindows[] = {
    {L"OrvoTestNormal", 0, 100, 100, 400, 300, SW_SHOWNOACTIVATE},
    {L"OrvoTestNoActivate", WS_EX_NOACTIVATE, 200, 200, 400, 300, SW_SHOWNOACTIVATE},
    {L"OrvoTestToolApp", WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, 150, 450, 300, 200, SW_SHOWNOACTIVATE},
    {L"OrvoTestTool", WS_EX_TOOLWINDOW, 300, 300, 200, 150, SW_SHOWNOACTIVATE},
    {L"OrvoTestHidden", 0, 120, 120, 200, 150, SW_HIDE},
    {L"OrvoTestMinimized", 0, 140, 140, 200, 150, SW_SHOWMINNOACTIVE},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // Each event is opened with just the right it needs: modify access to set the first,
    // synchronize access to wait on the second.
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (!ready || !quit) return 3;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const Spec& s : kWindows) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = s.class_name;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        if (!RegisterClassW(&wc)) return 4;
        HWND window = CreateWindowExW(s.ex_style, s.class_name, s.class_name, WS_OVERLAPPEDWINDOW, s.x, s.y,
                                      s.width, s.height, nullptr, nullptr, instance, nullptr);
        if (!window) return 5;
        ShowWindow(window, s.show);
        UpdateWindow(window);
    }
    SetEvent(ready);
    const ULONGLONG give_up = GetTickCount64() + 60000;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // Checked before the subtraction below, so the unsigned difference cannot wrap. With a
        // deadline of 65000 and a tick count of 35000 the wait is 30000 ms.
        if (now >= give_up) return 6;
        const DWORD wait = MsgWaitForMultipleObjects(1, &quit, FALSE, static_cast<DWORD>(give_up - now), QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) return 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}
