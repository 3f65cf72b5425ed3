// The notification-area icon with its status tooltip and its menu ("Open
// ORVO", "Exit"). Where the platform has no tray (offscreen, a bare X
// server) the object still holds its properties and handlers, and its
// actions can be triggered directly.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <memory>

#include "common/result.h"
#include "quick_access/window_properties.h"
#include "ui/qt_values.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvo::ui {

// Its properties and callbacks are the controller's tray table, typed.
class TrayMenu final : public QObject {
    Q_OBJECT
public:
    ~TrayMenu() override;

    ORVO_TRAY_PROPERTIES(ORVO_QT_ACCESSORS)

    QSystemTrayIcon& icon() const { return *icon_; }
    QMenu& menu() const { return *menu_; }
    QAction& open_action() const { return *open_; }
    QAction& exit_action() const { return *exit_; }

Q_SIGNALS:
    ORVO_TRAY_PROPERTIES(ORVO_QT_NOTIFY)
    // The user's actions on the icon and its menu.
    ORVO_TRAY_CALLBACKS(ORVO_QT_SIGNAL)

private:
    friend Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu();
    TrayMenu();
    void apply();

    ORVO_TRAY_PROPERTIES(ORVO_QT_MEMBER)
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QAction* open_ = nullptr;
    QAction* exit_ = nullptr;
};

// Needs the application object (a QApplication: the menu is a widget).
Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu();

// The application icon: a monitor with a status light, drawn for a square
// of `size` pixels.
QImage render_application_icon(int size);
QIcon application_icon();

}  // namespace orvo::ui
