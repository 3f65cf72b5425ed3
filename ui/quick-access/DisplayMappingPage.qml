// The main page: the group strip, the header with the frame-rate panel, the
// status card, the target, reference and sizing selectors, the virtual
// display card, the stream host card, start/stop and the capture hint.
// It shows root properties and fires root callbacks; it decides nothing the
// controller needs. Every position is set here from the page's fixed
// sizes and the measured texts, so the geometry can be checked cell by cell.
import QtQuick
import Orvo.QuickAccess

PageScope {
    id: page
    objectName: "display_mapping_page"
    width: 384
    height: 544

    readonly property ThemePalette theme: root ? root.theme_palette : null
    readonly property bool dark: root && root.style_palette ? root.style_palette.dark : false
    function pair(dark_value, light_value) { return page.dark ? dark_value : light_value }

    // Root values, with their fallbacks while the window is gone.
    readonly property bool mapping_active: root ? root.mapping_active : false
    readonly property bool mapping_busy: root ? root.mapping_busy : false
    readonly property bool stream_only: root ? root.active_group_stream_only : false
    readonly property bool idle: !mapping_active && !mapping_busy

    readonly property bool notice_visible: root ? root.notice_text !== "" : false
    readonly property bool busy_indicator_visible: root ? root.mapping_busy && root.notice_text === "" : false
    readonly property bool add_group_enabled: root ? idle && root.group_count < 8 : true
    readonly property bool target_action_enabled: root ? idle : true
    readonly property int target_action_icon: stream_only ? 2 : 3
    readonly property string target_action_label: stream_only ? "Configure stream-only screen" : "Configure target screen size"
    readonly property bool reference_action_enabled: root ? root.geometry_calculation_ready && idle : false
    readonly property bool reference_is_manual: root ? root.reference_is_manual : false
    readonly property int reference_action_icon: reference_is_manual ? 2 : 5
    readonly property string reference_action_label: reference_is_manual ? "Configure manual reference display"
                                                                          : "Calculate virtual display geometry"
    readonly property bool stream_host_card_present: root ? root.active_group_stream_only && root.mapping_active : false
    readonly property list<string> sizing_strategy_labels: ["Physical", "Rounded", "Integer"]

    function entry(model, index) { return model && index >= 0 && index < model.length ? model[index] : "" }

    // Page column: fixed rows, one spacer that takes what is left (never
    // less than 0), padding 16, spacing 8, in the page's fixed 544.
    // A status detail too long for one line takes two, in the notice's height.
    readonly property bool status_detail_wraps: status_detail_text.lineCount > 1
    // A detail that two lines of the text column cannot hold (a refused
    // save names its file) takes a third line, and the busy indicator's
    // room too, while a notice hides the indicator.
    readonly property bool status_detail_long: notice_visible && status_detail_probe.lineCount > 2
    // A zero-width space after each path separator: a place to break a line.
    function breakable_path(text) { return text.replace(/([\\\/])/g, "$1\u200B") }
    readonly property int status_card_height: notice_visible || status_detail_wraps ? 80 : 64
    readonly property var column: {
        const heights = [40, 48, status_card_height, 20, 48, 72, 64, -1, 48, 18]
        let fixed = 0
        for (const h of heights) if (h >= 0) fixed += h
        const spacer = Math.max(0, 544 - 32 - 8 * (heights.length - 1) - fixed)
        const tops = []
        let y = 16
        for (const h of heights) {
            tops.push(y)
            y += (h < 0 ? spacer : h) + 8
        }
        return { tops: tops, spacer: spacer }
    }
    // Strip: 96 per card, 4 between.
    readonly property int card_count: root ? root.group_strip_titles.length : 0
    readonly property int strip_width: 96 * card_count + 4 * Math.max(card_count - 1, 0)

    // A vertical run of measured texts centred in `room`; one that does not
    // fit starts at the top and runs past the end.
    function centred_top(total, room) { return total <= room ? Math.floor((room - total) / 2) : 0 }

    // Escape hides the window from anywhere on the page; an open list takes
    // it first, a control that handles it keeps it.
    Keys.onPressed: (event) => {
        if (event.key === QtEnums.Key_Escape || event.text === "\u001b") {
            if (page.root) page.root.hide_quick_access()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    // A page made again after a sub-page takes the keyboard at once, so
    // Escape works without a click first.
    Component.onCompleted: forceActiveFocus()
    activeFocusOnTab: true

    TextMetrics { id: ellipsis_12; font.pixelSize: 12; text: "\u2026" }

    Rectangle {
        objectName: "page_background"
        anchors.fill: parent
        color: page.theme ? page.theme.surface_container : "transparent"

        // 1. Group strip row.
        Item {
            objectName: "group_strip_row"
            x: 16
            y: page.column.tops[0]
            width: 352
            height: 40

            Rectangle {
                objectName: "group_strip"
                width: page.strip_width
                height: 40
                color: "transparent"
                Item {
                    objectName: "group_strip_clip"
                    width: page.strip_width
                    height: 40
                    clip: true
                    // Counted, not listed: the titles change as the strip
                    // scrolls, and a new list would remake every card.
                    Repeater {
                        objectName: "group_cards"
                        model: page.card_count
                        MappingGroupCard {
                            required property int index
                            objectName: "group_card_" + index
                            // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                            owner_page: page // qmllint disable unqualified
                            title: root && index < root.group_strip_titles.length ? root.group_strip_titles[index] : ""
                            row: index
                            x: 100 * index
                        }
                    }
                }
            }
            OutlinedIconButton {
                objectName: "add_group_button"
                x: page.strip_width + 8
                width: 40
                height: 40
                enabled: page.add_group_enabled
                icon_kind: 0
                accessible_label: "Add mapping group"
                onClicked: if (page.root) page.root.add_mapping_group()
            }
            Item {
                objectName: "group_strip_spacer"
                x: page.strip_width + 56
                width: Math.max(0, 352 - x)
                height: 40
            }
        }

        // 2. Header row: the title block and the frame-rate panel.
        Item {
            objectName: "header_row"
            x: 16
            y: page.column.tops[1]
            width: 352
            height: 48

            Item {
                id: title_block
                objectName: "title_block"
                width: 268
                height: 48
                readonly property real content_top: page.centred_top(product_title.height + 2 + page_title.height, 48)
                Text {
                    id: product_title
                    objectName: "product_title"
                    y: title_block.content_top
                    width: 268
                    height: Math.ceil(implicitHeight)
                    text: "ORVO"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.Medium
                    color: page.theme ? page.theme.on_surface_strong : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: page_title
                    objectName: "page_title"
                    y: product_title.y + product_title.height + 2
                    width: 268
                    height: Math.ceil(implicitHeight)
                    text: "Display mapping"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: page.theme ? page.theme.on_surface : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            FrameRateDisplay {
                objectName: "frame_rate_display"
                x: 276
                width: 76
                height: 36
                mapping_error: page.root ? page.root.active_group_error : false
                frame_rate: page.root ? page.root.active_group_fps : 0
                stream_only: page.root ? page.root.frame_rate_not_applicable : false
                running: page.mapping_active
                frame_rate_known: page.root ? page.root.active_group_fps_known : false
            }
        }

        // 3. Status card.
        Rectangle {
            id: status_card
            objectName: "status_card"
            x: 16
            y: page.column.tops[2]
            width: 352
            height: page.status_card_height
            radius: 12
            color: page.notice_visible ? page.pair("#93000A", "#FFDAD6")
                : page.mapping_active ? page.pair("#4F378B", "#EADDFF")
                : page.theme ? page.theme.surface : "transparent"
            Behavior on color {
                // Debian's Qt 6.4 type data has no easing group nor Easing enum.
                ColorAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } // qmllint disable type unqualified
            }

            readonly property real column_height: height - 32
            readonly property color title_color: page.notice_visible ? page.pair("#FFDAD6", "#410002")
                : page.mapping_active ? page.pair("#EADDFF", "#21005D")
                : page.theme ? page.theme.on_surface_strong : "transparent"
            readonly property color detail_color: page.notice_visible ? page.pair("#FFDAD6", "#410002")
                : page.mapping_active ? page.pair("#EADDFF", "#21005D")
                : page.theme ? page.theme.on_surface : "transparent"
            // The text column and the spacer share 188: the column takes its
            // texts' width, shrinking to the detail's ellipsis but never
            // below the title, which does not elide.
            readonly property real text_preferred: Math.max(Math.ceil(status_title_text.implicitWidth),
                                                            Math.ceil(status_detail_text.implicitWidth))
            readonly property real text_minimum: Math.max(Math.ceil(status_title_text.implicitWidth),
                                                          Math.min(Math.ceil(status_detail_text.implicitWidth),
                                                                   Math.ceil(ellipsis_12.advanceWidth)))
            readonly property real text_width: Math.max(Math.min(text_preferred, 188), text_minimum)
            readonly property real spinner_x: 40 + text_width + 12 + Math.max(0, 188 - text_width) + 12

            Rectangle {
                objectName: "status_dot_holder"
                x: 16
                y: 16
                width: 12
                height: status_card.column_height
                color: "transparent"
                Rectangle {
                    objectName: "status_dot"
                    y: (parent.height - 12) / 2
                    width: 12
                    height: 12
                    radius: 999
                    color: page.notice_visible ? page.pair("#FFDAD6", "#410002")
                        : page.mapping_active ? (page.theme ? page.theme.primary : "transparent")
                        : page.theme ? page.theme.outline : "transparent"
                }
            }
            Item {
                id: status_text_column
                objectName: "status_text_column"
                x: 40
                y: 16
                width: status_card.text_width
                height: status_card.column_height
                // Three detail lines come 1 under the title, to keep 4 of the
                // card's padding.
                readonly property real detail_gap: page.status_detail_long ? 1 : 3
                readonly property real text_height: status_title_text.height + detail_gap + status_detail_text.height
                // Two detail lines are centred in the card, into its padding.
                readonly property real content_top: page.status_detail_wraps ? Math.floor((height - text_height) / 2)
                                                                             : page.centred_top(text_height, height)
                // How many lines the detail needs in the column.
                Text {
                    id: status_detail_probe
                    visible: false
                    width: 188
                    text: page.root ? page.root.status_detail : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                Text {
                    id: status_title_text
                    objectName: "status_title_text"
                    y: status_text_column.content_top
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: page.notice_visible ? "Action failed" : (page.root ? page.root.status_title : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: status_card.title_color
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: status_detail_text
                    objectName: "status_detail_text"
                    y: status_title_text.y + status_title_text.height + status_text_column.detail_gap
                    width: page.status_detail_long ? 236 : parent.width
                    height: Math.ceil(implicitHeight)
                    // A long one may break after a path's separators, so
                    // that a path fills the lines it starts on.
                    text: page.status_detail_long ? page.breakable_path(status_detail_probe.text)
                                                  : status_detail_probe.text
                    textFormat: Text.PlainText
                    // A point smaller when long: three lines hold it with
                    // any platform's font metrics.
                    font.pixelSize: page.status_detail_long ? 11 : 12
                    wrapMode: Text.Wrap
                    maximumLineCount: page.status_detail_long ? 3 : 2
                    elide: Text.ElideRight
                    color: status_card.detail_color
                    Accessible.role: Accessible.StaticText
                    Accessible.name: page.root ? page.root.status_detail : ""
                }
            }
            Item {
                objectName: "status_spacer"
                x: 40 + status_card.text_width + 12
                y: 16
                width: Math.max(0, 188 - status_card.text_width)
                height: status_card.column_height
            }
            Rectangle {
                objectName: "busy_area"
                x: status_card.spinner_x
                y: 16
                width: 24
                height: status_card.column_height
                color: "transparent"
                visible: page.busy_indicator_visible
                // The spinner is made when first shown and kept.
                onVisibleChanged: if (visible && busy_slot.source == "") busy_slot.setSource("BusySpinner.qml", { theme: page.theme })
                Component.onCompleted: if (visible) busy_slot.setSource("BusySpinner.qml", { theme: page.theme })
                Loader {
                    id: busy_slot
                    objectName: "busy_indicator_slot"
                    y: (status_card.height - 16 - 16 - 24) / 2
                    width: 24
                    height: 24
                }
                readonly property bool accessible_progress_indicator: true
                readonly property real minimum_value: 0
                readonly property real maximum_value: 1
                readonly property bool indeterminate: true
                Accessible.role: Accessible.ProgressBar
            }
            OutlinedIconButton {
                objectName: "diagnostics_button"
                x: status_card.spinner_x + 24 + 12
                y: 16
                visible: page.notice_visible
                icon_kind: 4
                accessible_label: "Show error diagnostics"
                onClicked: if (page.root) page.root.show_diagnostics()
            }
        }

        // 4. "Target screen" heading.
        Text {
            objectName: "target_section_title"
            x: 16
            y: page.column.tops[3]
            width: 352
            height: 20
            text: "Target screen"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            verticalAlignment: Text.AlignBottom
            color: page.theme ? page.theme.on_surface : "transparent"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // 5. Target row.
        Item {
            objectName: "target_row"
            x: 16
            y: page.column.tops[4]
            width: 352
            height: 48

            DropDown {
                objectName: "target_selector"
                width: 296
                enabled: page.root ? page.idle && page.root.target_choice_labels.length > 0 : false
                opacity: enabled ? 1.0 : 0.38
                model: page.root ? page.root.target_choice_labels : []
                currentIndex: page.root ? page.root.target_choice_index : -1
                current_value: page.root ? page.entry(page.root.target_choice_details, currentIndex) : ""
                accessible_label: "Target screen"
                popup_width: 352
                onActivated: (index) => {
                    if (!page.root) return
                    page.root.target_choice_index = index
                    page.root.target_selected()
                }
            }
            OutlinedIconButton {
                objectName: "target_action_button"
                x: 304
                enabled: page.target_action_enabled
                icon_kind: page.target_action_icon
                accessible_label: page.target_action_label
                onClicked: {
                    if (!page.root) return
                    if (page.root.active_group_stream_only) page.root.open_streaming_screen_page()
                    else page.root.open_target_screen_page()
                }
            }
        }

        // 6. Reference and sizing block.
        Item {
            objectName: "reference_sizing_block"
            x: 16
            y: page.column.tops[5]
            width: 352
            height: 72

            Item {
                objectName: "reference_labels_row"
                width: 352
                height: 20
                Text {
                    objectName: "reference_section_title"
                    width: 144
                    height: 20
                    text: "Reference display"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    verticalAlignment: Text.AlignBottom
                    color: page.theme ? page.theme.on_surface : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "sizing_section_title"
                    x: 152
                    width: 144
                    height: 20
                    text: "Sizing"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    verticalAlignment: Text.AlignBottom
                    color: page.theme ? page.theme.on_surface : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Rectangle {
                    objectName: "reference_labels_blank"
                    x: 304
                    width: 48
                    height: 20
                    color: "transparent"
                }
            }
            Item {
                objectName: "reference_controls_row"
                y: 24
                width: 352
                height: 48
                DropDown {
                    objectName: "reference_selector"
                    width: 144
                    enabled: page.root ? page.idle && page.root.reference_choice_labels.length > 0 : false
                    opacity: enabled ? 1.0 : 0.38
                    model: page.root ? page.root.reference_choice_labels : []
                    currentIndex: page.root ? page.root.reference_choice_index : -1
                    current_value: page.root ? page.entry(page.root.reference_choice_details, currentIndex) : ""
                    accessible_label: "Reference display"
                    popup_width: 352
                    onActivated: (index) => {
                        if (!page.root) return
                        page.root.reference_choice_index = index
                        page.root.reference_selected()
                    }
                }
                DropDown {
                    objectName: "sizing_selector"
                    x: 152
                    width: 144
                    enabled: page.idle
                    opacity: enabled ? 1.0 : 0.38
                    model: page.sizing_strategy_labels
                    currentIndex: page.root ? page.root.sizing_strategy_index : -1
                    current_value: page.entry(page.sizing_strategy_labels, currentIndex)
                    accessible_label: "Virtual display sizing strategy"
                    popup_width: 144
                    onActivated: (index) => {
                        if (!page.root) return
                        page.root.sizing_strategy_index = index
                        page.root.sizing_strategy_selected()
                    }
                }
                OutlinedIconButton {
                    objectName: "reference_action_button"
                    x: 304
                    enabled: page.reference_action_enabled
                    icon_kind: page.reference_action_icon
                    accessible_label: page.reference_action_label
                    onClicked: {
                        if (!page.root) return
                        if (page.root.reference_is_manual) page.root.open_manual_reference_page()
                        else page.root.calculate_virtual_geometry()
                    }
                }
            }
        }

        // 7. Virtual display card.
        Rectangle {
            id: virtual_card
            objectName: "virtual_display_card"
            x: 16
            y: page.column.tops[6]
            width: 352
            height: 64
            radius: 12
            color: page.theme ? page.theme.surface : "transparent"

            readonly property int host_state: page.root ? page.root.stream_host_state : 0
            readonly property int right_width: page.stream_only ? 184 : 144
            // The left column takes the rest, but its title does not elide.
            readonly property real left_minimum: Math.max(Math.ceil(virtual_display_title.implicitWidth),
                                                          Math.min(Math.ceil(virtual_source_text.implicitWidth),
                                                                   Math.ceil(ellipsis_12.advanceWidth)))
            readonly property real left_width: Math.max(352 - 32 - 12 - 24 - right_width, left_minimum)
            readonly property string endpoint_text: {
                if (!page.root) return ""
                if (!page.stream_only) return page.root.virtual_refresh_text
                const port = page.root.lan_endpoint_port
                if (port > 0 && host_state === 2)
                    return page.root.lan_address === "--" ? "LAN unavailable" : page.root.lan_address + ":" + port
                return host_state === 1 ? "Starting" : host_state === 3 ? "Unavailable" : "--"
            }

            Rectangle {
                objectName: "virtual_state_dot_holder"
                x: 16
                y: 16
                width: 12
                height: 32
                color: "transparent"
                Rectangle {
                    objectName: "virtual_state_dot"
                    y: 10
                    width: 12
                    height: 12
                    radius: 999
                    color: !page.theme ? "transparent"
                        : page.root && page.root.has_saved_geometry ? page.theme.primary : page.theme.outline
                }
            }
            Item {
                id: virtual_left
                objectName: "virtual_left_column"
                x: 40
                y: 16
                width: virtual_card.left_width
                height: 32
                readonly property real content_top: page.centred_top(virtual_display_title.height + 3 + virtual_source_text.height, 32)
                Text {
                    id: virtual_display_title
                    objectName: "virtual_display_title"
                    y: virtual_left.content_top
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: "Virtual display"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: page.theme ? page.theme.on_surface_strong : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: virtual_source_text
                    objectName: "virtual_source_text"
                    y: virtual_display_title.y + virtual_display_title.height + 3
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: page.stream_only ? "LAN endpoint"
                        : page.root && page.root.has_saved_geometry ? "Saved geometry" : "Using driver default"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    color: page.theme ? page.theme.on_surface : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Item {
                id: virtual_right
                objectName: "virtual_right_column"
                x: 40 + virtual_card.left_width + 12
                y: 16
                width: virtual_card.right_width
                height: 32
                readonly property real content_top: page.centred_top(virtual_resolution_value.height + 3 + virtual_refresh_value.height, 32)
                Text {
                    id: virtual_resolution_value
                    objectName: "virtual_resolution_value"
                    y: virtual_right.content_top
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: page.root ? page.root.virtual_resolution_text : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    color: page.theme ? page.theme.on_surface_strong : "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: page.root ? page.root.virtual_resolution_text : ""
                }
                Text {
                    id: virtual_refresh_value
                    objectName: "virtual_refresh_value"
                    y: virtual_resolution_value.y + virtual_resolution_value.height + 3
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: virtual_card.endpoint_text
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: page.stream_only && virtual_card.host_state === 2 ? Font.Medium : Font.Normal
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    color: page.stream_only && virtual_card.host_state === 3 ? page.pair("#FFB4AB", "#BA1A1A")
                        : !page.theme ? "transparent"
                        : page.stream_only && virtual_card.host_state === 2 ? page.theme.primary : page.theme.on_surface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // 8. Spacer.
        Item {
            objectName: "page_spacer"
            x: 16
            y: page.column.tops[7]
            width: 352
            height: page.column.spacer
        }

        // 9. The stream host card and start/stop. The card shares the
        // button's row instead of adding a row of its own: the page has no
        // room for another 56 px, and the button must stay whole. The split
        // leaves both labels their full width.
        readonly property int card_width: 192
        Loader {
            objectName: "stream_host_card_slot"
            x: 16
            y: page.column.tops[8]
            width: parent.card_width
            height: 48
            active: page.stream_host_card_present
            sourceComponent: Component {
                StreamHostCard {
                    objectName: "stream_host_card"
                    // Qt 6.4 has no bound components: a delegate reaches its holder by id.
                    owner_page: page // qmllint disable unqualified
                    width: 192
                }
            }
        }
        IconButton {
            objectName: "start_stop_button"
            x: page.stream_host_card_present ? 16 + parent.card_width + 8 : 16
            y: page.column.tops[8]
            width: page.stream_host_card_present ? 352 - parent.card_width - 8 : 352
            text: page.mapping_active ? "Stop and restore"
                : page.mapping_busy ? (page.root ? page.root.status_title : "") : "Start mapping"
            accessible_label: page.mapping_active ? "Stop mapping and restore windows" : "Start mapping"
            enabled: page.root ? !page.mapping_busy && (page.mapping_active || page.root.target_choice_index >= 0) : false
            onClicked: {
                if (!page.root) return
                if (page.root.mapping_active) page.root.stop_mapping()
                else page.root.start_mapping()
            }
        }

        // 10. Capture hint.
        Text {
            objectName: "capture_hint"
            x: 16
            y: page.column.tops[9]
            width: 352
            height: 18
            text: page.mapping_active ? "Press F8 to release mouse capture" : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: page.theme ? page.theme.on_surface : "transparent"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // A press anywhere on the page gives it the keyboard first, also on a
    // glyph button or a card (which take none themselves); the press then
    // goes on to what lies under it, and a field or button there takes the
    // keyboard in turn.
    MouseArea {
        objectName: "page_press_watch"
        anchors.fill: parent
        // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
        acceptedButtons: QtEnums.AllButtons // qmllint disable type
        onPressed: (mouse) => { page.take_keyboard(); mouse.accepted = false }
    }
}
