// The Quick Access root window: the QML window on its typed root and its
// palettes.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "ui/palettes.h"
#include "ui/quick_access_root.h"
#include "ui/window_host.h"

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace orvo::ui {

// Makes sure the markup's module is linked in and registered; every entry
// that loads the markup calls it.
void link_quick_access_module();

inline constexpr const char* kQuickAccessWindowUrl = "qrc:/Orvo/QuickAccess/QuickAccessWindow.qml";

class QuickAccessWindow;

// The window's markup, read ahead: the QML engine's loader thread reads it
// and the modules it imports while the program goes on setting up. The
// window made from it waits for whatever is still unread.
class QuickAccessMarkup {
public:
    ~QuickAccessMarkup();
    QuickAccessMarkup(const QuickAccessMarkup&) = delete;
    QuickAccessMarkup& operator=(const QuickAccessMarkup&) = delete;

    // Returns once the markup and its modules are read, or failed to be,
    // answering the loader thread meanwhile. The window made from it reports
    // the errors.
    void wait_until_read();

private:
    friend std::unique_ptr<QuickAccessMarkup> start_reading_quick_access_markup();
    friend Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(
        ColorSchemeSource&, std::unique_ptr<QuickAccessMarkup>);
    QuickAccessMarkup() = default;

    std::unique_ptr<QQmlEngine> engine_;
    // Destroyed first: the reading belongs to the engine.
    std::unique_ptr<QQmlComponent> reading_;
};

// Starts reading the markup on an engine of its own. Needs the application
// object, and the application font set (install_ui_toolkit_hooks).
std::unique_ptr<QuickAccessMarkup> start_reading_quick_access_markup();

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
    friend Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(
        ColorSchemeSource&, std::unique_ptr<QuickAccessMarkup>);
    QuickAccessWindow() = default;

    // Destroyed in reverse: the window (its bindings read the palettes),
    // the palettes, the engine.
    std::unique_ptr<QQmlEngine> engine_;
    GeneratedGlobals globals_;
    std::unique_ptr<QuickAccessRoot> root_;
    std::unique_ptr<QuickWindowHost> host_;
};

// Builds the window hidden, with every property at its default and the
// palettes in place before the first binding reads them, from the markup
// read ahead when one is given (its engine becomes the window's). Needs the
// application object; fails with the toolkit's error.
Result<std::shared_ptr<QuickAccessWindow>, std::string> new_quick_access_window(
    ColorSchemeSource& scheme, std::unique_ptr<QuickAccessMarkup> markup = nullptr);


}  // namespace orvo::ui
