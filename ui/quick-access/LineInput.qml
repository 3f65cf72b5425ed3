// The framed one-line text input the pages' fields share.
//
// The holder binds `text` to the value it holds (usually a root property).
// A change the user makes (typing, pasting, a screen reader setting the
// value through `replace_all`) fires `edited` with the new text, once per
// change; the holder writes it back and then invokes its callback. A change
// the holder's binding brings moves the input and fires nothing. A screen
// reader's value that the validator refuses is refused before it gets here
// (its node checks it), as a refused key leaves the text as it was.
import QtQuick
import Orvo.QuickAccess

TextInput {
    id: input

    property string placeholder: ""
    property string accessible_label: ""
    // A decimal input: a comma typed or set by a screen reader is the point.
    property bool comma_is_point: false
    // Set by a holder that draws a text of its own in the empty input (a
    // suggestion), which the placeholder would be drawn over.
    property bool placeholder_yields: false
    // The placeholder's look, for a holder's text that stands in its place.
    readonly property color placeholder_color: theme_palette ? theme_palette.on_surface : "transparent"
    readonly property real placeholder_opacity: 0.6

    signal edited(string text)

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property StylePalette style_palette: root_window ? root_window.style_palette : null
    readonly property ThemePalette theme_palette: root_window ? root_window.theme_palette : null

    // Set while the input changes its text in steps of its own, so that the
    // steps count as one edit.
    property bool replacing: false

    // Puts `value` in place of the selection (or the whole text) as one
    // edit. Done in place, so a holder's binding on the text stays.
    function replace_selection(value: string) {
        const before = text
        replacing = true
        if (selectedText !== "") remove(selectionStart, selectionEnd)
        insert(cursorPosition, value)
        replacing = false
        if (text !== before) edited(text)
    }
    function replace_all(value: string) {
        const before = text
        replacing = true
        remove(0, length)
        insert(0, value)
        replacing = false
        if (text !== before) edited(text)
    }

    onTextEdited: if (!replacing) edited(text)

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
        visible: input.length === 0 && input.preeditText === "" && !input.placeholder_yields
        text: input.placeholder
        textFormat: Text.PlainText
        font.pixelSize: 16
        elide: Text.ElideRight
        color: input.placeholder_color
        opacity: input.placeholder_opacity
    }
}
