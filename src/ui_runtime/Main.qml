import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic

// Solid areas the probe reads back, a Basic-style button and a line of text.
Window {
    width: 240
    height: 160
    visible: true
    color: "#20242c"
    title: "ORVO runtime probe"

    Rectangle {
        objectName: "swatch"
        x: 16; y: 16; width: 64; height: 64
        color: "#3a7bd5"
    }
    Button {
        objectName: "button"
        x: 96; y: 16; width: 128; height: 40
        text: "Open ORVO"
    }
    Text {
        objectName: "label"
        x: 16; y: 100
        text: "Quick Access"
        textFormat: Text.PlainText
        color: "#ffffff"
        font.pixelSize: 24
    }
}
