// The framed one-line text input the pages' fields share.
//
// Linked (`link` and `link_property` name the property that holds the
// value, usually on the root window): the input shows that property, and a
// change the user makes (typing, pasting, a screen reader setting the
// value) is written there before `edited` fires, once per change. A write
// by anyone else moves the input and fires nothing.
//
// Unlinked: the holder binds `text` itself and writes it back in `edited`,
// which then fires for typing only.
import QtQuick
import QtQuick.Window

TextInput {
    id: input

    property QtObject link: null
    property string link_property: ""
    property string placeholder: ""
    property string accessible_label: ""

    signal edited()

    readonly property bool linked: link !== null && link_property !== ""
    readonly property string linked_text: {
        if (!linked) return ""
        const value = link[link_property]
        return typeof value === "string" ? value : ""
    }
    readonly property QtObject style_palette: Window.window ? Window.window.style_palette : null
    readonly property QtObject theme_palette: Window.window ? Window.window.theme_palette : null

    // Set while the input changes its text in steps of its own, so that the
    // steps count as one edit.
    property bool replacing: false

    // Puts `value` in place of the selection (or the whole text) as one
    // edit. Done in place, so a holder's binding on the text stays.
    function replace_selection(value) {
        replacing = true
        if (selectedText !== "") remove(selectionStart, selectionEnd)
        insert(cursorPosition, value)
        replacing = false
        report()
    }
    function replace_all(value) {
        replacing = true
        remove(0, length)
        insert(0, value)
        replacing = false
        report()
    }

    // One user's change: into the link first, then the callback.
    function report() {
        if (linked) {
            if (text === linked_text) return
            link[link_property] = text
        }
        edited()
    }

    text: linked_text
    // A change that the link did not bring is the user's: typing and a
    // screen reader's new value alike (the latter sets `text` directly).
    onTextChanged: if (linked && !replacing) report()
    onTextEdited: if (!linked && !replacing) edited()

    height: 48
    leftPadding: 16
    rightPadding: 16
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    clip: true
    activeFocusOnTab: true
    selectByMouse: true
    color: theme_palette ? theme_palette.on_surface_strong : "transparent"
    selectionColor: style_palette ? style_palette.selection_background : "transparent"
    selectedTextColor: style_palette ? style_palette.selection_foreground : "transparent"

    // Its node also gives the placeholder to a screen reader.
    readonly property bool accessible_line_input: true
    Accessible.role: Accessible.EditableText
    Accessible.name: accessible_label

    // The frame, under the text; its fill is clear so that anything the
    // holder draws beneath shows through.
    Rectangle {
        objectName: "input_frame"
        z: -1
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: input.activeFocus ? 2 : 1
        border.color: !input.theme_palette ? "transparent"
            : input.activeFocus ? input.theme_palette.primary : input.theme_palette.outline
    }

    Text {
        objectName: "input_placeholder"
        anchors.fill: parent
        leftPadding: 16
        rightPadding: 16
        verticalAlignment: Text.AlignVCenter
        visible: input.length === 0 && input.preeditText === ""
        text: input.placeholder
        textFormat: Text.PlainText
        font.pixelSize: 16
        elide: Text.ElideRight
        color: input.theme_palette ? input.theme_palette.on_surface : "transparent"
        opacity: 0.6
    }
}
