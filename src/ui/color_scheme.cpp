#include "ui/color_scheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvo::ui {

void SettableColorScheme::set_scheme(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

void SettableColorScheme::set_accent(std::optional<Rgb> accent) {
    if (accent == accent_) return;
    accent_ = accent;
    emit changed();
}

ToolkitColorScheme::ToolkitColorScheme(QObject* parent) : ColorSchemeSource(parent) {
    refresh();
    if (qApp) qApp->installEventFilter(this);
}

bool ToolkitColorScheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    return false;
}

void ToolkitColorScheme::refresh() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    const ColorScheme scheme = window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

namespace {
#if defined(_WIN32)
constexpr bool kSettable = false;
#else
constexpr bool kSettable = true;
#endif

ColorSchemeSource& make_platform_source() {
    // Lives until the process ends; it holds no resource of the application.
    if constexpr (kSettable) {
        static auto* source = new SettableColorScheme();
        return *source;
    } else {
        static auto* source = new ToolkitColorScheme();
        return *source;
    }
}
}  // namespace

ColorSchemeSource& platform_color_scheme() {
    static ColorSchemeSource& source = make_platform_source();
    return source;
}

SettableColorScheme* settable_platform_color_scheme() {
    return qobject_cast<SettableColorScheme*>(&platform_color_scheme());
}

}  // namespace orvo::ui
