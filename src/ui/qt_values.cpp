/*
 * Copies lists between the standard containers and Qt's, element by element and in order; an empty
 * list gives an empty list. Strings cross as UTF-8, so bytes that are not valid UTF-8 do not
 * survive the round trip.
 */
#include "ui/qt_values.h"

namespace orvo::ui {

QStringList to_qt(const std::vector<std::string>& value) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const auto& s : value) out.push_back(QString::fromStdString(s));
    return out;
}

QList<int> to_qt(const std::vector<std::int32_t>& value) { return QList<int>(value.begin(), value.end()); }

std::vector<std::string> from_qt(const QStringList& value) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(value.size()));
    for (const QString& s : value) out.push_back(s.toStdString());
    return out;
}

std::vector<std::int32_t> from_qt(const QList<int>& value) { return {value.begin(), value.end()}; }

}  // namespace orvo::ui
