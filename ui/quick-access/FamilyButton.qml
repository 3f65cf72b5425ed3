// The push button the page header, the icon button and the action button
// share: 48 high, 20 px corners, 24 px side padding, 8 px between icon and
// label, coloured by the window's style palette. The label element exists
// only while there is a text, the icon element only while an icon is set.
import QtQuick
import Orvo.QuickAccess
import QtQuick.Templates as T

T.Button {
    id: control

    // Filled (primary) or tonal style.
    property bool primary: false
    // What accessibility tools read; follows the text until set.
    property string accessible_label: text
    // Whether the accessible default action clicks also while disabled.
    property bool press_action_when_disabled: false

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property StylePalette style_palette: root_window ? root_window.style_palette : null

    // Disabled: the foreground colour at 12 % under the label at 38 %, for
    // either style, applied here once.
    readonly property color fill_color: !style_palette ? "transparent"
        : !enabled ? style_palette.foreground
        : primary ? style_palette.primary : style_palette.secondary_container
    readonly property real fill_opacity: enabled ? 1.0 : 0.12
    readonly property color label_color: !style_palette ? "transparent"
        : enabled && primary ? style_palette.on_primary : style_palette.on_secondary_container
    readonly property real label_opacity: enabled ? 1.0 : 0.38

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    leftPadding: 24
    rightPadding: 24
    topPadding: 0
    bottomPadding: 0
    spacing: 8
    checkable: false
    // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
    focusPolicy: QtEnums.StrongFocus // qmllint disable type
    // The application's face: left alone, the template takes the platform
    // theme's button font (the dialog font on Windows) wherever no Qt Quick
    // Controls style has been loaded.
    // Debian's Qt 6.4 type data has no application font.
    font.family: Qt.application.font.family // qmllint disable type
    font.pixelSize: 14
    font.weight: Font.Medium

    Accessible.role: Accessible.Button
    Accessible.name: accessible_label
    // The default action does what a click does (not while disabled,
    // unless the holder asks for it).
    Accessible.onPressAction: if (control.enabled || control.press_action_when_disabled) control.clicked()

    background: Rectangle {
        objectName: "button_fill"
        implicitHeight: 48
        radius: 20
        color: Qt.rgba(control.fill_color.r, control.fill_color.g, control.fill_color.b,
                       control.fill_color.a * control.fill_opacity)

        // Where the keyboard is: a ring outside the fill, so it shows on
        // the filled style as well.
        Rectangle {
            objectName: "focus_ring"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: control.style_palette ? control.style_palette.primary : "transparent"
            visible: control.activeFocus
        }

        // Hover and press feedback: a veil of the label colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.label_color
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
            Behavior on opacity {
                // Debian's Qt 6.4 type data has no easing group nor Easing enum.
                NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
            }
        }
    }

    // Icon, then label, centred in the room inside the padding. The label
    // is never wider than that room: a long one is cut with an ellipsis
    // instead of widening the button.
    // The part has an id, so it is made at once, as intended.
    contentItem: Item { // qmllint disable deferred-property-id
        readonly property real icon_part: icon_slot.item
            // A Loader's item is a QObject in Qt 6.4's type data.
            ? icon_slot.item.implicitWidth + (label_slot.item ? control.spacing : 0) : 0 // qmllint disable type
        implicitWidth: icon_part + (label_slot.item ? label_slot.item.implicitWidth : 0) // qmllint disable type
        implicitHeight: Math.max(icon_slot.item ? icon_slot.item.implicitHeight : 0, // qmllint disable type
                                 label_slot.item ? label_slot.item.implicitHeight : 0)

        Loader {
            id: icon_slot
            objectName: "button_icon"
            // Qt 6.4's type data does not know JavaScript's own methods.
            active: control.icon.source.toString() !== "" && control.icon.width > 0 && control.icon.height > 0 // qmllint disable type
            x: Math.max(0, (parent.width - parent.implicitWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Component {
                Image {
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    source: control.icon.source // qmllint disable unqualified
                    // Debian's Qt 6.4 type data has no sourceSize group.
                    sourceSize.width: control.icon.width // qmllint disable type unqualified
                    sourceSize.height: control.icon.height // qmllint disable type unqualified
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    opacity: control.label_opacity // qmllint disable unqualified
                }
            }
        }
        Loader {
            id: label_slot
            objectName: "button_label"
            active: control.text !== ""
            x: icon_slot.x + parent.icon_part
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Component {
                Text {
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    width: Math.max(0, Math.min(implicitWidth, control.availableWidth - label_slot.parent.icon_part)) // qmllint disable unqualified
                    text: control.text // qmllint disable unqualified
                    textFormat: Text.PlainText
                    font: control.font // qmllint disable unqualified
                    elide: Text.ElideRight
                    color: Qt.rgba(control.label_color.r, control.label_color.g, control.label_color.b, // qmllint disable unqualified
                                   control.label_color.a * control.label_opacity)
                }
            }
        }
    }
}
