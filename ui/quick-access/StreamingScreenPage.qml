// Holds the page's place in the window; its content comes with the page.
import QtQuick

SubPageFrame {
    objectName: "streaming_screen_page"
}
