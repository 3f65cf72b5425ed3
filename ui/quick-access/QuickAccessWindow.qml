// The Quick Access root window. It holds no logic and declares nothing of
// its own: its properties, callbacks and palettes are the typed root's. The
// controller writes the properties and handles the callbacks; the pages read
// the properties through their `root` reference, write the few they edit,
// and fire the callbacks on the user's actions.
import QtQuick
import Orvo.QuickAccess

QuickAccessRoot {
    id: window
    objectName: "quick_access_window"
    title: "ORVO Quick Access"
    width: 384
    height: 544
    minimumWidth: 384
    maximumWidth: 384
    minimumHeight: 544
    maximumHeight: 544
    // A tool window has no taskbar button.
    // Debian's Qt 6.4 type data lacks this property's type; the Qt enums are QtEnums.
    flags: QtEnums.Tool | QtEnums.FramelessWindowHint | QtEnums.WindowStaysOnTopHint // qmllint disable type
    visible: false
    color: theme_palette ? theme_palette.surface_container : "#F8F3F9"

    // Conditional slots, later ones above earlier ones. A slot makes a fresh
    // page when its condition turns true and destroys it when it turns false.
    // The sub-pages and the dialog are not on the first frame: their markup
    // is read when first shown, and the slot keeps it for the next time.
    Loader {
        objectName: "slot_display_mapping_page"
        anchors.fill: parent
        active: !window.show_manual_reference_page && !window.show_streaming_screen_page
                && !window.show_target_screen_page && !window.show_diagnostics_page
        // Qt 6.4 has no bound components: a delegate reaches its holder by id.
        sourceComponent: Component { DisplayMappingPage { root: window } } // qmllint disable unqualified
    }
    Loader {
        objectName: "slot_target_screen_size_page"
        anchors.fill: parent
        active: window.show_target_screen_page
        onActiveChanged: if (active && source == "") setSource("TargetScreenSizePage.qml", { root: window })
        Component.onCompleted: if (active) setSource("TargetScreenSizePage.qml", { root: window })
    }
    Loader {
        objectName: "slot_streaming_screen_page"
        anchors.fill: parent
        active: window.show_streaming_screen_page
        onActiveChanged: if (active && source == "") setSource("StreamingScreenPage.qml", { root: window })
        Component.onCompleted: if (active) setSource("StreamingScreenPage.qml", { root: window })
    }
    Loader {
        objectName: "slot_manual_reference_page"
        anchors.fill: parent
        active: window.show_manual_reference_page
        onActiveChanged: if (active && source == "") setSource("ManualReferencePage.qml", { root: window })
        Component.onCompleted: if (active) setSource("ManualReferencePage.qml", { root: window })
    }
    Loader {
        objectName: "slot_diagnostics_page"
        anchors.fill: parent
        active: window.show_diagnostics_page
        onActiveChanged: if (active && source == "") setSource("DiagnosticsPage.qml", { root: window })
        Component.onCompleted: if (active) setSource("DiagnosticsPage.qml", { root: window })
    }
    Loader {
        objectName: "slot_remove_group_dialog"
        anchors.fill: parent
        active: window.pending_remove_group_id >= 0
        onActiveChanged: if (active && source == "") setSource("RemoveGroupDialog.qml", { root: window })
        Component.onCompleted: if (active) setSource("RemoveGroupDialog.qml", { root: window })
    }
}
