// The target screen size page: what the active group's target display
// reports through its EDID, a manual override (diagonal and physical ratio)
// and the effective size that results. It keeps nothing of its own: the
// diagonal and the ratio are linked to root properties, every other value
// is the controller's, and every action fires a root callback.
import QtQuick

SubPageFrame {
    id: page
    objectName: "target_screen_size_page"
    title: "Screen size"

    onClose_requested: if (root) root.close_target_screen_page()

    readonly property string size_error: root ? root.target_size_error : ""
    // Blanks are an error too: only the empty text is none.
    readonly property bool has_error: size_error !== ""
    // The error is the reason the disk refused a save of a valid entry.
    readonly property bool save_failed: root ? root.target_size_save_failed : false
    readonly property bool overrides_invalid: root ? root.display_overrides_invalid : false

    // Index 0 keeps the native resolution's ratio.
    readonly property list<string> ratio_labels: ["Native", "16:9", "16:10", "3:2", "4:3", "21:9", "32:9"]

    function size_edited() { if (root) root.target_size_edited() }

    // A card's measured lines stack from its top padding with `spacing`
    // between them; the room the fixed rows leave is shared out evenly.
    component CardText: Text {
        property real share: 0
        x: 12
        width: 328
        height: Math.ceil(implicitHeight) + share
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: display_card
        objectName: "display_card"
        x: 16
        y: 72
        width: 352
        height: 92
        radius: 12
        clip: true
        color: page.theme ? page.theme.surface : "transparent"

        readonly property real share: Math.max(0, Math.floor((height - 24 - 2 * 3 - Math.ceil(display_name_text.implicitHeight)
                                               - Math.ceil(edid_size_text.implicitHeight)
                                               - Math.ceil(edid_detail_text.implicitHeight)) / 3))

        CardText {
            id: display_name_text
            objectName: "display_name_text"
            y: 12
            share: display_card.share
            text: page.root ? page.root.target_display_name : ""
            font.pixelSize: 16
            font.weight: Font.Medium
            color: page.theme ? page.theme.on_surface_strong : "transparent"
        }
        CardText {
            id: edid_size_text
            objectName: "edid_size_text"
            y: display_name_text.y + display_name_text.height + 3
            share: display_card.share
            text: "EDID · " + (page.root ? page.root.target_edid_size_text : "")
            font.pixelSize: 14
            // Cut at the card's edge, not elided.
            elide: Text.ElideNone
            clip: true
            color: page.theme ? page.theme.on_surface : "transparent"
        }
        CardText {
            id: edid_detail_text
            objectName: "edid_detail_text"
            y: edid_size_text.y + edid_size_text.height + 3
            share: display_card.share
            text: page.root ? page.root.target_physical_size_text + " · " + page.root.target_native_resolution_text
                            : " · "
            font.pixelSize: 12
            color: page.theme ? page.theme.on_surface : "transparent"
        }
    }

    Rectangle {
        id: override_card
        objectName: "override_card"
        x: 16
        y: 172
        width: 352
        height: 136
        radius: 12
        clip: true
        color: page.theme ? page.theme.surface : "transparent"

        readonly property real share: Math.max(0, Math.floor((height - 24 - 2 * 8 - 48 - Math.ceil(override_title.implicitHeight)
                                               - Math.ceil(override_hint.implicitHeight)) / 2))

        CardText {
            id: override_title
            objectName: "override_title"
            y: 12
            share: override_card.share
            text: "Manual override"
            font.pixelSize: 14
            font.weight: Font.Medium
            color: page.theme ? page.theme.on_surface_strong : "transparent"
        }
        Item {
            id: override_row
            objectName: "override_row"
            x: 12
            y: override_title.y + override_title.height + 8
            width: 328
            height: 48

            DecimalField {
                objectName: "diagonal_input"
                x: 0
                width: 208
                placeholder: "Diagonal in"
                accessible_label: "Target display diagonal in inches"
                text: page.root ? page.root.target_diagonal_text : ""
                onEdited: (text) => {
                    if (page.root) page.root.target_diagonal_text = text
                    page.size_edited()
                }
            }
            DropDown {
                objectName: "ratio_combo"
                x: 216
                width: 112
                model: page.ratio_labels
                currentIndex: page.root ? page.root.target_ratio_index : -1
                current_value: currentIndex >= 0 && currentIndex < model.length ? model[currentIndex] : ""
                accessible_label: "Target display physical aspect ratio"
                // Without a manual diagonal the controller uses the EDID
                // size and no ratio.
                enabled: page.root ? page.root.target_diagonal_text !== "" : false
                opacity: enabled ? 1 : 0.38
                onActivated: (index) => {
                    if (page.root) page.root.target_ratio_index = index
                    page.size_edited()
                }
            }
        }
        CardText {
            id: override_hint
            objectName: "override_hint"
            y: override_row.y + 48 + 8
            share: override_card.share
            text: "Diagonal and ratio determine the effective dimensions"
            font.pixelSize: 12
            color: page.theme ? page.theme.on_surface : "transparent"
        }
    }

    // An error that one line cannot hold (a refused save names its file)
    // wraps, inside a path too, and the box grows into the room below the
    // note to show it whole.
    Text {
        id: error_probe
        visible: false
        width: 328
        text: page.size_error
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
    readonly property real summary_growth: has_error ? Math.min(36, Math.max(0, Math.ceil(error_probe.implicitHeight)
                                                                          + summary_box.title_height + 12 + 3 + 4 - 72))
                                                      : 0

    SummaryBox {
        id: summary_box
        objectName: "summary_box"
        x: 16
        y: 316
        width: 352
        height: 72 + page.summary_growth
        dark: page.dark
        error: page.has_error
        wrap_detail: page.has_error
        title: page.has_error ? (page.save_failed ? "Couldn’t save display overrides" : "Check the value")
                              : "Effective · " + (page.root ? page.root.target_effective_size_text : "")
        detail: page.has_error ? page.size_error
              : page.root ? page.root.target_effective_diagonal_text + " · " + page.root.target_size_source_text
              : " · "
    }

    Text {
        objectName: "usage_note"
        x: 16
        y: 396 + page.summary_growth
        width: 352
        height: 32
        text: "Only virtual-resolution calculations use this value."
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        clip: true
        color: page.theme ? page.theme.on_surface : "transparent"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        objectName: "column_spacer"
        x: 16
        y: 436 + page.summary_growth
        width: 352
        height: 36 - page.summary_growth
    }

    // The row's buttons are 96 wide: a padding of 16 leaves "Re-read" room
    // for its whole label.
    component RowButton: ActionButton {
        leftPadding: 16
        rightPadding: 16
    }

    Item {
        objectName: "button_row"
        x: 16
        y: 480
        width: 352
        height: 48

        RowButton {
            objectName: "reset_button"
            x: 0
            text: "Reset"
            accessible_label: "Use detected EDID size"
            enabled: !page.overrides_invalid
            onClicked: if (page.root) page.root.use_detected_edid_size()
        }
        RowButton {
            objectName: "reread_button"
            x: 104
            text: "Re-read"
            accessible_label: "Read display EDID again"
            onClicked: if (page.root) page.root.reread_display_edid()
        }
        Item {
            objectName: "button_spacer"
            x: 208
            width: 40
            height: 48
        }
        RowButton {
            objectName: "save_button"
            x: 256
            primary: true
            text: "Save"
            accessible_label: "Save target display physical size"
            enabled: page.root ? page.root.target_size_valid && !page.overrides_invalid : false
            onClicked: if (page.root) page.root.save_target_screen_size()
        }
    }
}
