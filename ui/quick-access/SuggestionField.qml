// A one-line input for a whole number that can offer a suggested value: the
// part of the suggestion after the typed text shows as inline completion
// while the field has the focus (in an empty field the placeholder gives way
// to it and lends it its look, so that it is not taken for typed text), and
// Tab takes the whole suggestion (the key still moves the focus on).
import QtQuick
import QtQuick.Layouts
import Orvo.QuickAccess

Rectangle {
    id: field

    // The typed text: the holder binds it to the value it holds and writes
    // the user's change back in its `edited` handler (typing keeps the
    // binding).
    property alias text: input.text
    property string placeholder: ""
    property string accessible_label: ""
    property string suggestion: ""
    property string suggestion_tail: ""

    signal edited(string text)

    readonly property string suggestion_prompt:
        suggestion !== "" ? "Suggested " + suggestion + ". Press Tab to accept." : ""
    readonly property real typed_width: measure.implicitWidth
    readonly property bool hint_shown: input.activeFocus && suggestion_tail !== ""
    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property StylePalette style_palette: root_window ? root_window.style_palette : null
    readonly property ThemePalette theme_palette: root_window ? root_window.theme_palette : null

    color: "transparent"
    implicitWidth: Math.max(120, input.implicitWidth)
    implicitHeight: 48
    height: 48
    Layout.minimumWidth: Math.max(120, input.implicitWidth)

    Item {
        objectName: "suggestion_clip"
        width: field.width
        height: 48
        clip: true

        // Measures the typed text in the input's font; never seen.
        Text {
            id: measure
            objectName: "suggestion_measure"
            x: 16
            height: 48
            text: field.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            verticalAlignment: Text.AlignVCenter
            color: "transparent"
        }

        Loader {
            objectName: "suggestion_hint_slot"
            active: field.hint_shown
            x: 16 + field.typed_width
            y: 0
            width: Math.max(0, field.width - (16 + field.typed_width) - 40)
            height: 48
            sourceComponent: Component {
                SuggestionHint {
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    text: field.suggestion_tail // qmllint disable unqualified
                    color: field.text === "" ? input.placeholder_color // qmllint disable unqualified
                        : field.theme_palette ? field.theme_palette.on_surface : "transparent" // qmllint disable unqualified
                    opacity: field.text === "" ? input.placeholder_opacity : 1 // qmllint disable unqualified
                }
            }
        }
    }

    LineInput {
        id: input
        objectName: "suggestion_input"
        width: field.width
        placeholder: field.placeholder
        // In an empty field the hint is the whole suggestion, where the
        // placeholder stands.
        placeholder_yields: field.hint_shown
        accessible_label: field.accessible_label
        // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
        inputMethodHints: QtEnums.ImhDigitsOnly // qmllint disable type
        // Pixels within 32 bits: at most ten digits.
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,10}/ }

        Accessible.description: field.suggestion_prompt

        onEdited: (text) => field.edited(text)

        // Looks at every key press first and never takes it, so a Tab that
        // accepts the suggestion still moves the focus.
        Keys.onPressed: (event) => {
            if (event.text === "\t" && field.suggestion !== "") input.replace_all(field.suggestion)
            event.accepted = false
        }
    }
}
