// The streaming screen page: the virtual screen of a stream-only group
// (width and height with suggestions, diagonal, refresh, physical ratio and
// direction) and the summary of what the controller makes of it. It keeps
// nothing of its own: the six inputs are linked to root properties, and
// every edit, the save and the way back fire root callbacks.
import QtQuick

SubPageFrame {
    id: page
    objectName: "streaming_screen_page"
    title: "Streaming screen"

    onClose_requested: if (root) root.close_streaming_screen_page()

    readonly property string screen_error: root ? root.stream_screen_error : ""
    // Blanks are an error too: only the empty text is none.
    readonly property bool has_error: screen_error !== ""
    // Entries that are fine but whose save the disk refused: the error
    // look with the save's reason, and Save stays for a retry.
    readonly property bool save_failed: root ? root.stream_screen_save_failed : false
    // The controller's rule of the save itself: a screen that is fine but
    // waits for its reference keeps the error look and is still saved.
    readonly property bool save_enabled: root ? root.stream_screen_save_enabled : false

    readonly property list<string> ratio_labels: ["16:9", "16:10", "3:2", "4:3", "21:9", "32:9"]
    readonly property list<string> direction_labels:
        ["Landscape", "Landscape (flipped)", "Portrait (clockwise)", "Portrait (counter-clockwise)"]

    function screen_edited() { if (root) root.streaming_screen_edited() }

    // A row of the card (its parent): 328 wide, 48 high, the n-th below
    // the title.
    component CardRow: Item {
        property int row: 0
        x: 12
        // The row's parent is the card, which an inline type cannot name.
        y: parent ? parent.rows_top + row * (48 + 8) : 0 // qmllint disable type
        width: 328
        height: 48
    }
    // The label before a drop-down.
    component RowLabel: Text {
        x: 0
        width: 132
        height: 48
        textFormat: Text.PlainText
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    // A drop-down after its label: the rest of the row.
    component RowDropDown: DropDown {
        x: 148
        width: 180
        current_value: currentIndex >= 0 && currentIndex < model.length ? model[currentIndex] : ""
    }

    Rectangle {
        id: screen_card
        objectName: "screen_card"
        x: 16
        y: 72
        width: 352
        height: 260
        radius: 12
        clip: true
        color: page.theme ? page.theme.surface : "transparent"

        // The title takes the height its line needs; the four rows of 48
        // move down by that much, but never out of the card.
        readonly property real title_height: Math.ceil(screen_card_title.implicitHeight)
        readonly property real rows_top: Math.min(12 + title_height + 8, height - 4 * 48 - 3 * 8)

        Text {
            id: screen_card_title
            objectName: "screen_card_title"
            x: 12
            y: 12
            width: 328
            height: screen_card.title_height
            text: "Screen mode"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
            color: page.theme ? page.theme.on_surface_strong : "transparent"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        CardRow {
            objectName: "size_row"
            row: 0

            SuggestionField {
                objectName: "width_field"
                x: 0
                width: 160
                placeholder: "Width px"
                accessible_label: "Streaming screen width in pixels"
                text: page.root ? page.root.stream_width_text : ""
                suggestion: page.root ? page.root.stream_width_suggestion : ""
                suggestion_tail: page.root ? page.root.stream_width_suggestion_tail : ""
                onEdited: (text) => {
                    if (page.root) page.root.stream_width_text = text
                    page.screen_edited()
                }
            }
            SuggestionField {
                objectName: "height_field"
                x: 168
                width: 160
                placeholder: "Height px"
                accessible_label: "Streaming screen height in pixels"
                text: page.root ? page.root.stream_height_text : ""
                suggestion: page.root ? page.root.stream_height_suggestion : ""
                suggestion_tail: page.root ? page.root.stream_height_suggestion_tail : ""
                onEdited: (text) => {
                    if (page.root) page.root.stream_height_text = text
                    page.screen_edited()
                }
            }
        }

        CardRow {
            objectName: "rate_row"
            row: 1

            DecimalField {
                objectName: "diagonal_input"
                x: 0
                width: 160
                placeholder: "Diagonal in"
                accessible_label: "Streaming screen diagonal in inches"
                text: page.root ? page.root.stream_diagonal_text : ""
                onEdited: (text) => {
                    if (page.root) page.root.stream_diagonal_text = text
                    page.screen_edited()
                }
            }
            DecimalField {
                objectName: "refresh_input"
                // Millihertz within 32 bits: 4294967.295.
                max_characters: 11
                x: 168
                width: 160
                placeholder: "Refresh Hz"
                accessible_label: "Streaming screen refresh rate in hertz"
                text: page.root ? page.root.stream_refresh_text : ""
                onEdited: (text) => {
                    if (page.root) page.root.stream_refresh_text = text
                    page.screen_edited()
                }
            }
        }

        CardRow {
            objectName: "ratio_row"
            row: 2

            RowLabel {
                objectName: "ratio_label"
                text: "Screen ratio"
                color: page.theme ? page.theme.on_surface : "transparent"
            }
            RowDropDown {
                objectName: "ratio_combo"
                model: page.ratio_labels
                currentIndex: page.root ? page.root.stream_ratio_index : -1
                accessible_label: "Streaming screen physical aspect ratio"
                onActivated: (index) => {
                    if (page.root) page.root.stream_ratio_index = index
                    page.screen_edited()
                }
            }
        }

        CardRow {
            objectName: "direction_row"
            row: 3

            RowLabel {
                objectName: "direction_label"
                text: "Direction"
                color: page.theme ? page.theme.on_surface : "transparent"
            }
            RowDropDown {
                objectName: "orientation_combo"
                model: page.direction_labels
                currentIndex: page.root ? page.root.stream_orientation_index : -1
                accessible_label: "Streaming screen orientation"
                // The longest direction needs more than the field's width;
                // the list keeps 8 from the window's edge, so it moves left.
                popup_width: 256
                onActivated: (index) => {
                    if (page.root) page.root.stream_orientation_index = index
                    page.screen_edited()
                }
            }
        }
    }

    SummaryBox {
        objectName: "summary_box"
        x: 16
        y: 340
        width: 352
        height: 76
        dark: page.dark
        error: page.has_error || page.save_failed
        wrap_detail: true
        title: page.has_error ? "Check the values" : page.root ? page.root.stream_screen_status_title : ""
        detail: page.has_error ? page.screen_error : page.root ? page.root.stream_screen_status_detail : ""
    }

    Item {
        objectName: "bottom_spacer"
        x: 16
        y: 424
        width: 352
        height: 48
    }

    IconButton {
        objectName: "save_button"
        x: 16
        y: 480
        width: 352
        text: "Save screen"
        accessible_label: "Save stream-only screen mode"
        enabled: page.save_enabled
        onClicked: if (page.root) page.root.save_streaming_screen()
    }
}
