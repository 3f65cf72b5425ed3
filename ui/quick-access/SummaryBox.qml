// The box under a sub-page's inputs with the result of what was typed, or
// why it cannot be used: violet while usable, red with an error, in either
// scheme. Its two lines sit centred as one block. A text longer than the
// box is cut inside it with an ellipsis: the box keeps its height and never
// spills over the rows below it.
import QtQuick

Rectangle {
    id: box

    property string title: ""
    property string detail: ""
    property bool error: false
    property bool dark: false
    // A detail that wraps takes as many lines as the box has room for;
    // otherwise it stays on one line.
    property bool wrap_detail: false

    readonly property color text_color: error ? (dark ? "#FFDAD6" : "#410002") : (dark ? "#EADDFF" : "#21005D")

    // Inside the padding of 12: the title's line, a gap of 3, the detail.
    readonly property real inner_height: Math.max(0, height - 24)
    readonly property real title_height: Math.ceil(title_text.implicitHeight)
    // A wrapping detail may use the bottom padding but for 4, so that a
    // second line fits under the title's.
    readonly property real detail_room: Math.max(0, height - 12 - title_height - 3 - (wrap_detail ? 4 : 12))
    readonly property int detail_lines: wrap_detail ? Math.max(1, Math.floor(detail_room / detail_metrics.height)) : 1
    readonly property real detail_height: Math.min(Math.ceil(detail_text.implicitHeight), detail_room)
    readonly property real block_height: title_height + 3 + detail_height

    radius: 12
    clip: true
    color: error ? (dark ? "#93000A" : "#FFDAD6") : (dark ? "#4F378B" : "#EADDFF")

    FontMetrics {
        id: detail_metrics
        font: detail_text.font
    }

    Text {
        id: title_text
        objectName: "summary_title"
        x: 12
        y: 12 + Math.max(0, (box.inner_height - box.block_height) / 2)
        width: Math.max(0, box.width - 24)
        height: box.title_height
        text: box.title
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Medium
        maximumLineCount: 1
        elide: Text.ElideRight
        color: box.text_color
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: detail_text
        objectName: "summary_detail"
        x: 12
        y: title_text.y + box.title_height + 3
        width: Math.max(0, box.width - 24)
        height: box.detail_height
        text: box.detail
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: box.wrap_detail ? Text.Wrap : Text.NoWrap
        maximumLineCount: box.detail_lines
        elide: Text.ElideRight
        color: box.text_color
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
