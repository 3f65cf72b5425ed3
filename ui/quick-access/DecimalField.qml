// A one-line input for a decimal number, written with a point whatever the
// system's locale: the controller reads it that way. A typed comma is taken
// as the point, so that "27,5" does not become 275; a second point is
// refused.
import QtQuick
import Orvo.QuickAccess

LineInput {
    id: input

    // Room for the longest text a valid value needs (a saved diagonal's
    // shortest form runs to 17 significant digits); a longer paste is
    // refused rather than parsed on every key. A value the controller
    // writes is never cut: the check is on the user's edits only.
    property int max_characters: 20
    comma_is_point: true

    // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
    inputMethodHints: QtEnums.ImhFormattedNumbersOnly // qmllint disable type
    validator: RegularExpressionValidator { regularExpression: input.limited_decimal(input.max_characters) }

    // Digits with at most one point, n characters in all: one alternative
    // per place of the point (a look-ahead would make every text a partial
    // match, and so let everything through).
    function limited_decimal(n) {
        const parts = ["[0-9]{0," + n + "}"]
        for (let k = 0; k < n; ++k) parts.push("[0-9]{0," + k + "}[.][0-9]{0," + (n - 1 - k) + "}")
        return new RegExp("(?:" + parts.join("|") + ")")
    }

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
