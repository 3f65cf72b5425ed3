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
import QtQuick.Window
import QtQuick.Shapes
import QtQuick.Templates as T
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
    readonly property bool list_open: popup.visible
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

    // Opens the list; the same for a click, Return and the accessible
    // expand action. An empty or disabled field stays closed.
    function open_list() {
        if (!can_open || popup.visible) return
        drop_down.forceActiveFocus()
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
        popup.close()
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
        case Qt.Key_Up:
            drop_down.step(-1)
            event.accepted = true
            break
        case Qt.Key_Down:
            drop_down.step(1)
            event.accepted = true
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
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

    T.Popup {
        id: popup
        objectName: "drop_down_popup"
        parent: drop_down
        // Below the field where the list fits, else above it; a list taller
        // than the window scrolls.
        readonly property real window_height: drop_down.Window.window ? drop_down.Window.window.height : 544
        readonly property real field_top: drop_down.Window.window ? drop_down.mapToItem(null, 0, 0).y : 0
        readonly property real full_height: drop_down.count * 48 + 8
        readonly property bool fits_below: field_top + drop_down.height + 4 + height <= window_height - 8
        readonly property bool fits_above: field_top - 4 - height >= 8
        x: 0
        y: fits_below || !fits_above ? drop_down.height + 4 : -4 - height
        width: drop_down.popup_width
        height: Math.min(full_height, window_height - 16)
        margins: 8
        padding: 0
        focus: true
        modal: false
        closePolicy: T.Popup.CloseOnPressOutside

        onOpened: list.positionViewAtIndex(Math.max(0, drop_down.currentIndex), ListView.Contain)

        background: Rectangle {
            objectName: "drop_down_panel"
            radius: 12
            border.width: 1
            border.color: drop_down.theme ? drop_down.theme.outline : "transparent"
            color: drop_down.theme ? drop_down.theme.surface_container : "transparent"
        }

        // The part has an id, so it is made at once, as intended.
        contentItem: ListView { // qmllint disable deferred-property-id
            id: list
            objectName: "drop_down_list"
            focus: true
            clip: true
            topMargin: 4
            bottomMargin: 4
            leftMargin: 4
            rightMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            // Entries only while shown: a closed list would remake its
            // rows on every change of the entries.
            model: popup.visible ? drop_down.model : []
            currentIndex: drop_down.currentIndex
            highlightFollowsCurrentItem: false
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

            Keys.onPressed: (event) => {
                switch (event.key) {
                case Qt.Key_Up:
                    drop_down.step(-1)
                    event.accepted = true
                    break
                case Qt.Key_Down:
                    drop_down.step(1)
                    event.accepted = true
                    break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Escape:
                    drop_down.close_list()
                    event.accepted = true
                    break
                default:
                    event.accepted = false
                }
            }

            delegate: Rectangle {
                id: entry
                required property int index
                required property string modelData
                // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                readonly property bool chosen: index === drop_down.currentIndex // qmllint disable unqualified
                objectName: "drop_down_item_" + index
                width: ListView.view.width - 8
                height: 48
                radius: 8
                // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                color: chosen ? (drop_down.dark ? "#4F378B" : "#EADDFF") // qmllint disable unqualified
                    : entry_touch.containsMouse && drop_down.theme ? drop_down.theme.surface : "transparent"

                Text {
                    x: 16
                    width: Math.max(0, entry.width - 32)
                    height: 48
                    text: entry.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    color: entry.chosen ? (drop_down.dark ? "#EADDFF" : "#21005D") // qmllint disable unqualified
                        : drop_down.theme ? drop_down.theme.on_surface_strong : "transparent"
                }

                MouseArea {
                    id: entry_touch
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                        drop_down.choose(entry.index) // qmllint disable unqualified
                        drop_down.close_list()
                    }
                }
            }
        }
    }
}
