// The wide filled action button at the foot of a page; the page sets its
// width (352) and position.
import QtQuick

FamilyButton {
    primary: true
    height: 48
}
