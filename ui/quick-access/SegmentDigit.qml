// One seven-segment character, 14 x 24: codes 0 to 9 are the digits, 10 E,
// 11 r, 12 a dash, 13 n, 14 A; 15 and anything else light nothing.
import QtQuick

Rectangle {
    id: digit

    property int value: 0
    property color lit_colour: "transparent"

    // Lit segments per code, a to g as bits 0 to 6.
    readonly property var codes: [0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F,
                                  0x79, 0x50, 0x40, 0x54, 0x77, 0x00]
    readonly property int lit: value >= 0 && value < codes.length ? codes[value] : 0

    width: 14
    height: 24
    color: "transparent"

    Rectangle { objectName: "segment_a"; x: 2; y: 0; width: 10; height: 2; color: digit.lit & 0x01 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_b"; x: 12; y: 2; width: 2; height: 9; color: digit.lit & 0x02 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_c"; x: 12; y: 13; width: 2; height: 9; color: digit.lit & 0x04 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_d"; x: 2; y: 22; width: 10; height: 2; color: digit.lit & 0x08 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_e"; x: 0; y: 13; width: 2; height: 9; color: digit.lit & 0x10 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_f"; x: 0; y: 2; width: 2; height: 9; color: digit.lit & 0x20 ? digit.lit_colour : "transparent" }
    Rectangle { objectName: "segment_g"; x: 2; y: 11; width: 10; height: 2; color: digit.lit & 0x40 ? digit.lit_colour : "transparent" }
}
