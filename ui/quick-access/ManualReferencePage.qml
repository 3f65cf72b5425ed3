// The manual reference page: the geometry of a reference display that is not
// connected (width and height with suggestions, diagonal, physical ratio,
// orientation) and the sizing strategy. It keeps nothing of its own: inputs
// show root properties and write them back on a user's edit before they fire
// the root's callback; the controller fills the summary and the save state.
import QtQuick
import QtQuick.Controls.Basic as Basic

SubPageFrame {
    id: page
    objectName: "manual_reference_page"
    title: "Manual reference"
    back_label: "Back to quick access"

    onClose_requested: if (root) root.close_manual_reference_page()

    readonly property string error_text: root ? root.reference_error : ""
    readonly property bool has_error: error_text !== ""
    readonly property bool stream_only: root ? root.active_group_stream_only : false
    readonly property bool save_enabled: root ? root.planned_geometry_ready && !root.saved_config_invalid : false

    readonly property list<string> ratio_labels: ["16:9", "16:10", "3:2", "4:3", "21:9", "32:9"]
    readonly property list<string> orientation_labels:
        ["Landscape", "Landscape (flipped)", "Portrait (clockwise)", "Portrait (counter-clockwise)"]
    readonly property list<string> strategy_labels: ["Physical", "Rounded", "Integer"]
    function entry(model, index) { return index >= 0 && index < model.length ? model[index] : "" }

    // The page column: padding 16, spacing 8; the scroll view takes what the
    // header (48), the summary box and the save button (48) leave.
    readonly property int summary_box_height: has_error ? 84 : 64
    readonly property int scroll_top: 16 + 48 + 8
    readonly property int scroll_height: height - 32 - 3 * 8 - 48 - summary_box_height - 48
    readonly property int summary_top: scroll_top + scroll_height + 8
    readonly property int save_top: summary_top + summary_box_height + 8

    // Each edit reaches the controller after its value is in the root.
    function edited() { if (page.root) page.root.manual_reference_edited() }

    // The card scrolls inside a 340-wide visible area; the 12 on
    // the right and at the foot are the scroll bars'.
    Item {
        id: scroll_view
        objectName: "content_scroll_view"
        x: 16
        y: page.scroll_top
        width: 352
        height: page.scroll_height

        Flickable {
            id: scroll
            objectName: "content_viewport"
            width: 340
            height: Math.max(0, scroll_view.height - 12)
            // Never shorter than the card, never narrower than the
            // visible area.
            contentWidth: Math.max(width, content_column.minimum_width)
            contentHeight: Math.max(height, content_column.minimum_height)
            contentX: 0
            contentY: 0
            interactive: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "vertical_scroll_bar"
                // Read only while there is something to scroll.
                Accessible.ignored: size >= 1.0
                parent: scroll_view
                x: 340
                width: 12
                height: scroll.height
                policy: Basic.ScrollBar.AsNeeded
            }
            Basic.ScrollBar.horizontal: Basic.ScrollBar {
                objectName: "horizontal_scroll_bar"
                // Read only while there is something to scroll.
                Accessible.ignored: size >= 1.0
                parent: scroll_view
                y: scroll.height
                width: scroll.width
                height: 12
                policy: Basic.ScrollBar.AsNeeded
            }

            Item {
                id: content_column
                objectName: "content_column"
                readonly property int minimum_width: 0
                readonly property int minimum_height: 200
                width: scroll.contentWidth
                height: scroll.contentHeight

                Rectangle {
                    id: card
                    objectName: "reference_card"
                    x: 0
                    y: 0
                    width: parent.width
                    height: 200
                    radius: 12
                    border.width: 0
                    color: page.theme ? page.theme.surface : "transparent"
                    readonly property int row_width: width - 24
                    // Two cells of a row: equal halves with 8 between.
                    readonly property int cell_width: (row_width - 8) / 2

                    Text {
                        objectName: "reference_card_title"
                        x: 12
                        y: 12
                        width: card.row_width
                        height: 20
                        text: "Reference display"
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: page.theme ? page.theme.on_surface_strong : "transparent"
                        Accessible.name: text
                    }

                    Item {
                        objectName: "size_row"
                        x: 12
                        y: 36
                        width: card.row_width
                        height: 48

                        SuggestionField {
                            id: width_field
                            objectName: "width_field"
                            x: 0
                            width: card.cell_width
                            accessible_label: "Reference display width in pixels"
                            placeholder: "Width px"
                            text: page.root ? page.root.reference_width_text : ""
                            suggestion: page.root ? page.root.reference_width_suggestion : ""
                            suggestion_tail: page.root ? page.root.reference_width_suggestion_tail : ""
                            onEdited: (text) => {
                                if (page.root) page.root.reference_width_text = text
                                page.edited()
                            }
                        }
                        SuggestionField {
                            id: height_field
                            objectName: "height_field"
                            x: card.cell_width + 8
                            width: card.cell_width
                            accessible_label: "Reference display height in pixels"
                            placeholder: "Height px"
                            text: page.root ? page.root.reference_height_text : ""
                            suggestion: page.root ? page.root.reference_height_suggestion : ""
                            suggestion_tail: page.root ? page.root.reference_height_suggestion_tail : ""
                            onEdited: (text) => {
                                if (page.root) page.root.reference_height_text = text
                                page.edited()
                            }
                        }
                    }

                    Item {
                        objectName: "diagonal_row"
                        x: 12
                        y: 88
                        width: card.row_width
                        height: 48

                        DecimalField {
                            id: diagonal_input
                            objectName: "diagonal_input"
                            x: 0
                            width: Math.max(120, card.cell_width)
                            placeholder: "Diagonal in"
                            accessible_label: "Reference display diagonal in inches"
                            text: page.root ? page.root.reference_diagonal_text : ""
                            onEdited: (text) => {
                                if (page.root) page.root.reference_diagonal_text = text
                                page.edited()
                            }
                        }
                        DropDown {
                            objectName: "ratio_combo"
                            x: diagonal_input.width + 8
                            width: card.row_width - x
                            model: page.ratio_labels
                            currentIndex: page.root ? page.root.reference_ratio_index : -1
                            current_value: page.entry(model, currentIndex)
                            accessible_label: "Reference display physical aspect ratio"
                            onActivated: (index) => {
                                if (page.root) page.root.reference_ratio_index = index
                                page.edited()
                            }
                        }
                    }

                    Item {
                        objectName: "choice_row"
                        x: 12
                        y: 140
                        width: card.row_width
                        height: 48

                        DropDown {
                            objectName: "orientation_combo"
                            x: 0
                            width: card.cell_width
                            // The list is as wide as the row, so the long
                            // portrait entries read whole.
                            popup_width: card.row_width
                            model: page.orientation_labels
                            currentIndex: page.root ? page.root.reference_orientation_index : -1
                            current_value: page.entry(model, currentIndex)
                            accessible_label: "Reference display orientation"
                            onActivated: (index) => {
                                if (page.root) page.root.reference_orientation_index = index
                                page.edited()
                            }
                        }
                        DropDown {
                            objectName: "sizing_strategy_combo"
                            x: card.cell_width + 8
                            width: card.cell_width
                            model: page.strategy_labels
                            currentIndex: page.root ? page.root.sizing_strategy_index : -1
                            current_value: page.entry(model, currentIndex)
                            accessible_label: "Virtual display sizing strategy"
                            // The strategy callback first, then the
                            // page's recomputation.
                            onActivated: (index) => {
                                if (!page.root) return
                                page.root.sizing_strategy_index = index
                                page.root.sizing_strategy_selected()
                                page.edited()
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: summary_box
        objectName: "summary_box"
        x: 16
        y: page.summary_top
        width: 352
        height: page.summary_box_height
        radius: 12
        border.width: 0
        // Nothing a text does may paint outside the box.
        clip: true
        color: page.has_error ? (page.dark ? "#93000A" : "#FFDAD6") : (page.dark ? "#4F378B" : "#EADDFF")
        readonly property color text_color: page.has_error ? (page.dark ? "#FFDAD6" : "#410002")
                                                           : (page.dark ? "#EADDFF" : "#21005D")
        // Title and detail centred as one block; a detail too tall for
        // the box starts at the top and loses the lines that do not fit.
        readonly property real natural_height: summary_title.implicitHeight + 2 + summary_detail.implicitHeight
        readonly property real block_top: natural_height <= height ? Math.floor((height - natural_height) / 2) : 0

        Text {
            id: summary_title
            objectName: "summary_title"
            x: 12
            y: summary_box.block_top
            width: 328
            height: implicitHeight
            text: page.root ? page.root.reference_status_title : ""
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            elide: Text.ElideRight
            color: summary_box.text_color
            Accessible.name: text
        }
        Text {
            id: summary_detail
            objectName: "summary_detail"
            x: 12
            y: summary_title.y + summary_title.height + 2
            width: 328
            height: Math.min(implicitHeight, summary_box.height - y)
            text: page.has_error ? page.error_text : page.root ? page.root.reference_status_detail : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            // Between words where it can, anywhere in a word (a path)
            // longer than the line.
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: summary_box.text_color
            Accessible.name: text
        }
    }

    IconButton {
        objectName: "save_button"
        x: 16
        y: page.save_top
        width: 352
        text: page.stream_only ? "Save reference" : "Save plan"
        accessible_label: page.stream_only ? "Save manual streaming reference display"
                                           : "Save planned virtual display geometry"
        enabled: page.save_enabled
        onClicked: if (page.root) page.root.save_manual_reference()
    }
}
