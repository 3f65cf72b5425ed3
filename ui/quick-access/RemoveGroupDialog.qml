// Holds the dialog's place above whichever page is showing; its content
// comes with the dialog.
import QtQuick
import QtQuick.Window

FocusScope {
    id: dialog
    objectName: "remove_group_dialog"
    width: 384
    height: 544

    // Weak: null once the window is gone.
    property Window root
}
