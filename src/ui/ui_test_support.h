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

#include "ui/component_host.h"
#include "ui/palettes.h"

namespace orvo::ui::testing {

using orvo::ui::ComponentHost;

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

}  // namespace orvo::ui::testing
