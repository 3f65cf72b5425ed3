// A window that shows a few of the shared components on their own: 384 x
// 544, the window background, its own palettes, and the given QML inside.
// Used by the tests and by the scenes program.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "ui/palettes.h"

class QQmlEngine;

namespace orvo::ui {

// Depth-first search of the visual tree under `from` (included).
QQuickItem* find_named_item(QQuickItem* from, const QString& object_name);

class ComponentHost {
public:
    explicit ComponentHost(const std::string& body, ColorSchemeSource& scheme);
    ~ComponentHost();
    QQuickWindow& window() const { return *window_; }
    QQuickItem* item(const QString& object_name) const;
    StylePalette& style() const { return *globals_.style; }
    ThemePalette& theme() const { return *globals_.theme; }
    const std::string& errors() const { return errors_; }

private:
    std::unique_ptr<QQmlEngine> engine_;
    GeneratedGlobals globals_;
    std::unique_ptr<QQuickWindow> window_;
    std::string errors_;
};

}  // namespace orvo::ui
