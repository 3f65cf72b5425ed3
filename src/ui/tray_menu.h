// The notification-area icon with its status tooltip and its menu ("Open
// ORVO", "Exit"). Where the platform has no tray (offscreen, a bare X
// server) the object still holds its properties and handlers, and its
// actions can be triggered directly.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <memory>

#include "ui/callback_table.h"
#include "ui/ui_component.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvo::ui {

class TrayMenu final : public QObject, public UiComponentView {
    Q_OBJECT
public:
    ~TrayMenu() override;

    std::vector<UiPropertyInfo> properties() const override;
    std::vector<UiCallbackInfo> callbacks() const override { return table_.callbacks(); }
    Result<UiValue, std::string> get(std::string_view name) const override;
    Result<void, std::string> set(std::string_view name, const UiValue& value) override;
    Result<void, std::string> on(std::string_view callback, UiHandler handler) override;
    Result<void, std::string> on(std::string_view callback, UiIntHandler handler) override;

    QSystemTrayIcon& icon() const { return *icon_; }
    QMenu& menu() const { return *menu_; }
    QAction& open_action() const { return *open_; }
    QAction& exit_action() const { return *exit_; }

private:
    friend Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu();
    TrayMenu();
    void apply();

    CallbackTable table_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QAction* open_ = nullptr;
    QAction* exit_ = nullptr;
    bool visible_ = true;
    std::string status_ = "Stopped";
};

// Needs the application object (a QApplication: the menu is a widget).
Result<std::shared_ptr<TrayMenu>, std::string> new_tray_menu();

// The application icon: a monitor with a status light, drawn for a square
// of `size` pixels.
QImage render_application_icon(int size);
QIcon application_icon();

}  // namespace orvo::ui
