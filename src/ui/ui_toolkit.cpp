#include "ui/ui_toolkit.h"

#include "ui/accessible_items.h"
#include "ui/monospace_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>

namespace orvo::ui {

Result<void, std::string> prepare_ui_toolkit() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle("Basic");
#if !defined(_WIN32)
    // The X11 platform aborts without a display; say so instead.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool any = (platform && *platform) || (display && *display) || (wayland && *wayland);
    if (!any) return fail(std::string("no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen"));
#endif
    return {};
}

Result<void, std::string> finish_ui_toolkit() {
    if (!qGuiApp) return fail(std::string("the UI toolkit has no application object"));
    for (const char* face : {"Regular", "Medium", "Bold"}) {
        const QString path = QStringLiteral(":/fonts/Roboto-%1.ttf").arg(QLatin1String(face));
        if (QFontDatabase::addApplicationFont(path) < 0) {
            return fail("the bundled font " + path.toStdString() + " could not be loaded");
        }
    }
    QFont font(QString::fromLatin1(kUiFontFamily));
    QGuiApplication::setFont(font);
    install_records_font();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    install_accessible_items();
    return {};
}

}  // namespace orvo::ui
