// Where the palettes get the colour scheme and the accent colour. Qt 6.4 has
// no API for either, so a small source of our own: on host it follows the
// simulated machine's colour settings (tests also set a source directly);
// on Windows the scheme follows the toolkit's application palette and no
// accent is reported.
#pragma once

#include <QObject>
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

// The process's source: the toolkit's on Windows, the simulated machine's
// on host. Needs the application object to exist; UI thread.
ColorSchemeSource& platform_color_scheme();

}  // namespace orvo::ui
