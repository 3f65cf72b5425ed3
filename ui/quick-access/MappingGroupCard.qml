// One mapping group in the page's strip: its number in a badge, its short
// detail, the active group's colours, and a remove button. A click selects
// the group, the wheel steps to the previous or next one, remove asks for
// the confirmation dialog. It acts only once its row of the strip's value
// and id models is there: the controller writes the strip's models one after
// another, and a card made by the first must not act on a group it cannot
// name yet.
import QtQuick
import Orvo.QuickAccess
import QtQuick.Shapes

Rectangle {
    id: card

    // Weak: null once the page is gone.
    property PageScope owner_page
    property string title: ""
    property int row: 0

    readonly property QuickAccessRoot root: owner_page ? owner_page.root : null
    readonly property ThemePalette theme: root ? root.theme_palette : null
    readonly property bool dark: root && root.style_palette ? root.style_palette.dark : false
    readonly property bool row_ready: root
        ? row >= 0 && row < root.group_strip_values.length && row < root.group_strip_ids.length : false
    readonly property string detail: root && row >= 0 && row < root.group_strip_details.length
        ? root.group_strip_details[row] : ""
    // The group's position in the controller's list: what the card passes on.
    readonly property int value: row_ready ? root.group_strip_values[row] : 0
    // The group's id: what the remove dialog is opened for, so that it
    // stays that group's while the strip changes behind it.
    readonly property int group_id: row_ready ? root.group_strip_ids[row] : -1
    readonly property bool active: row_ready && Math.abs(value - root.active_group_index) < 1e-6
    readonly property int group_count: root ? root.group_count : 0
    readonly property bool mapping_active: root ? root.mapping_active : false
    readonly property bool mapping_busy: root ? root.mapping_busy : false
    readonly property color content_color: active ? (dark ? "#EADDFF" : "#21005D")
        : theme ? theme.on_surface : "transparent"

    width: 96
    height: 40
    radius: 12
    color: active ? (dark ? "#4F378B" : "#EADDFF") : theme ? theme.surface : "transparent"

    MouseArea {
        objectName: "card_touch"
        anchors.fill: parent
        enabled: !card.mapping_busy
        onClicked: if (card.root && card.row_ready) card.root.select_mapping_group(card.value)
        // Steps in degrees of wheel turn (Qt reports eighths of a degree):
        // one notch is 15, so every notch steps once and a touchpad's
        // smallest movements do not.
        onWheel: (wheel) => {
            const dx = wheel.angleDelta.x / 8
            const dy = wheel.angleDelta.y / 8
            const step = dy < -1 || dx < -1 ? 1 : dx > 1 || dy > 1 ? -1 : 0
            wheel.accepted = step !== 0
            if (step !== 0 && card.root) card.root.step_mapping_group(step)
        }
        // Read as a button, offered no action: it is operated by pointer.
        readonly property bool accessible_pointer_button: true
        Accessible.role: Accessible.Button
        Accessible.name: "Open mapping group " + card.title + ", " + card.detail
    }

    Rectangle {
        objectName: "card_badge"
        x: 4
        y: 6
        width: 28
        height: 28
        radius: 10
        color: card.theme ? card.theme.primary : "transparent"
        Text {
            objectName: "card_badge_digit"
            width: 28
            height: 28
            text: card.title
            textFormat: Text.PlainText
            font.family: "Bahnschrift"
            font.pixelSize: 16
            font.weight: 600
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: card.theme ? card.theme.on_primary : "transparent"
        }
    }

    Text {
        objectName: "card_detail"
        x: 36
        width: 30
        height: 40
        text: card.detail
        textFormat: Text.PlainText
        font.family: "Bahnschrift"
        font.pixelSize: 11
        font.weight: 600
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: card.content_color
    }

    Item {
        objectName: "card_remove_area"
        x: 68
        width: 28
        height: 40
        opacity: card.group_count <= 1 ? 0 : card.mapping_active || card.mapping_busy ? 0.38 : 1

        Rectangle {
            width: 28
            height: 40
            color: "transparent"

            Item {
                objectName: "card_remove_hover"
                y: 6
                width: 28
                height: 28
                opacity: !remove_touch.enabled ? 0 : remove_touch.pressed ? 0.12 : remove_touch.containsMouse ? 0.08 : 0
                Behavior on opacity {
                    // Debian's Qt 6.4 type data has no easing group nor Easing enum.
                    NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
                }
                Rectangle {
                    width: 28
                    height: 28
                    radius: 999
                    color: card.content_color
                }
            }

            Shape {
                objectName: "card_remove_icon"
                x: 5
                y: 11
                width: 18
                height: 18
                antialiasing: true
                ShapePath {
                    fillColor: card.content_color
                    strokeColor: "transparent"
                    strokeWidth: -1
                    // Debian's Qt 6.4 type data lacks this property's type.
                    scale: Qt.size(18 / 24, 18 / 24) // qmllint disable type
                    PathSvg { path: "M 18.3,5.71 L 12,12 L 5.7,5.71 L 4.29,7.12 L 10.59,13.41 L 4.29,19.71 L 5.7,21.12 L 12,14.83 L 18.3,21.12 L 19.71,19.71 L 13.41,13.41 L 19.71,7.12 Z" }
                }
            }

            MouseArea {
                id: remove_touch
                objectName: "card_remove_touch"
                width: 28
                height: 40
                hoverEnabled: true
                enabled: card.group_count >= 2 && !card.mapping_active && !card.mapping_busy
                onClicked: {
                    if (card.root && card.row_ready && card.root.group_count >= 2)
                        card.root.pending_remove_group_id = card.group_id
                }
                readonly property bool accessible_pointer_button: true
                Accessible.role: Accessible.Button
                Accessible.name: "Remove mapping group " + card.title
            }
        }
    }
}
