// Helpers of the UI tests: the application object on the offscreen
// platform, item lookup by object name, grabbed pixels, and a host window
// for a single component.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "ui/palettes.h"

class QQmlEngine;

namespace orvo::ui::testing {

// Runs the event loop for a moment, so queued work and timers run.
void process_events(int ms = 0);

// Depth-first search of the visual tree under `from` (included).
QQuickItem* find_item(QQuickItem* from, const QString& object_name);
QQuickItem* find_item(QQuickWindow& window, const QString& object_name);
std::vector<QQuickItem*> all_items(QQuickItem* from);

// Shows the window (if it is not shown) and renders it.
QImage grab(QQuickWindow& window);
QColor pixel(const QImage& image, int x, int y);
// The colour of a filled area drawn with `alpha` over `under`.
QColor blend(const QColor& over, double alpha, const QColor& under);
// Within 2 of each other on every channel (the renderer rounds).
bool near(const QColor& a, const QColor& b, int tolerance = 2);

// A window for one component: 384 x 544, background surface_container,
// with its own palettes; `body` is QML placed inside the window.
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

}  // namespace orvo::ui::testing
