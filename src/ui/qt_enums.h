// The values of Qt's namespace that the markup uses, under a name of the
// module's own. Debian's Qt 6.4 type data has none of the Qt namespace's
// enums, so the compiler leaves `Qt.Key_Escape` to the engine, and the
// engine's first look-up of any Qt enum copies every enum of the namespace:
// some 10 ms, paid while the window is created or on the first key press.
// A look-up here copies only these.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvo::ui::qt_enums {
Q_NAMESPACE
QML_NAMED_ELEMENT(QtEnums)

enum WindowFlag {
    Tool = Qt::Tool,
    FramelessWindowHint = Qt::FramelessWindowHint,
    WindowStaysOnTopHint = Qt::WindowStaysOnTopHint,
};
Q_ENUM_NS(WindowFlag)

enum MouseButton {
    LeftButton = Qt::LeftButton,
    AllButtons = Qt::AllButtons,
};
Q_ENUM_NS(MouseButton)

enum KeyboardModifier {
    ShiftModifier = Qt::ShiftModifier,
};
Q_ENUM_NS(KeyboardModifier)

enum Key {
    Key_Escape = Qt::Key_Escape,
    Key_Tab = Qt::Key_Tab,
    Key_Backtab = Qt::Key_Backtab,
    Key_Return = Qt::Key_Return,
    Key_Enter = Qt::Key_Enter,
    Key_Space = Qt::Key_Space,
    Key_Up = Qt::Key_Up,
    Key_Down = Qt::Key_Down,
};
Q_ENUM_NS(Key)

enum FocusPolicy {
    StrongFocus = Qt::StrongFocus,
};
Q_ENUM_NS(FocusPolicy)

enum FocusReason {
    TabFocusReason = Qt::TabFocusReason,
};
Q_ENUM_NS(FocusReason)

enum InputMethodHint {
    ImhDigitsOnly = Qt::ImhDigitsOnly,
    ImhFormattedNumbersOnly = Qt::ImhFormattedNumbersOnly,
};
Q_ENUM_NS(InputMethodHint)

}  // namespace orvo::ui::qt_enums
