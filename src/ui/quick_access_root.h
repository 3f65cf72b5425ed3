// The Quick Access root window as Qt Quick sees it: one typed property with a
// change signal per row of the controller's table and one signal per
// callback, generated from the same table as the controller's view, so the
// compiler and the QML tools check every name the markup uses.
// QuickAccessWindow.qml is built on it and adds no property of its own.
#pragma once

#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "quick_access/window_properties.h"
#include "ui/palettes.h"
#include "ui/qt_values.h"

#define ORVO_ROOT_Q_PROPERTY(name, type, def) \
    Q_PROPERTY(ORVO_QT_TYPE_##type name READ name WRITE set_##name NOTIFY name##_changed FINAL)

namespace orvo::ui {

class QuickAccessRoot : public QQuickWindow {
    Q_OBJECT
    QML_ELEMENT
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_ROOT_Q_PROPERTY)
    // The window's own palettes, handed in before any binding reads them.
    Q_PROPERTY(orvo::ui::StylePalette* style_palette READ style_palette WRITE set_style_palette NOTIFY
                   style_palette_changed REQUIRED FINAL)
    Q_PROPERTY(orvo::ui::ThemePalette* theme_palette READ theme_palette WRITE set_theme_palette NOTIFY
                   theme_palette_changed REQUIRED FINAL)
public:
    explicit QuickAccessRoot(QWindow* parent = nullptr);
    ~QuickAccessRoot() override;

    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_QT_ACCESSORS)

    StylePalette* style_palette() const { return style_palette_; }
    ThemePalette* theme_palette() const { return theme_palette_; }
    void set_style_palette(StylePalette* palette);
    void set_theme_palette(ThemePalette* palette);

Q_SIGNALS:
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_QT_NOTIFY)
    void style_palette_changed();
    void theme_palette_changed();
    // The callbacks, fired by the pages on the user's actions.
    ORVO_QUICK_ACCESS_CALLBACKS(ORVO_QT_SIGNAL)

private:
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_QT_MEMBER)
    StylePalette* style_palette_ = nullptr;
    ThemePalette* theme_palette_ = nullptr;
};

}  // namespace orvo::ui

#undef ORVO_ROOT_Q_PROPERTY
