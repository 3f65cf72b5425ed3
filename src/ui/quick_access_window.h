// The Quick Access root window: the QML window on its typed root and its
// palettes.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "ui/palettes.h"
#include "ui/quick_access_root.h"
#include "ui/window_host.h"

class QQmlEngine;
class QQuickWindow;

namespace orvo::ui {

// Makes sure the markup's module is linked in and registered; every entry
// that loads the markup calls it.
void link_quick_access_module();

inline constexpr const char* kQuickAccessWindowUrl = "qrc:/Orvo/QuickAccess/QuickAccessWindow.qml";

class QuickAccessWindow {
public:
    ~QuickAccessWindow();
    QuickAccessWindow(const QuickAccessWindow&) = delete;
    QuickAccessWindow& operator=(const QuickAccessWindow&) = delete;

    QQuickWindow& window() const { return *root_; }
    // The typed properties and callbacks the controller binds to.
    QuickAccessRoot& root() const { return *root_; }
    // Show, hide, place and redraw, as the controller asks for them.
    QuickWindowHost& host() const { return *host_; }
    StylePalette& style_palette() const { return *globals_.style; }
    ThemePalette& theme_palette() const { return *globals_.theme; }
    QQmlEngine& engine() const { return *engine_; }

private:
    friend Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(ColorSchemeSource&);
    QuickAccessWindow() = default;

    // Destroyed in reverse: the window (its bindings read the palettes),
    // the palettes, the engine.
    std::unique_ptr<QQmlEngine> engine_;
    GeneratedGlobals globals_;
    std::unique_ptr<QuickAccessRoot> root_;
    std::unique_ptr<QuickWindowHost> host_;
};

// Builds the window hidden, with every property at its default and the
// palettes in place before the first binding reads them. Needs the
// application object; fails with the toolkit's error.
Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(ColorSchemeSource& scheme);


}  // namespace orvo::ui
