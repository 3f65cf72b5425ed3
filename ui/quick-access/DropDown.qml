// The own selection field: a rounded, bordered field with a text and a
// chevron that opens a popup list of entries.
//
// The chosen index is the holder's: it binds `currentIndex` to the value it
// holds (usually a root property), and on `activated` writes the picked
// index there and then invokes its callback, so the handler already reads
// the new index. A write by anyone else moves the field and fires nothing.
// The field never writes the text it shows: the holder binds
// `current_value`.
import QtQuick
import QtQuick.Shapes
import Orvo.QuickAccess

Rectangle {
    id: drop_down

    // The entries of the popup list, in order.
    property list<string> model
    // The chosen index, -1 for none; the holder's binding.
    property int currentIndex: -1
    // The text of the closed field; the holder's binding.
    property string current_value: ""
    property string accessible_label: ""
    property real popup_width: width
    readonly property bool list_open: popup ? popup.visible : false
    readonly property int count: model.length
    // Marks this item for the accessible combo-box node (value, expanded
    // state and expand action), which Qt Quick cannot express itself.
    readonly property bool accessible_combo_box: true

    // A user's pick, also when the index did not change.
    signal activated(int index)

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property ThemePalette theme: root_window ? root_window.theme_palette : null
    readonly property StylePalette style_palette: root_window ? root_window.style_palette : null
    readonly property bool dark: style_palette ? style_palette.dark : false
    readonly property bool can_open: enabled && count > 0
    // The popup list (a DropDownList), made on the first opening and kept.
    property var popup: null

    // Opens the list; the same for a click, Return and the accessible
    // expand action. An empty or disabled field stays closed.
    function open_list() {
        if (!can_open || list_open) return
        drop_down.forceActiveFocus()
        if (!popup) popup = Qt.createComponent("DropDownList.qml").createObject(drop_down, { field: drop_down })
        popup.open()
    }

    function choose(index: int) {
        activated(index)
    }

    function step(delta) {
        if (count === 0) return
        const next = delta < 0 ? Math.max(currentIndex - 1, 0) : Math.min(currentIndex + 1, count - 1)
        choose(next)
    }

    // Closed by a key or a pick: the field gets the keyboard back.
    function close_list() {
        if (popup) popup.close()
        drop_down.forceActiveFocus()
    }

    implicitHeight: 48
    height: 48
    radius: 8
    activeFocusOnTab: true
    color: !theme ? "transparent"
        : touch.enabled && (touch.pressed || touch.containsMouse) ? theme.surface : theme.surface_container
    Behavior on color {
        // Debian's Qt 6.4 type data has no easing group nor Easing enum.
        ColorAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
    }
    border.width: activeFocus || list_open ? 2 : 1
    border.color: !theme ? "transparent" : activeFocus || list_open ? theme.primary : theme.outline

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessible_label

    Keys.onPressed: (event) => {
        switch (event.key) {
        case QtEnums.Key_Up:
            drop_down.step(-1)
            event.accepted = true
            break
        case QtEnums.Key_Down:
            drop_down.step(1)
            event.accepted = true
            break
        case QtEnums.Key_Return:
        case QtEnums.Key_Enter:
            drop_down.open_list()
            event.accepted = true
            break
        default:
            // Escape and the rest go on to the holder.
            event.accepted = false
        }
    }

    Text {
        objectName: "drop_down_text"
        x: 16
        width: Math.max(0, drop_down.width - 52)
        height: 48
        text: drop_down.current_value
        textFormat: Text.PlainText
        font.pixelSize: 16
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        // A text longer than the field ends in an ellipsis, not mid-letter.
        maximumLineCount: 1
        elide: Text.ElideRight
        color: drop_down.theme ? drop_down.theme.on_surface_strong : "transparent"
    }

    Shape {
        objectName: "drop_down_chevron"
        x: drop_down.width - 36
        y: 12
        width: 24
        height: 24
        antialiasing: true
        ShapePath {
            strokeColor: drop_down.theme ? drop_down.theme.on_surface_strong : "transparent"
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            startX: 7; startY: 9.5
            PathLine { x: 12; y: 14.5 }
            PathLine { x: 17; y: 9.5 }
        }
    }

    MouseArea {
        id: touch
        objectName: "drop_down_touch"
        anchors.fill: parent
        enabled: drop_down.can_open
        hoverEnabled: true
        onClicked: drop_down.open_list()
    }
}
