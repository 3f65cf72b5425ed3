// A one-line input for a whole number that can offer a suggested value: the
// part of the suggestion after the typed text shows as inline completion
// while the field has the focus, and Tab takes the whole suggestion (the
// key still moves the focus on).
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: field

    // The typed text. A page binds it to a root property and writes that
    // property back in its `edited` handler; typing keeps the binding.
    property alias text: input.text
    property string placeholder: ""
    property string accessible_label: ""
    property string suggestion: ""
    property string suggestion_tail: ""

    signal edited()

    readonly property string suggestion_prompt:
        suggestion !== "" ? "Suggested " + suggestion + ". Press Tab to accept." : ""
    readonly property real typed_width: measure.implicitWidth
    readonly property QtObject style_palette: Window.window ? Window.window.style_palette : null
    readonly property QtObject theme_palette: Window.window ? Window.window.theme_palette : null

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
            active: input.activeFocus && field.suggestion_tail !== ""
            x: 16 + field.typed_width
            y: 0
            width: Math.max(0, field.width - (16 + field.typed_width) - 40)
            height: 48
            sourceComponent: Component {
                SuggestionHint {
                    text: field.suggestion_tail
                    color: field.theme_palette ? field.theme_palette.on_surface : "transparent"
                }
            }
        }
    }

    TextInput {
        id: input
        objectName: "suggestion_input"
        width: field.width
        height: 48
        leftPadding: 16
        rightPadding: 16
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 16
        clip: true
        activeFocusOnTab: true
        selectByMouse: true
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        color: field.theme_palette ? field.theme_palette.on_surface_strong : "transparent"
        selectionColor: field.style_palette ? field.style_palette.selection_background : "transparent"
        selectedTextColor: field.style_palette ? field.style_palette.selection_foreground : "transparent"

        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessible_label
        Accessible.description: field.suggestion_prompt

        // Set while Tab puts the suggestion in: one edit, not one per step.
        property bool accepting: false
        onTextEdited: if (!accepting) field.edited()

        // Looks at every key press first and never takes it, so a Tab that
        // accepts the suggestion still moves the focus.
        Keys.onPressed: (event) => {
            if (event.text === "\t" && field.suggestion !== "") {
                // Replaced in place, so the page's binding on the text stays.
                input.accepting = true
                input.remove(0, input.length)
                input.insert(0, field.suggestion)
                input.accepting = false
                field.edited()
            }
            event.accepted = false
        }

        // The line edit's frame, under its text; its fill is clear so the
        // completion drawn beneath shows through.
        Rectangle {
            objectName: "suggestion_frame"
            z: -1
            anchors.fill: parent
            radius: 4
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: !field.theme_palette ? "transparent"
                : input.activeFocus ? field.theme_palette.primary : field.theme_palette.outline
        }

        Text {
            objectName: "suggestion_placeholder"
            anchors.fill: parent
            leftPadding: 16
            rightPadding: 16
            verticalAlignment: Text.AlignVCenter
            visible: input.length === 0 && input.preeditText === ""
            text: field.placeholder
            textFormat: Text.PlainText
            font.pixelSize: 16
            elide: Text.ElideRight
            color: field.theme_palette ? field.theme_palette.on_surface : "transparent"
            opacity: 0.6
        }
    }
}
