/*
 * Builds the Qt side step by step for the runner. event_loop() makes the application object,
 * starts reading the markup and faces, and makes the loop and timers; create_root_window() then
 * collects what was read, and create_tray_menu() adds the icon and the shell queries on it.
 * services() and run_event_loop() use the timers and the loop without a check, so event_loop() has
 * to succeed first. Each step that can fail hands its error back as text.
 */
#include "ui/qt_runner.h"

#include <QApplication>

#include "ui/color_scheme.h"
#include "ui/ui_toolkit.h"

namespace orvo::ui {

QtUiToolkit::QtUiToolkit() = default;

QtUiToolkit::~QtUiToolkit() { release_windows(); }

Result<void, std::string> QtUiToolkit::select_backend() { return prepare_ui_toolkit(); }

Result<std::shared_ptr<quick_access::UiEventLoop>, std::string> QtUiToolkit::event_loop() {
    // With an application object made elsewhere, the hooks and both readings are skipped; markup_
    // and fonts_ then stay null, which create_root_window() allows for.
    if (!app_ && !QCoreApplication::instance()) {
        // Qt keeps the arguments for the application's lifetime.
        static int argc = 1;
        static char name[] = "orvo";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        if (auto hooked = install_ui_toolkit_hooks(); !hooked) return fail(std::move(hooked).error());
        // The window's markup and its modules are read on the engine's own
        // thread, and the faces on another; the window takes both from there.
        markup_ = start_reading_quick_access_markup();
        fonts_ = start_adding_bundled_fonts();
    }
    if (!loop_) {
        loop_ = std::make_shared<QtEventLoop>();
        timers_ = std::make_unique<QtTimers>();
    }
    return std::shared_ptr<quick_access::UiEventLoop>(loop_);
}

Result<std::shared_ptr<quick_access::QuickAccessWindow>, std::string> QtUiToolkit::create_root_window() {
    // The loader thread needs this one now and then until the markup is
    // read, so the faces are waited for after it.
    if (markup_) markup_->wait_until_read();
    if (fonts_) {
        auto added = fonts_->finish();
        // Dropped before the result is looked at, so a later call does not finish the same faces
        // twice.
        fonts_.reset();
        if (!added) return fail(std::move(added).error());
    }
    auto made = new_bound_root_window(platform_color_scheme(), std::move(markup_));
    if (!made) return fail(std::move(made).error());
    root_ = std::move(*made);
    return root_->view;
}

Result<std::shared_ptr<quick_access::TrayMenu>, std::string> QtUiToolkit::create_tray_menu() {
    auto made = new_bound_tray_menu();
    if (!made) return fail(std::move(made).error());
    tray_ = std::move(*made);
    // The queries get the address of this tray's icon, so they can only be made once the tray is
    // in place.
    shell_ = std::make_unique<ToolkitShellQueries>(&tray_->tray->icon(),
                                                   quick_access::default_shell_queries(kTrayWindowTitle));
    return tray_->view;
}

quick_access::UiServices QtUiToolkit::services() {
    quick_access::UiServices services = quick_access::default_ui_services(*timers_, kTrayWindowTitle);
    // Until the tray menu exists there is no shell_, and the default queries stay in the services.
    if (shell_) services.shell = shell_.get();
    return services;
}

Result<void, std::string> QtUiToolkit::run_event_loop() {
    const int code = loop_->run();
    if (code != 0) return fail("the UI event loop ended with code " + std::to_string(code));
    return {};
}

void QtUiToolkit::release_windows() {
    // The application, the loop and the timers stay. Resetting an empty pointer does nothing, so
    // the destructor may call this again after the runner has.
    tray_.reset();
    root_.reset();
    shell_.reset();
    fonts_.reset();
    markup_.reset();
}

Result<void, std::string> run_ui(bool show_window, quick_access::SpawnUiWorker spawn_worker) {
    QtUiToolkit toolkit;
    quick_access::UiRunOptions options;
    options.show_window = show_window;
    options.spawn_worker = std::move(spawn_worker);
    return quick_access::run_ui(toolkit, options);
}

Result<void, std::string> run_cli_ui() { return run_ui(true, quick_access::ui_worker_spawner()); }

}  // namespace orvo::ui
