// The main page. This frame holds the page background, the title block and
// a plain status card; the page's own rows come with the page itself.
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic as Basic

FocusScope {
    id: page
    objectName: "display_mapping_page"
    width: 384
    height: 544

    // Weak: null once the window is gone, and every binding then falls back.
    property Window root

    readonly property QtObject theme: root ? root.theme_palette : null
    readonly property bool notice_visible: root ? root.notice_text !== "" : false
    readonly property bool busy_indicator_visible: root ? root.mapping_busy && root.notice_text === "" : false

    Rectangle {
        objectName: "page_background"
        anchors.fill: parent
        color: page.theme ? page.theme.surface_container : "transparent"

        Column {
            objectName: "title_block"
            x: 16
            y: 64
            height: 48
            Text {
                objectName: "header_title"
                text: "ORVO"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
                color: page.theme ? page.theme.on_surface_strong : "transparent"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "header_subtitle"
                text: "Display mapping"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: page.theme ? page.theme.on_surface : "transparent"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            objectName: "status_card"
            x: 16
            y: 120
            width: 352
            height: page.notice_visible ? 80 : 64
            radius: 12
            color: page.theme ? page.theme.surface : "transparent"

            Column {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - (busy.visible ? busy.width + 8 : 0)
                spacing: 2
                Text {
                    objectName: "status_title"
                    width: parent.width
                    text: page.notice_visible ? "Action failed" : (page.root ? page.root.status_title : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    color: page.theme ? page.theme.on_surface_strong : "transparent"
                }
                Text {
                    objectName: "status_detail"
                    width: parent.width
                    text: page.root ? page.root.status_detail : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    color: page.theme ? page.theme.on_surface : "transparent"
                }
            }

            Basic.BusyIndicator {
                id: busy
                objectName: "busy_indicator"
                visible: page.busy_indicator_visible
                running: visible
                width: 32
                height: 32
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
