// The page's square outlined button: a rounded tile with one glyph that
// lightens while hovered or pressed and is drawn at 38 % while disabled
// (the only place that dims it). Operated by pointer; its touch area is
// the accessible button.
import QtQuick
import Orvo.QuickAccess

Rectangle {
    id: button

    property int icon_kind: -1
    property string accessible_label: ""
    signal clicked()

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property ThemePalette theme: root_window ? root_window.theme_palette : null

    width: 48
    height: 48
    radius: 12
    border.width: 1
    border.color: theme ? theme.outline : "transparent"
    color: theme ? theme.surface : "transparent"
    opacity: enabled ? 1.0 : 0.38

    Rectangle {
        objectName: "state_layer"
        anchors.fill: parent
        radius: 12
        color: button.theme ? button.theme.primary : "transparent"
        // A button disabled under the pointer keeps no highlight.
        opacity: !button.enabled ? 0 : touch.pressed ? 0.12 : touch.containsMouse ? 0.08 : 0
        Behavior on opacity {
            // Debian's Qt 6.4 type data has no easing group nor Easing enum.
            NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
        }
    }

    ActionGlyph {
        kind: button.icon_kind
        button_size: button.width
        fill: button.theme ? button.theme.on_surface_strong : "transparent"
    }

    MouseArea {
        id: touch
        objectName: "touch_area"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
        // Read as a button, offered no action: it is operated by pointer.
        readonly property bool accessible_pointer_button: true
        Accessible.role: Accessible.Button
        Accessible.name: button.accessible_label
    }
}
