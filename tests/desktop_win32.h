// Windows test support: what a user sees of another process on the desktop
// (its windows, the picture on the screen under them) and whether a named
// event of the session exists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace orvo::testing {

// Wine draws windows only on an X display; real Windows always has a desktop.
inline bool can_show_windows() {
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0;
}

inline bool named_event_exists(const wchar_t* name) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event == nullptr) return false;
    CloseHandle(event);
    return true;
}

struct DesktopWindow {
    HWND hwnd = nullptr;
    RECT rect{};
    std::wstring class_name;
    bool visible = false;
};

// The process's top-level windows, hidden ones too.
inline std::vector<DesktopWindow> top_level_windows_of(unsigned long process_id) {
    struct Search {
        DWORD id;
        std::vector<DesktopWindow> found;
    } search{static_cast<DWORD>(process_id), {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s->id) return TRUE;
            DesktopWindow w;
            w.hwnd = hwnd;
            w.visible = IsWindowVisible(hwnd) != FALSE;
            GetWindowRect(hwnd, &w.rect);
            wchar_t name[256] = {};
            GetClassNameW(hwnd, name, 256);
            w.class_name = name;
            s->found.push_back(std::move(w));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The process's visible top-level windows.
inline std::vector<DesktopWindow> visible_windows_of(unsigned long process_id) {
    auto windows = top_level_windows_of(process_id);
    std::erase_if(windows, [](const DesktopWindow& w) { return !w.visible; });
    return windows;
}

// Their class names, for a failure message.
inline std::string class_names(const std::vector<DesktopWindow>& windows) {
    std::string names;
    for (const auto& w : windows) {
        if (!names.empty()) names += ", ";
        for (wchar_t c : w.class_name) names += c < 0x80 ? static_cast<char>(c) : '?';
        if (!w.visible) names += " (hidden)";
    }
    return names;
}

// The screen's pixels in a rectangle, 0x00RRGGBB, row by row from the top.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::size_t distinct_colors() const {
        return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
    }

    // As a 32-bit BMP file, for a person to look at.
    bool save_bmp(const std::string& path) const {
        const std::uint32_t image_bytes = static_cast<std::uint32_t>(pixels.size() * 4);
        BITMAPFILEHEADER file{};
        BITMAPINFOHEADER info{};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof file + sizeof info;
        file.bfSize = file.bfOffBits + image_bytes;
        info.biSize = sizeof info;
        info.biWidth = width;
        info.biHeight = -height;  // top-down rows
        info.biPlanes = 1;
        info.biBitCount = 32;
        info.biCompression = BI_RGB;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&info), sizeof info);
        out.write(reinterpret_cast<const char*>(pixels.data()), image_bytes);
        return static_cast<bool>(out);
    }
};

inline ScreenPicture screen_picture(const RECT& r) {
    ScreenPicture picture;
    picture.width = r.right - r.left;
    picture.height = r.bottom - r.top;
    if (picture.width <= 0 || picture.height <= 0) return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, picture.width, picture.height, screen, r.left, r.top, SRCCOPY)) {
            const auto* p = static_cast<const std::uint32_t*>(bits);
            picture.pixels.assign(p, p + static_cast<std::size_t>(picture.width) * picture.height);
            for (auto& px : picture.pixels) px &= 0x00FFFFFFu;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (picture.pixels.empty()) return {};
    return picture;
}

}  // namespace orvo::testing
