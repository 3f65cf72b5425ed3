// Confirms the removal of a mapping group, drawn above whichever page is
// showing. It is modal: it takes the keyboard when it opens and keeps it
// until it closes, and its backdrop takes every click, hover and wheel turn
// so nothing reaches the page beneath, which stays fully visible. Every way
// out writes -1 into the pending group id, which closes it; Remove names
// that id, the group's the dialog was opened for.
import QtQuick
import Orvo.QuickAccess

FocusScope {
    id: dialog
    objectName: "remove_group_dialog"
    width: 384
    height: 544
    activeFocusOnTab: true

    // Weak: null once the window is gone.
    property QuickAccessRoot root

    readonly property ThemePalette theme: root ? root.theme_palette : null
    // Where the keyboard was before the dialog took it; given back on close
    // if that item still exists.
    property Item focus_before: null
    property bool closing: false

    function cancel() {
        if (dialog.root) dialog.root.pending_remove_group_id = -1
    }

    function confirm() {
        if (dialog.root) dialog.root.confirm_remove_group(dialog.root.pending_remove_group_id)
        if (dialog.root) dialog.root.pending_remove_group_id = -1
    }

    // Tab and Shift+Tab go round the two buttons and never leave the dialog.
    function move_keyboard(forward) {
        const order = [cancel_button, remove_button]
        // Qt 6.4's type data does not know JavaScript's own methods.
        let at = order.findIndex(b => b.has_keyboard) // qmllint disable type
        at = at < 0 ? (forward ? 0 : order.length - 1) : (at + (forward ? 1 : order.length - 1)) % order.length
        order[at].take_keyboard()
    }

    Keys.onPressed: (event) => {
        if (event.key === QtEnums.Key_Escape || event.text === "\u001b") {
            event.accepted = true
            dialog.cancel()
        } else if (event.key === QtEnums.Key_Tab || event.key === QtEnums.Key_Backtab) {
            event.accepted = true
            dialog.move_keyboard(event.key === QtEnums.Key_Tab && !(event.modifiers & QtEnums.ShiftModifier))
        } else {
            event.accepted = false
        }
    }

    Component.onCompleted: {
        focus_before = Window.window ? Window.window.activeFocusItem : null
        dialog.forceActiveFocus()
    }
    Component.onDestruction: {
        closing = true
        if (focus_before && focus_before.Window.window) focus_before.forceActiveFocus()
    }

    // Anything beneath that grabs the keyboard while the dialog is open
    // (a page made afresh, say) gives it straight back.
    // Debian's Qt 6.4 type data has no Connections type.
    Connections { // qmllint disable import type
        target: dialog.Window.window // qmllint disable type
        function onActiveFocusItemChanged() {
            const window = dialog.Window.window
            if (dialog.closing || !window || !dialog.visible || dialog.activeFocus) return
            const item = window.activeFocusItem
            if (item && item !== window.contentItem) dialog.forceActiveFocus()
        }
    }

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: "transparent"

        MouseArea {
            objectName: "dismiss_area"
            anchors.fill: parent
            // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
            acceptedButtons: QtEnums.AllButtons // qmllint disable type
            hoverEnabled: true
            onClicked: (mouse) => { if (mouse.button === QtEnums.LeftButton) dialog.cancel() }
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Rectangle {
            objectName: "card"
            x: 32
            y: 180
            width: 320
            height: 184
            radius: 28
            color: dialog.theme ? dialog.theme.surface_container : "transparent"
            border.width: 1
            border.color: dialog.theme ? dialog.theme.outline : "transparent"

            MouseArea {
                objectName: "card_guard"
                anchors.fill: parent
                // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
                acceptedButtons: QtEnums.AllButtons // qmllint disable type
                hoverEnabled: true
                onWheel: (wheel) => { wheel.accepted = true }
            }

            Text {
                objectName: "title"
                x: 20
                y: 20
                width: 280
                height: 28
                text: "Remove mapping group?"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: dialog.theme ? dialog.theme.on_surface_strong : "transparent"
                Accessible.name: text
            }

            Text {
                objectName: "body"
                x: 20
                y: 56
                width: 280
                height: 52
                text: "Its target, sizing and stream settings will be discarded."
                textFormat: Text.PlainText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                color: dialog.theme ? dialog.theme.on_surface : "transparent"
                Accessible.name: text
            }

            Item {
                objectName: "button_row"
                x: 20
                y: 116
                width: 280
                height: 48

                Item {
                    objectName: "spacer"
                    width: 72
                    height: 48
                }
                DialogButton {
                    id: cancel_button
                    objectName: "cancel_button"
                    x: 80
                    text: "Cancel"
                    accessible_label: "Cancel removing mapping group"
                    onClicked: dialog.cancel()
                }
                DialogButton {
                    id: remove_button
                    objectName: "remove_button"
                    x: 184
                    text: "Remove"
                    accessible_label: "Confirm removing mapping group"
                    destructive: true
                    onClicked: dialog.confirm()
                }
            }
        }
    }
}
