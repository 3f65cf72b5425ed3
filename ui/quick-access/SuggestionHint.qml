// The not-yet-typed rest of a suggestion, drawn right behind the typed text.
import QtQuick

Text {
    objectName: "suggestion_hint"
    textFormat: Text.PlainText
    font.pixelSize: 16
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
    maximumLineCount: 1
    height: 48
    // Whatever does not fit its box is cut off.
    clip: true
}
