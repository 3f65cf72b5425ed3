// The Quick Access UI on Qt: the toolkit the controller's runner drives
// (the application object, the event loop and timers, the windows bound to
// the controller's views, the shell as Qt reports it) and the two entries,
// the tray program's and the console's `orvo ui`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "quick_access/ui_runner.h"
#include "ui/controller_binding.h"
#include "ui/qt_event_loop.h"
#include "ui/ui_toolkit.h"

class QApplication;

namespace orvo::ui {

// The title of the hidden window Qt makes for its tray icon on Windows (its
// class name carries Qt's version); the shell is asked for the icon through
// it when Qt reports no rectangle itself.
inline constexpr std::u16string_view kTrayWindowTitle = u"QTrayIconMessageWindow";

class QtUiToolkit final : public quick_access::UiToolkit {
public:
    QtUiToolkit();
    ~QtUiToolkit() override;

    Result<void, std::string> select_backend() override;
    Result<std::shared_ptr<quick_access::UiEventLoop>, std::string> event_loop() override;
    Result<std::shared_ptr<quick_access::QuickAccessWindow>, std::string> create_root_window() override;
    Result<std::shared_ptr<quick_access::TrayMenu>, std::string> create_tray_menu() override;
    quick_access::UiTimers& timers() override { return *timers_; }
    quick_access::UiServices services() override;
    Result<void, std::string> run_event_loop() override;
    void release_windows() override;

    // What a test looks at; null outside a run.
    BoundRootWindow* root() const { return root_.get(); }
    BoundTrayMenu* tray() const { return tray_.get(); }

private:
    // Destroyed in reverse: the windows, the shell, the timers and the loop
    // before the application object.
    std::unique_ptr<QApplication> app_;
    std::shared_ptr<QtEventLoop> loop_;
    std::unique_ptr<QtTimers> timers_;
    std::unique_ptr<ToolkitShellQueries> shell_;
    // Read ahead from the application object's creation until the window
    // is made, while the bundled faces are added on a thread of their own.
    std::unique_ptr<QuickAccessMarkup> markup_;
    std::unique_ptr<BundledFonts> fonts_;
    std::unique_ptr<BoundRootWindow> root_;
    std::unique_ptr<BoundTrayMenu> tray_;
};

// The runner on Qt with the product's names and files.
Result<void, std::string> run_ui(bool show_window, quick_access::SpawnUiWorker spawn_worker);
// The console's `orvo ui`: the runner with its window shown and the
// process's own worker.
Result<void, std::string> run_cli_ui();

}  // namespace orvo::ui
