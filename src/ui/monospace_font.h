// The monospaced font of the diagnostics records. The page asks for
// Cascadia Mono; where the system lacks it, one monospaced font of the
// system is put in its place once at start-up, so the markup names a single
// family everywhere.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orvo::ui {

inline constexpr const char* kRecordsFontFamily = "Cascadia Mono";

// What stands in for Cascadia Mono: nothing when it is installed; else
// Consolas when installed, the system's fixed font when it is monospaced,
// or the first monospaced family installed; nothing when there is none.
QString records_font_stand_in(const QStringList& installed, const std::function<bool(const QString&)>& is_fixed_pitch,
                              const QString& system_fixed_family);

// The stand-in for this system's fonts. Only reads the font database, which
// is thread-safe, so any thread may ask. Needs the application object.
QString system_records_font_stand_in();

// Substitutes the stand-in, if any, for Cascadia Mono in the toolkit's font
// matching. On the UI thread only: Qt does not lock its table of
// substitutions. A second call does nothing.
void install_records_font(const QString& stand_in);

}  // namespace orvo::ui
