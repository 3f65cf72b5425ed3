/*
 * Supplies the colour scheme from explicit setters or from the application palette's window
 * colour. Either way changed() is emitted only when a value differs, and after it is stored, so a
 * listener reads the new one.
 */
#include "ui/color_scheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvo::ui {

void SettableColorScheme::set_scheme(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT changed();
}

void SettableColorScheme::set_accent(std::optional<Rgb> accent) {
    if (accent == accent_) return;
    accent_ = accent;
    Q_EMIT changed();
}

ToolkitColorScheme::ToolkitColorScheme(QObject* parent) : ColorSchemeSource(parent) {
    refresh();
    if (qApp) qApp->installEventFilter(this);
}

bool ToolkitColorScheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    // False lets the event travel on to its receiver.
    return false;
}

ColorScheme palette_scheme() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 1; exactly 0.5 counts as light.
    return window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

void ToolkitColorScheme::refresh() {
    const ColorScheme scheme = palette_scheme();
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT changed();
}



}  // namespace orvo::ui
