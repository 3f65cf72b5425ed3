// The back button at the start of every sub-page's top row.
import QtQuick

FamilyButton {
    text: "Back"
    accessible_label: "Back"
    primary: false
    width: 80
    height: 48
}
