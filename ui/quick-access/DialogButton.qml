// The push button of a confirmation dialog: 96 x 48, 20 px corners, a
// centred label and a veil of the label colour that lights up on hover and
// press. Normal buttons take the window's surface colours; a destructive one
// the error-container pair. It is pressed by a click, by Space, Return or
// Enter while it has the keyboard, and by a screen reader's press action.
import QtQuick
import Orvo.QuickAccess

Item {
    id: button

    property string text: ""
    property bool destructive: false
    property string accessible_label: ""

    signal clicked()

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property ThemePalette theme: root_window ? root_window.theme_palette : null
    readonly property bool dark: root_window && root_window.style_palette ? root_window.style_palette.dark : false
    readonly property color body_color: destructive ? (dark ? "#93000A" : "#FFDAD6")
        : theme ? theme.surface : "transparent"
    readonly property color label_color: destructive ? (dark ? "#FFDAD6" : "#410002")
        : theme ? theme.on_surface_strong : "transparent"
    // Space is held: the button shows pressed until the key comes up.
    property bool key_down: false
    readonly property real state_opacity: touch_area.pressed || key_down ? 0.12 : touch_area.containsMouse ? 0.08 : 0
    // The keyboard sits on the touch area.
    readonly property bool has_keyboard: touch_area.activeFocus

    // Gives the button the keyboard, as Tab does.
    function take_keyboard() { touch_area.forceActiveFocus(QtEnums.TabFocusReason) }

    width: 96
    height: 48
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Rectangle {
        objectName: "button_body"
        anchors.fill: parent
        radius: 20
        border.width: 0
        color: button.body_color
    }

    Item {
        objectName: "state_layer_container"
        anchors.fill: parent
        opacity: button.state_opacity
        Behavior on opacity {
            // Debian's Qt 6.4 type data has no easing group nor Easing enum.
            NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
        }
        Rectangle {
            objectName: "state_layer"
            anchors.fill: parent
            radius: 20
            border.width: 0
            color: button.label_color
        }
    }

    Text {
        id: label
        objectName: "label"
        anchors.fill: parent
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: button.label_color
        // The button node reads the label; the text is not a node of its own.
        Accessible.ignored: true
    }

    // Where the keyboard is, drawn over the body and taking no input.
    Rectangle {
        objectName: "focus_ring"
        anchors.fill: parent
        radius: 20
        color: "transparent"
        border.width: 2
        border.color: button.theme ? button.theme.primary : "transparent"
        visible: touch_area.activeFocus
    }

    MouseArea {
        id: touch_area
        objectName: "touch_area"
        anchors.fill: parent
        hoverEnabled: true
        activeFocusOnTab: true
        onClicked: button.clicked()
        onActiveFocusChanged: if (!activeFocus) button.key_down = false

        Accessible.role: Accessible.Button
        Accessible.name: button.accessible_label
        Accessible.focusable: true
        Accessible.onPressAction: button.clicked()

        Keys.onPressed: (event) => {
            if (event.key === QtEnums.Key_Return || event.key === QtEnums.Key_Enter) {
                event.accepted = true
                button.clicked()
            } else if (event.key === QtEnums.Key_Space) {
                event.accepted = true
                if (!event.isAutoRepeat) button.key_down = true
            } else {
                event.accepted = false
            }
        }
        Keys.onReleased: (event) => {
            if (event.key === QtEnums.Key_Space && !event.isAutoRepeat && button.key_down) {
                event.accepted = true
                button.key_down = false
                button.clicked()
            } else {
                event.accepted = false
            }
        }
    }
}
