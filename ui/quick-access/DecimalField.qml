// A one-line input for a decimal number, written with a point whatever the
// system's locale: the controller reads it that way. A typed comma is taken
// as the point, so that "27,5" does not become 275; a second point is
// refused.
import QtQuick

LineInput {
    id: input

    inputMethodHints: Qt.ImhFormattedNumbersOnly
    validator: RegularExpressionValidator { regularExpression: /[0-9]*[.]?[0-9]*/ }

    Keys.onPressed: (event) => {
        if (event.text !== ",") {
            event.accepted = false
            return
        }
        event.accepted = true
        const rest = input.text.slice(0, input.selectionStart) + input.text.slice(input.selectionEnd)
        if (rest.indexOf(".") < 0) input.replace_selection(".")
    }
}
