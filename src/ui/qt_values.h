// The Qt type of each type in the controller's property table, and the
// conversions between the two, for the typed Qt side of the root window and
// the tray icon.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#define ORVO_QT_TYPE_Bool bool
#define ORVO_QT_TYPE_Int int
#define ORVO_QT_TYPE_String QString
#define ORVO_QT_TYPE_StringList QStringList
#define ORVO_QT_TYPE_IntList QList<int>
// A callback's parameter list.
#define ORVO_QT_ARGS_None
#define ORVO_QT_ARGS_Int int value

// A typed getter and a setter that reports a change (`<name>_changed`).
#define ORVO_QT_ACCESSORS(name, type, def)                               \
    const ORVO_QT_TYPE_##type& name() const { return name##_; }          \
    void set_##name(const ORVO_QT_TYPE_##type& value) {                  \
        if (name##_ == value) return;                                    \
        name##_ = value;                                                 \
        Q_EMIT name##_changed();                                         \
    }
#define ORVO_QT_NOTIFY(name, type, def) void name##_changed();
#define ORVO_QT_SIGNAL(name, arg) void name(ORVO_QT_ARGS_##arg);
#define ORVO_QT_MEMBER(name, type, def) \
    ORVO_QT_TYPE_##type name##_ = ::orvo::ui::to_qt(::orvo::quick_access::prop::type(def));

namespace orvo::ui {

inline bool to_qt(bool value) { return value; }
inline int to_qt(std::int32_t value) { return value; }
inline QString to_qt(const std::string& value) { return QString::fromStdString(value); }
QStringList to_qt(const std::vector<std::string>& value);
QList<int> to_qt(const std::vector<std::int32_t>& value);

inline bool from_qt(bool value) { return value; }
inline std::int32_t from_qt(int value) { return value; }
inline std::string from_qt(const QString& value) { return value.toStdString(); }
std::vector<std::string> from_qt(const QStringList& value);
std::vector<std::int32_t> from_qt(const QList<int>& value);

}  // namespace orvo::ui
