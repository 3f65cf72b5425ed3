// What a page's cards know of the page they sit on: the key scope that
// holds the page's reference to the root window.
import QtQuick
import Orvo.QuickAccess

FocusScope {
    // Weak: null once the window is gone, and every binding then falls back.
    property QuickAccessRoot root
}
