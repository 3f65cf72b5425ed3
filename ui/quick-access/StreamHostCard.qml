// The button of a running stream-only group's Sunshine instance: waits,
// disabled, until the instance is ready, then opens its web panel.
import QtQuick
import Orvo.QuickAccess

ActionButton {
    id: card

    // Weak: null once the page is gone.
    property PageScope owner_page
    readonly property QuickAccessRoot root: owner_page ? owner_page.root : null
    readonly property bool ready: root ? root.stream_host_ready : false

    primary: false
    text: ready ? "Open Sunshine" : "Waiting for Sunshine"
    accessible_label: "Open this Sunshine instance\u2019s web configuration panel"
    enabled: root ? ready && !root.mapping_busy : false
    // A screen reader may ask before the instance is ready; the controller
    // answers that with its not-ready notice.
    press_action_when_disabled: true
    onClicked: if (card.root) card.root.open_stream_host_panel()
}
