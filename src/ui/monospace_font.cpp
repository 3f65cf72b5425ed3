/*
 * Picks an installed monospaced family and registers it with Qt as the records font's substitute.
 * The choice works only on the list and pitch test passed in, and a wrapper supplies this system's
 * own.
 */
#include "ui/monospace_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace orvo::ui {

QString records_font_stand_in(const QStringList& installed, const std::function<bool(const QString&)>& is_fixed_pitch,
                              const QString& system_fixed_family) {
    const auto has = [&](const QString& family) { return installed.contains(family, Qt::CaseInsensitive); };
    // An empty result means no substitution, both here and when nothing fits at the end;
    // install_records_font treats the two alike.
    if (has(QString::fromLatin1(kRecordsFontFamily))) return {};
    if (has(QStringLiteral("Consolas"))) return QStringLiteral("Consolas");
    // The name must be in the installed list, so an unlisted alias falls through to the scan
    // below.
    if (!system_fixed_family.isEmpty() && has(system_fixed_family) && is_fixed_pitch(system_fixed_family)) {
        return system_fixed_family;
    }
    for (const QString& family : installed) {
        if (is_fixed_pitch(family)) return family;
    }
    return {};
}

QString system_records_font_stand_in() {
    // The family the system's fixed font resolves to: it may name an alias
    // ("monospace") that the substitution would not resolve again.
    const QString system_fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    return records_font_stand_in(
        QFontDatabase::families(), [](const QString& family) { return QFontDatabase::isFixedPitch(family); }, system_fixed);
}

void install_records_font(const QString& stand_in) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (!stand_in.isEmpty()) QFont::insertSubstitution(QString::fromLatin1(kRecordsFontFamily), stand_in);
}

}  // namespace orvo::ui
