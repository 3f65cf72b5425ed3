// The frame every sub-page starts from: a focus scope over the window's
// whole area with the page background, and the weak reference to the root
// window (null once the window is gone).
import QtQuick
import QtQuick.Window

FocusScope {
    id: page
    width: 384
    height: 544

    property Window root

    Rectangle {
        objectName: "page_background"
        anchors.fill: parent
        color: page.root ? page.root.theme_palette.surface_container : "transparent"
    }
}
