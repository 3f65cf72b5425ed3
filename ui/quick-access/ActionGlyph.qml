// The six glyphs of the page's icon buttons, in a 24 x 24 view box: 0 plus,
// 1 circular arrow, 2 sliders, 3 gear, 4 three dots, 5 calculator. Only the
// glyph whose number is `kind` exists; any other number shows none. The
// glyph lands straight in the button (a repeater adds no element of its
// own between), centred: 20 x 20 for the plus, 22 x 22 for the rest.
import QtQuick
import QtQuick.Shapes

Repeater {
    id: glyphs

    property int kind: -1
    property real button_size: 48
    property color fill: "transparent"

    readonly property var paths: [
        "M 19,13 L 13,13 L 13,19 L 11,19 L 11,13 L 5,13 L 5,11 L 11,11 L 11,5 L 13,5 L 13,11 L 19,11 L 19,13 Z",
        "M 17.65,6.35 C 16.2,4.9 14.21,4 12,4 C 7.58,4 4.01,7.58 4.01,12 C 4.01,16.42 7.58,20 12,20 C 15.73,20 18.84,17.45 19.73,14 L 17.65,14 C 16.83,16.33 14.61,18 12,18 C 8.69,18 6,15.31 6,12 C 6,8.69 8.69,6 12,6 C 13.66,6 15.14,6.69 16.22,7.78 L 13,11 L 20,11 L 20,4 L 17.65,6.35 Z",
        "M 3,17 L 3,19 L 9,19 L 9,17 L 3,17 Z M 3,5 L 3,7 L 13,7 L 13,5 L 3,5 Z M 13,21 L 13,19 L 21,19 L 21,17 L 13,17 L 13,15 L 11,15 L 11,21 L 13,21 Z M 7,9 L 7,11 L 3,11 L 3,13 L 7,13 L 7,15 L 9,15 L 9,9 L 7,9 Z M 21,13 L 21,11 L 11,11 L 11,13 L 21,13 Z M 15,9 L 17,9 L 17,7 L 21,7 L 21,5 L 17,5 L 17,3 L 15,3 L 15,9 Z",
        "M 19.43,12.98 C 19.47,12.66 19.5,12.34 19.5,12 C 19.5,11.66 19.47,11.34 19.42,11.02 L 21.54,9.37 L 19.54,5.91 L 17.04,6.92 C 16.54,6.52 16,6.18 15.4,5.93 L 15,3.27 L 11,3.27 L 10.6,5.93 C 10,6.18 9.45,6.53 8.96,6.92 L 6.46,5.91 L 4.46,9.37 L 6.58,11.02 C 6.53,11.34 6.5,11.67 6.5,12 C 6.5,12.33 6.53,12.66 6.58,12.98 L 4.46,14.63 L 6.46,18.09 L 8.96,17.08 C 9.45,17.47 10,17.82 10.6,18.07 L 11,20.73 L 15,20.73 L 15.4,18.07 C 16,17.82 16.54,17.48 17.04,17.08 L 19.54,18.09 L 21.54,14.63 L 19.43,12.98 Z M 13,15.5 C 11.07,15.5 9.5,13.93 9.5,12 C 9.5,10.07 11.07,8.5 13,8.5 C 14.93,8.5 16.5,10.07 16.5,12 C 16.5,13.93 14.93,15.5 13,15.5 Z",
        "M 6,10 C 4.9,10 4,10.9 4,12 C 4,13.1 4.9,14 6,14 C 7.1,14 8,13.1 8,12 C 8,10.9 7.1,10 6,10 Z M 12,10 C 10.9,10 10,10.9 10,12 C 10,13.1 10.9,14 12,14 C 13.1,14 14,13.1 14,12 C 14,10.9 13.1,10 12,10 Z M 18,10 C 16.9,10 16,10.9 16,12 C 16,13.1 16.9,14 18,14 C 19.1,14 20,13.1 20,12 C 20,10.9 19.1,10 18,10 Z",
        "M 19,3 L 5,3 C 3.9,3 3,3.9 3,5 L 3,19 C 3,20.1 3.9,21 5,21 L 19,21 C 20.1,21 21,20.1 21,19 L 21,5 C 21,3.9 20.1,3 19,3 Z M 19,19 L 5,19 L 5,5 L 19,5 L 19,19 Z M 7,7 L 17,7 L 17,11 L 7,11 L 7,7 Z M 7,13 L 9,13 L 9,15 L 7,15 L 7,13 Z M 11,13 L 13,13 L 13,15 L 11,15 L 11,13 Z M 15,13 L 17,13 L 17,15 L 15,15 L 15,13 Z M 7,17 L 9,17 L 9,19 L 7,19 L 7,17 Z M 11,17 L 13,17 L 13,19 L 11,19 L 11,17 Z M 15,17 L 17,17 L 17,19 L 15,19 L 15,17 Z"
    ]

    // One row while the kind names a glyph: changing the kind destroys the
    // old glyph and makes the new one.
    model: kind >= 0 && kind < paths.length ? [kind] : []

    Shape {
        id: glyph
        required property int modelData
        readonly property real size: modelData === 0 ? 20 : 22
        objectName: "glyph_" + modelData
        // Qt 6.4 has no bound components: a delegate reaches its holder by id.
        x: (glyphs.button_size - size) / 2 // qmllint disable unqualified
        y: (glyphs.button_size - size) / 2 // qmllint disable unqualified
        width: size
        height: size
        antialiasing: true
        ShapePath {
            // Qt 6.4 has no bound components: a delegate reaches its holder by id.
            fillColor: glyphs.fill // qmllint disable unqualified
            fillRule: ShapePath.WindingFill
            strokeColor: "transparent"
            strokeWidth: -1
            // Debian's Qt 6.4 type data lacks this property's type.
            scale: Qt.size(glyph.size / 24, glyph.size / 24) // qmllint disable type
            // Qt 6.4 has no bound components: a delegate reaches its holder by id.
            PathSvg { path: glyphs.paths[glyph.modelData] } // qmllint disable unqualified
        }
    }
}
