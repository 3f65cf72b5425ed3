#include "ui/ui_toolkit.h"

#include "ui/accessible_items.h"
#include "ui/monospace_font.h"
#include "ui/native_window.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orvo::ui {

namespace {

std::uint32_t be32(const QByteArray& d, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const QByteArray& d, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put16(QByteArray& d, qsizetype at, std::uint16_t v) {
    d[at] = static_cast<char>(v >> 8);
    d[at + 1] = static_cast<char>(v);
}
void put32(QByteArray& d, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
// The TrueType checksum: the sum of the big-endian words, zero-padded.
std::uint32_t table_sum(const QByteArray& d, qsizetype at, qsizetype length) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? static_cast<unsigned char>(d[at + i + k]) : 0u);
        sum += word;
    }
    return sum;
}

}  // namespace

QByteArray with_legacy_family_name(QByteArray font, std::u16string_view family, std::u16string_view style) {
    const QByteArray unchanged = font;
    if (font.size() < 12) return unchanged;
    const std::uint16_t tables = be16(font, 4);
    if (font.size() < 12 + 16 * qsizetype(tables)) return unchanged;
    qsizetype name_entry = -1, head_entry = -1;
    for (std::uint16_t i = 0; i < tables; ++i) {
        const qsizetype entry = 12 + 16 * qsizetype(i);
        const QByteArray tag = font.mid(entry, 4);
        if (tag == "name") name_entry = entry;
        if (tag == "head") head_entry = entry;
    }
    if (name_entry < 0) return unchanged;
    const qsizetype name_at = be32(font, name_entry + 8), name_length = be32(font, name_entry + 12);
    if (name_at + name_length > font.size() || name_length < 6) return unchanged;
    const std::uint16_t records = be16(font, name_at + 2);
    const qsizetype strings = name_at + be16(font, name_at + 4);
    if (6 + 12 * qsizetype(records) > name_length) return unchanged;
    // Only the Windows records (UTF-16BE), and only in place: each new
    // name is no longer than the one it replaces.
    for (std::uint16_t i = 0; i < records; ++i) {
        const qsizetype record = name_at + 6 + 12 * qsizetype(i);
        if (be16(font, record) != 3) continue;
        const std::uint16_t id = be16(font, record + 6);
        if (id != 1 && id != 2) continue;
        const std::u16string_view text = id == 1 ? family : style;
        const qsizetype at = strings + be16(font, record + 10);
        const qsizetype room = be16(font, record + 8);
        const qsizetype bytes = 2 * qsizetype(text.size());
        if (bytes > room || at + room > name_at + name_length) return unchanged;
        for (std::size_t k = 0; k < text.size(); ++k) put16(font, at + 2 * qsizetype(k), text[k]);
        put16(font, record + 8, static_cast<std::uint16_t>(bytes));
    }
    put32(font, name_entry + 4, table_sum(font, name_at, name_length));
    if (head_entry >= 0) {
        // The whole font's sum, with the head's adjustment taken as 0.
        const qsizetype head_at = be32(font, head_entry + 8);
        if (head_at + 12 <= font.size()) {
            put32(font, head_at + 8, 0);
            put32(font, head_entry + 4, table_sum(font, head_at, be32(font, head_entry + 12)));
            put32(font, head_at + 8, 0xB1B0AFBAu - table_sum(font, 0, font.size()));
        }
    }
    return font;
}

Result<void, std::string> prepare_ui_toolkit() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle("Basic");
    // No alpha channel: an opaque window is never made a layered one.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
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
        QFile file(path);
        QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
#if defined(_WIN32)
        // GDI knows a family by its legacy name, and Roboto Medium's is
        // "Roboto Medium": weight 500 of "Roboto" would then draw Regular.
        // Named "Roboto" with the style "Medium", it is that family's 500.
        if (std::string_view(face) == "Medium") data = with_legacy_family_name(std::move(data), u"Roboto", u"Medium");
#endif
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
            return fail("the bundled font " + path.toStdString() + " could not be loaded");
        }
    }
    QFont font(QString::fromLatin1(kUiFontFamily));
    QGuiApplication::setFont(font);
    // Faces a machine may lack (Bahnschrift for the group badges, the
    // platform's menu face for the tray menu, which a fresh Wine has not)
    // fall back to the bundled sans face rather than to a serif.
    QStringList wanted{QStringLiteral("Bahnschrift")};
    if (qobject_cast<QApplication*>(qApp)) wanted << QApplication::font("QMenu").family();
    for (const QString& family : wanted) {
        if (!family.isEmpty() && family != font.family()) QFont::insertSubstitution(family, font.family());
    }
    install_records_font();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    install_accessible_items();
    install_native_window_hook();
    return {};
}

}  // namespace orvo::ui
