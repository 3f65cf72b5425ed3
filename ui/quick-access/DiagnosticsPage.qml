// The diagnostics page: the newest error reported to the user, the recent
// records of its mapping session in a read-only, selectable monospaced area,
// the log file's path and a button that opens the log folder. It edits
// nothing: every text is a root property, shown as plain text because
// records, errors and paths carry outside strings.
import QtQuick
import Orvo.QuickAccess
import QtQuick.Templates as T
import QtQuick.Controls.Basic as Basic

SubPageFrame {
    id: page
    objectName: "diagnostics_page"
    title: "Diagnostics"
    back_label: "Back to quick access"

    onClose_requested: if (root) root.close_diagnostics_page()

    readonly property StylePalette style: root ? root.style_palette : null

    readonly property string log_path: root ? root.diagnostics_log_path : ""
    readonly property string notice: root ? root.diagnostics_action_error : ""
    readonly property bool has_notice: notice !== ""
    readonly property string log_file_label: "Log file " + log_path

    // The page column: padding 16, spacing 8 between all six rows, also
    // when the notice line is 0 high; the records take what is left.
    readonly property int notice_height: has_notice ? 18 : 0
    readonly property int records_top: 16 + 48 + 8 + 88 + 8 + 24 + 8
    readonly property int records_height: height - 32 - 5 * 8 - 48 - 88 - 24 - notice_height - 48
    readonly property int notice_top: records_top + records_height + 8
    readonly property int button_top: notice_top + notice_height + 8

    Rectangle {
        id: error_box
        objectName: "last_error_box"
        x: 16
        y: 72
        width: 352
        height: 88
        radius: 12
        border.width: 0
        color: page.dark ? "#93000A" : "#FFDAD6"
        readonly property color text_color: page.dark ? "#FFDAD6" : "#410002"

        // The label's line is about as high as its font, without the room
        // the face keeps above and below for accents and descenders that
        // "Last error" has none of; the message has the rest of the 60
        // inside the padding: three lines of its smallest font.
        Text {
            id: error_label
            objectName: "last_error_label"
            x: 12
            y: 12
            width: 328
            height: font.pixelSize + 2
            text: "Last error"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            elide: Text.ElideRight
            color: error_box.text_color
            Accessible.name: text
        }
        // The reason comes last, often after a long path: the message
        // breaks inside a word where it must; a message a little too long
        // for its room takes a smaller font, and only a longer one scrolls,
        // so the whole of it can be read.
        Text {
            id: error_probe
            // The message at the smallest font: whether it fits at all.
            visible: false
            width: 328
            text: error_message.text
            textFormat: Text.PlainText
            font.pixelSize: error_message.minimumPixelSize
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Flickable {
            id: error_view
            objectName: "last_error_view"
            readonly property bool fits: error_probe.implicitHeight <= height
            x: 12
            y: error_label.y + error_label.height + 4
            width: 328
            height: Math.max(0, error_box.height - 12 - y)
            clip: true
            contentWidth: width
            contentHeight: error_message.height
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            // In the box's right padding, beside the text, and shown
            // whenever there is more to read than the box holds.
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "last_error_scroll_bar"
                parent: error_box
                x: error_view.x + error_view.width + 2
                y: error_view.y
                width: 8
                height: error_view.height
                padding: 2
                policy: Basic.ScrollBar.AlwaysOn
                visible: !error_view.fits
                Accessible.ignored: !visible
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    color: error_box.text_color
                    opacity: 0.5
                }
            }

            Text {
                id: error_message
                objectName: "last_error_message"
                width: 328
                height: error_view.fits ? error_view.height : implicitHeight
                text: page.root ? page.root.last_error_text : ""
                textFormat: Text.PlainText
                font.pixelSize: error_view.fits ? 12 : minimumPixelSize
                fontSizeMode: error_view.fits ? Text.VerticalFit : Text.FixedSize
                minimumPixelSize: 10
                wrapMode: Text.Wrap
                color: error_box.text_color
                Accessible.name: text
            }
        }
    }

    Item {
        objectName: "recent_activity_row"
        x: 16
        y: 168
        width: 352
        height: 24

        Text {
            objectName: "recent_activity_label"
            x: 0
            width: 168
            height: 24
            text: "Recent activity"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: page.theme ? page.theme.on_surface_strong : "transparent"
            Accessible.name: text
        }
        // A long path loses its middle, so the drive and the file
        // name stay in sight; a screen reader reads it whole.
        Text {
            objectName: "log_path_text"
            x: 176
            width: 176
            height: 24
            text: page.log_path
            textFormat: Text.PlainText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: page.theme ? page.theme.on_surface : "transparent"
            Accessible.name: page.log_file_label
        }
    }

    // Read-only: the records can be selected and copied, not edited.
    Rectangle {
        objectName: "records_area"
        x: 16
        y: page.records_top
        width: 352
        height: page.records_height
        radius: 8
        color: page.theme ? page.theme.surface : "transparent"
        border.width: records_text.activeFocus ? 2 : 1
        border.color: !page.theme ? "transparent"
            : records_text.activeFocus ? page.theme.primary : page.theme.outline

        Flickable {
            id: records_view
            objectName: "records_view"
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The records wrap, so nothing lies off to the side. A page made
            // with its records already set gets scrolled sideways by the
            // text area's first cursor scroll, which shifts the text right
            // and cuts off the end of every full line: keep it at 0.
            flickableDirection: Flickable.VerticalFlick
            onContentXChanged: if (contentX !== 0) contentX = 0

            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "records_scroll_bar"
                // Read only while there is something to scroll.
                Accessible.ignored: size >= 1.0
                policy: Basic.ScrollBar.AsNeeded
            }

            T.TextArea.flickable: T.TextArea {
                id: records_text
                objectName: "records_text"
                text: page.root ? page.root.diagnostics_records_text : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                persistentSelection: false
                activeFocusOnTab: true
                wrapMode: TextEdit.Wrap
                // Replaced by a monospaced font of the system where
                // Cascadia Mono is missing.
                font.family: "Cascadia Mono"
                font.pixelSize: 12
                font.weight: Font.Normal
                leftPadding: 11
                rightPadding: 15
                topPadding: 7
                bottomPadding: 7
                color: page.theme ? page.theme.on_surface_strong : "transparent"
                selectionColor: page.style ? page.style.selection_background : "transparent"
                selectedTextColor: page.style ? page.style.selection_foreground : "transparent"
                Accessible.name: "Recent diagnostic records. Text can be selected and copied."
            }
        }
    }

    Text {
        objectName: "notice_line"
        x: 16
        y: page.notice_top
        width: 352
        height: page.notice_height
        visible: page.has_notice
        text: page.notice
        textFormat: Text.PlainText
        font.pixelSize: 12
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: page.dark ? "#FFB4AB" : "#BA1A1A"
        Accessible.name: text
        Accessible.ignored: !page.has_notice
    }

    IconButton {
        objectName: "open_log_folder_button"
        x: 16
        y: page.button_top
        width: 352
        text: "Open log folder"
        accessible_label: "Open the ORVO diagnostic log folder"
        onClicked: if (page.root) page.root.open_log_folder()
    }
}
