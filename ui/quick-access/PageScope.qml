// What a page's cards know of the page they sit on: the key scope that
// holds the page's reference to the root window, and takes the keyboard
// back for the page when its free area is pressed.
import QtQuick
import Orvo.QuickAccess

FocusScope {
    id: scope

    // Weak: null once the window is gone, and every binding then falls back.
    property QuickAccessRoot root

    // The scope itself, not the element that had the keyboard last:
    // focusing a scope hands the keyboard back to its remembered child, so
    // that child lets go first. An arrow key then changes no choice the
    // user left, and a typed key goes to no input the user left.
    function take_keyboard() {
        const window = scope.Window.window
        for (let guard = 0; window && guard < 16; ++guard) {
            const holder = window.activeFocusItem
            if (!holder || holder === scope || !scope.holds(holder)) break
            holder.focus = false
        }
        scope.forceActiveFocus()
    }
    function holds(item) {
        for (let up = item ? item.parent : null; up; up = up.parent) if (up === scope) return true
        return false
    }
}
