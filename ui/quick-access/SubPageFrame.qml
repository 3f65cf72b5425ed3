// The frame of a sub-page: the focus scope over the window's whole area
// that turns Escape into `close_requested`, the page background, and the
// header row with the back header and the page's title. The page's own
// rows go into the background, placed in the page's coordinates.
import QtQuick
import Orvo.QuickAccess

Item {
    id: page
    width: 384
    height: 544

    // Weak: null once the window is gone, and every binding then falls back.
    property QuickAccessRoot root
    property string title: ""
    property string back_label: "Back to mapping group"

    // The back header or Escape; the page fires its close callback.
    signal close_requested()

    default property alias content: background.data

    readonly property ThemePalette theme: root ? root.theme_palette : null
    // Dark only when the platform says so; light or not reported is light.
    readonly property bool dark: root && root.style_palette ? root.style_palette.dark : false

    Component.onCompleted: key_scope.forceActiveFocus()

    PageScope {
        id: key_scope
        objectName: "page_key_scope"
        anchors.fill: parent
        root: page.root
        focus: true
        activeFocusOnTab: true

        // Keys no element inside took: exactly the Escape character closes
        // the page (also when the window is gone, the key is used up).
        Keys.onPressed: (event) => {
            event.accepted = event.text === "\u001b"
            if (event.accepted) page.close_requested()
        }

        // A press on the page's free area takes the keyboard from an input.
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                key_scope.take_keyboard()
                mouse.accepted = false
            }
        }

        Rectangle {
            id: background
            objectName: "page_background"
            anchors.fill: parent
            color: page.theme ? page.theme.surface_container : "transparent"

            Item {
                objectName: "header_row"
                x: 16
                y: 16
                width: 352
                height: 48

                PageHeader {
                    objectName: "back_header"
                    x: 0
                    accessible_label: page.back_label
                    onClicked: page.close_requested()
                }
                Text {
                    objectName: "page_title"
                    x: 88
                    width: 264
                    height: 48
                    text: page.title
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.Medium
                    verticalAlignment: Text.AlignVCenter
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: page.theme ? page.theme.on_surface_strong : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
