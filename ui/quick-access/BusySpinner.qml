// The status card's spinner, in a file of its own: the Basic style it comes
// from is read when the spinner is first shown, not for the first frame.
import QtQuick
import QtQuick.Controls.Basic as Basic
import Orvo.QuickAccess

Basic.BusyIndicator {
    objectName: "busy_indicator"
    // The page's theme palette: one object for the window's life.
    property ThemePalette theme
    padding: 0
    running: visible
    palette.dark: theme ? theme.primary : "transparent"
    // Read as a progress indicator over 0 to 1 without a value
    // (indeterminate). The control would call itself an indicator, so its
    // node is its holder's.
    Accessible.ignored: true
}
