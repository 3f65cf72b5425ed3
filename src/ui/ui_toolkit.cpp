#include "ui/ui_toolkit.h"

#include "ui/accessible_items.h"
#include "ui/frame_pacing.h"
#include "ui/monospace_font.h"
#include "ui/native_window.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <cstdlib>

namespace orvo::ui {


Result<void, std::string> prepare_ui_toolkit() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle("Basic");
    // No alpha channel: an opaque window is never made a layered one.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
#if defined(_WIN32)
    // Qt's GDI font database knows a face by its legacy family, and Roboto
    // Medium's is "Roboto Medium": weight 500 of Roboto would draw Regular.
    // The FreeType engine reads the typographic family, so Roboto's three
    // faces are one family with their own weights, as on host.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "windows") qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#else
    // The X11 platform aborts without a display; say so instead.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool any = (platform && *platform) || (display && *display) || (wayland && *wayland);
    if (!any) return fail(std::string("no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen"));
#endif
    return {};
}

Result<void, std::string> install_ui_toolkit_hooks() {
    if (!qGuiApp) return fail(std::string("the UI toolkit has no application object"));
    // Only the family: the faces are added next, before any text is laid out.
    QGuiApplication::setFont(QFont(QString::fromLatin1(kUiFontFamily)));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    install_accessible_items();
    install_native_window_hook();
    install_frame_pacing();
    return {};
}

namespace {

// Any thread once the platform's font database exists, as Qt locks its own;
// Windows makes that database on first use without a lock, so there this
// runs on the UI thread (start_adding_bundled_fonts).
BundledFonts::Faces add_faces() {
    for (const char* face : {"Regular", "Medium", "Bold"}) {
        const QString path = QStringLiteral(":/fonts/Roboto-%1.ttf").arg(QLatin1String(face));
        if (QFontDatabase::addApplicationFont(path) < 0) {
            return fail("the bundled font " + path.toStdString() + " could not be loaded");
        }
    }
    return system_records_font_stand_in();
}

// The UI thread: the table of substitutions is not locked.
Result<void, std::string> put_stand_ins(const BundledFonts::Faces& faces) {
    if (!faces) return fail(faces.error());
    const QString family = QString::fromLatin1(kUiFontFamily);
    // Faces a machine may lack (Bahnschrift for the group badges, the
    // platform's menu face for the tray menu, which a fresh Wine has not)
    // fall back to the bundled sans face rather than to a serif.
    QStringList wanted{QStringLiteral("Bahnschrift")};
    if (qobject_cast<QApplication*>(qApp)) wanted << QApplication::font("QMenu").family();
    for (const QString& other : wanted) {
        if (!other.isEmpty() && other != family) QFont::insertSubstitution(other, family);
    }
    install_records_font(*faces);
    return {};
}

}  // namespace

Result<void, std::string> add_bundled_fonts() {
    if (!qGuiApp) return fail(std::string("the UI toolkit has no application object"));
    return put_stand_ins(add_faces());
}

std::unique_ptr<BundledFonts> start_adding_bundled_fonts() {
    std::unique_ptr<BundledFonts> fonts(new BundledFonts());
    if (qGuiApp) {
#if defined(_WIN32)
        // Qt's Windows platform makes its font database on first use, with
        // no lock: there the faces are read on the UI thread, in finish().
        fonts->adding_ = std::async(std::launch::deferred, add_faces);
#else
        // Where no thread can be had, the faces are read in finish().
        fonts->adding_ = std::async(std::launch::async | std::launch::deferred, add_faces);
#endif
    } else {
        std::promise<BundledFonts::Faces> none;
        none.set_value(fail(std::string("the UI toolkit has no application object")));
        fonts->adding_ = none.get_future();
    }
    return fonts;
}

Result<void, std::string> BundledFonts::finish() {
    if (!adding_.valid()) return fail(std::string("the bundled fonts were finished already"));
    return put_stand_ins(adding_.get());
}

Result<void, std::string> finish_ui_toolkit() {
    if (auto hooked = install_ui_toolkit_hooks(); !hooked) return hooked;
    return add_bundled_fonts();
}

}  // namespace orvo::ui
