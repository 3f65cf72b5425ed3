// Where the palettes get the colour scheme and the accent colour. Qt 6.4 has
// no API for either, so a small source of our own: on host it follows the
// simulated machine's colour settings (tests also set a source directly);
// on Windows it reads the user's app mode and accent colour from the
// registry and follows their changes.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>

#include "ui/palette_math.h"

namespace orvo::ui {

enum class ColorScheme { unset = 0, dark = 1, light = 2 };

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorScheme scheme() const = 0;
    // No value: the roles keep their listed colours.
    virtual std::optional<Rgb> accent() const = 0;

Q_SIGNALS:
    void changed();
};

class SettableColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    using ColorSchemeSource::ColorSchemeSource;
    ColorScheme scheme() const override { return scheme_; }
    std::optional<Rgb> accent() const override { return accent_; }
    void set_scheme(ColorScheme scheme);
    void set_accent(std::optional<Rgb> accent);

private:
    ColorScheme scheme_ = ColorScheme::unset;
    std::optional<Rgb> accent_;
};

// The scheme the application palette's window colour says (a dark window
// is the dark scheme).
ColorScheme palette_scheme();

// Dark while the application palette's window colour is dark; follows
// palette changes (the platform's theme switch).
class ToolkitColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit ToolkitColorScheme(QObject* parent = nullptr);
    ColorScheme scheme() const override { return scheme_; }
    std::optional<Rgb> accent() const override { return std::nullopt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    ColorScheme scheme_ = ColorScheme::unset;
};

#if defined(_WIN32)
// Where Windows keeps the two settings (under HKEY_CURRENT_USER): the app
// mode (`AppsUseLightTheme`, 0 dark, 1 light) and the accent colour (DWM's
// `AccentColor`, 0xAABBGGRR, else its `ColorizationColor`, 0xAARRGGBB).
struct WindowsColorKeys {
    const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const wchar_t* dwm = L"Software\\Microsoft\\Windows\\DWM";
};

// The scheme and accent of the user's settings; without an app mode the
// scheme follows the application palette. Read again on the shell's
// "ImmersiveColorSet" setting change and on a palette change.
class WindowsColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit WindowsColorScheme(WindowsColorKeys keys = {}, QObject* parent = nullptr);
    ~WindowsColorScheme() override;
    ColorScheme scheme() const override { return scheme_; }
    std::optional<Rgb> accent() const override { return accent_; }
    // The hidden top-level window that hears the setting broadcasts (an
    // HWND as an integer), for tests that send it the message.
    std::uintptr_t listener() const { return listener_; }
    // Reads both settings again.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowsColorKeys keys_;
    ColorScheme scheme_ = ColorScheme::unset;
    std::optional<Rgb> accent_;
    std::uintptr_t listener_ = 0;
};
#endif

// The process's source: the user's settings on Windows, the simulated
// machine's on host. Needs the application object to exist; UI thread.
ColorSchemeSource& platform_color_scheme();

}  // namespace orvo::ui
