// Binds the controller's plain views of the root window and the tray icon
// to the toolkit's components, one way each direction:
//   - a controller write the view reports is written to the component;
//   - an edit the markup makes itself (a page writing back the user's
//     input) is stored in the view without a report, so it cannot loop;
//   - a callback the user fires invokes the view's handler.
// Both sides are generated from the same table, so the compiler checks
// every name and type.
#pragma once

#include <QSystemTrayIcon>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "quick_access/shell.h"
#include "quick_access/window_view.h"
#include "ui/color_scheme.h"
#include "ui/quick_access_window.h"
#include "ui/tray_menu.h"

namespace orvo::ui {

// Undoes a binding when destroyed: the view reports to no one and its
// native window is a detached one again.
class ViewBinding {
public:
    ViewBinding() = default;
    explicit ViewBinding(std::function<void()> unbind) : unbind_(std::move(unbind)) {}
    ViewBinding(ViewBinding&& other) noexcept : unbind_(std::exchange(other.unbind_, nullptr)) {}
    ViewBinding& operator=(ViewBinding&& other) noexcept;
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;
    ~ViewBinding();

private:
    std::function<void()> unbind_;
};

// The views must have been made with std::make_shared (their callbacks
// reach them through weak handles) and live on the UI thread. The view's
// current values are written to the component first.
Result<ViewBinding, std::string> bind_root_window(quick_access::QuickAccessWindow& view, QuickAccessWindow& window);
Result<ViewBinding, std::string> bind_tray_menu(quick_access::TrayMenu& view, TrayMenu& tray);

// The root window as both sides hold it. Members go in reverse: the binding
// first, then the toolkit's window, then the view.
struct BoundRootWindow {
    std::shared_ptr<quick_access::QuickAccessWindow> view;
    std::shared_ptr<QuickAccessWindow> window;
    ViewBinding binding;
};
struct BoundTrayMenu {
    std::shared_ptr<quick_access::TrayMenu> view;
    std::shared_ptr<TrayMenu> tray;
    ViewBinding binding;
};

// A hidden root window with every property at its default; the toolkit's
// error when the markup cannot be loaded or disagrees with the table.
Result<std::unique_ptr<BoundRootWindow>, std::string> new_bound_root_window(
    ColorSchemeSource& scheme, std::unique_ptr<QuickAccessMarkup> markup = nullptr);
Result<std::unique_ptr<BoundTrayMenu>, std::string> new_bound_tray_menu();

// The shell as the toolkit sees it: the tray icon's rectangle as the
// toolkit reports it (in physical pixels), else the system's answer (the
// cursor follows in the placement); everything else is the system's.
class ToolkitShellQueries final : public quick_access::ShellQueries {
public:
    ToolkitShellQueries(QSystemTrayIcon* icon, quick_access::ShellQueries& system) : icon_(icon), system_(system) {}

    std::optional<Rect> tray_icon_rect() override;
    std::optional<Rect> cursor_anchor() override { return system_.cursor_anchor(); }
    std::optional<quick_access::MonitorArea> monitor_near(std::int32_t x, std::int32_t y) override {
        return system_.monitor_near(x, y);
    }
    std::optional<std::uint32_t> foreground_process_id() override { return system_.foreground_process_id(); }
    std::uint32_t current_process_id() override { return system_.current_process_id(); }
    void bring_to_front(std::uintptr_t native_window) override { system_.bring_to_front(native_window); }

private:
    QPointer<QSystemTrayIcon> icon_;
    quick_access::ShellQueries& system_;
};

}  // namespace orvo::ui
