// The popup list of a DropDown, in a file of its own: it is made when its
// field first opens and kept for the field's life.
import QtQuick
import QtQuick.Templates as T
import Orvo.QuickAccess

T.Popup {
    id: popup
    objectName: "drop_down_popup"
    // The field the list belongs to, given when it is made.
    required property DropDown field
    parent: field
    // Below the field where the list fits, else above it; a list taller
    // than the window scrolls.
    readonly property real window_height: popup.field.Window.window ? popup.field.Window.window.height : 544
    readonly property real field_top: popup.field.Window.window ? popup.field.mapToItem(null, 0, 0).y : 0
    readonly property real full_height: popup.field.count * 48 + 8
    readonly property bool fits_below: field_top + popup.field.height + 4 + height <= window_height - 8
    readonly property bool fits_above: field_top - 4 - height >= 8
    x: 0
    y: fits_below || !fits_above ? popup.field.height + 4 : -4 - height
    width: popup.field.popup_width
    height: Math.min(full_height, window_height - 16)
    margins: 8
    padding: 0
    focus: true
    modal: false
    closePolicy: T.Popup.CloseOnPressOutside

    onOpened: list.positionViewAtIndex(Math.max(0, popup.field.currentIndex), ListView.Contain)

    background: Rectangle {
        objectName: "drop_down_panel"
        radius: 12
        border.width: 1
        border.color: popup.field.theme ? popup.field.theme.outline : "transparent"
        color: popup.field.theme ? popup.field.theme.surface_container : "transparent"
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
        model: popup.visible ? popup.field.model : []
        currentIndex: popup.field.currentIndex
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

        Keys.onPressed: (event) => {
            switch (event.key) {
            case QtEnums.Key_Up:
                popup.field.step(-1)
                event.accepted = true
                break
            case QtEnums.Key_Down:
                popup.field.step(1)
                event.accepted = true
                break
            case QtEnums.Key_Return:
            case QtEnums.Key_Enter:
            case QtEnums.Key_Escape:
                popup.field.close_list()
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
            readonly property bool chosen: index === popup.field.currentIndex // qmllint disable unqualified
            objectName: "drop_down_item_" + index
            width: ListView.view.width - 8
            height: 48
            radius: 8
            // Qt 6.4 has no bound components: a delegate reaches its holder by id.
            color: chosen ? (popup.field.dark ? "#4F378B" : "#EADDFF") // qmllint disable unqualified
                : entry_touch.containsMouse && popup.field.theme ? popup.field.theme.surface : "transparent"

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
                color: entry.chosen ? (popup.field.dark ? "#EADDFF" : "#21005D") // qmllint disable unqualified
                    : popup.field.theme ? popup.field.theme.on_surface_strong : "transparent"
            }

            MouseArea {
                id: entry_touch
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    popup.field.choose(entry.index) // qmllint disable unqualified
                    popup.field.close_list()
                }
            }
        }
    }
}
