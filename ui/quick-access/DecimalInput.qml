// A one-line input for a decimal number, framed like the suggestion field.
// A page binds `text` to a root property and writes the new text that
// `edited` carries back there. What is typed is not filtered: the
// controller judges it and says what is wrong.
import QtQuick
import QtQuick.Window

Item {
    id: field

    // What the holder shows; the input follows it.
    property string text: ""
    property string placeholder: ""
    property string accessible_label: ""

    // A user's change of the text: typing, or a screen reader setting it.
    signal edited(string new_text)

    // A change of the input that neither typing nor the holder made (a
    // screen reader's set-value): reported as an edit, and the input follows
    // the holder again. Checked once the change has settled, so that typing,
    // whose edit the holder has had by then, is not reported twice.
    property bool typed: false
    function settle() {
        const by_typing = typed
        typed = false
        if (by_typing || input.text === field.text) return
        field.edited(input.text)
        input.text = Qt.binding(() => field.text)
    }

    readonly property QtObject style_palette: Window.window ? Window.window.style_palette : null
    readonly property QtObject theme_palette: Window.window ? Window.window.theme_palette : null

    implicitWidth: 120
    implicitHeight: 48
    height: 48

    TextInput {
        id: input
        objectName: "decimal_input"
        width: field.width
        height: 48
        leftPadding: 16
        rightPadding: 16
        verticalAlignment: TextInput.AlignVCenter
        text: field.text
        font.pixelSize: 16
        clip: true
        activeFocusOnTab: true
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        color: field.theme_palette ? field.theme_palette.on_surface_strong : "transparent"
        selectionColor: field.style_palette ? field.style_palette.selection_background : "transparent"
        selectedTextColor: field.style_palette ? field.style_palette.selection_foreground : "transparent"

        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessible_label

        onTextEdited: {
            field.typed = true
            field.edited(input.text)
        }
        onTextChanged: Qt.callLater(field.settle)

        Rectangle {
            objectName: "decimal_frame"
            z: -1
            anchors.fill: parent
            radius: 4
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: !field.theme_palette ? "transparent"
                : input.activeFocus ? field.theme_palette.primary : field.theme_palette.outline
        }

        Text {
            objectName: "decimal_placeholder"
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
            Accessible.ignored: true
        }
    }
}
