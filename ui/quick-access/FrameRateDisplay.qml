// The header's three-digit frame-rate panel: the active group's rate, or
// "Err" when its mapping failed, "nAn" for a stream-only group (no local
// mirror, so no local rate) and three dashes when there is no rate yet.
import QtQuick
import Orvo.QuickAccess

Rectangle {
    id: display

    property bool mapping_error: false
    property int frame_rate: 0
    property bool stream_only: false
    property bool running: false
    property bool frame_rate_known: false

    readonly property int rate: Math.max(0, Math.min(999, Math.floor(frame_rate)))
    readonly property string state_name: mapping_error ? "error"
        : stream_only ? "stream only"
        : running && frame_rate_known ? "rate" : "unavailable"
    readonly property var codes: state_name === "error" ? [10, 11, 11]
        : state_name === "stream only" ? [13, 14, 13]
        : state_name === "rate" ? [Math.floor(rate / 100) % 10, Math.floor(rate / 10) % 10, rate % 10]
        : [12, 12, 12]
    readonly property string accessible_text: state_name === "error" ? "Mapping error"
        : state_name === "stream only" ? "Stream only output has no local frame rate"
        : state_name === "rate" ? "Mapping frame rate " + rate + " frames per second"
        : "Mapping frame rate unavailable"

    readonly property QuickAccessRoot root_window: Window.window instanceof QuickAccessRoot ? Window.window : null
    readonly property ThemePalette theme: root_window ? root_window.theme_palette : null
    readonly property bool dark: root_window && root_window.style_palette ? root_window.style_palette.dark : false
    readonly property color digit_color: mapping_error ? (dark ? "#FFB4AB" : "#BA1A1A")
        : theme ? theme.primary : "transparent"

    // The digits' row: 9 px at each side, 6 above and below, 4 between,
    // the run of three centred.
    readonly property real digits_x: 9 + Math.max(0, (width - 18 - (3 * 14 + 2 * 4)) / 2)

    implicitWidth: 68
    implicitHeight: 36
    color: "transparent"

    Accessible.role: Accessible.StaticText
    Accessible.name: accessible_text

    Repeater {
        model: 3
        SegmentDigit {
            required property int index
            objectName: "frame_rate_digit_" + index
            // Qt 6.4 has no bound components: a delegate reaches its holder by id.
            x: display.digits_x + index * 18 // qmllint disable unqualified
            y: 6
            value: display.codes[index] // qmllint disable unqualified
            lit_colour: display.digit_color // qmllint disable unqualified
        }
    }
}
