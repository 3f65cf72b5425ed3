// The small fixed-size button, filled or tonal by `primary`.
import QtQuick

FamilyButton {
    width: 96
    height: 48
}
