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
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#endif

namespace orvo::ui {

namespace {

#if !defined(_WIN32)
std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Whether an X server answers on DISPLAY, asked through libxcb as Qt's X11
// platform asks (it aborts the process when none does).
bool x_server_answers() {
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;  // the X11 platform cannot load either
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    if (!connect || !has_error || !disconnect) return false;
    void* connection = connect(nullptr, nullptr);  // never null: an error connection at worst
    const bool answers = has_error(connection) == 0;
    disconnect(connection);
    return answers;  // the library stays loaded: the platform uses it next
}

// Whether a Wayland compositor listens on WAYLAND_DISPLAY's socket.
bool wayland_answers() {
    std::string name = environment_text("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    if (name.front() != '/') {
        const std::string runtime = environment_text("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        name = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Qt aborts the process when no platform it tries can open, instead of
// reporting it: the platforms it would try (QT_QPA_PLATFORM's list, else
// X11, or Wayland first in a Wayland session) are asked first. A platform
// that needs no server (offscreen, a frame buffer) counts as opening.
Result<void, std::string> check_display_platform() {
    std::vector<std::string> names;
    const std::string chosen = environment_text("QT_QPA_PLATFORM");
    for (std::size_t at = 0; at <= chosen.size() && !chosen.empty();) {
        const std::size_t end = std::min(chosen.find(';', at), chosen.size());
        const std::string entry = chosen.substr(at, end - at);
        names.push_back(entry.substr(0, entry.find(':')));
        at = end + 1;
    }
    if (names.empty()) {
        if (environment_text("XDG_SESSION_TYPE") == "wayland" || !environment_text("WAYLAND_DISPLAY").empty())
            names.push_back("wayland");
        names.push_back("xcb");
    }
    std::vector<std::string> refused;
    for (const std::string& name : names) {
        if (name == "xcb") {
            const std::string display = environment_text("DISPLAY");
            if (display.empty()) {
                refused.push_back("DISPLAY is not set");
            } else if (x_server_answers()) {
                return {};
            } else {
                refused.push_back("no X server answers on DISPLAY " + display);
            }
        } else if (name.rfind("wayland", 0) == 0) {
            if (wayland_answers()) return {};
            refused.push_back("no Wayland compositor answers on WAYLAND_DISPLAY");
        } else if (!name.empty()) {
            return {};
        }
    }
    std::string reasons;
    for (const std::string& r : refused) reasons += (reasons.empty() ? "" : "; ") + r;
    if (reasons.empty()) reasons = "QT_QPA_PLATFORM names no platform";
    return fail("no display: " + reasons + "; set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen");
}
#endif

}  // namespace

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
    if (auto opens = check_display_platform(); !opens) return opens;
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
