import QtQuick
import QtQuick.Controls
import RukkaBooks

// The POS tab.
Page {
    objectName: "salesHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    header: ToolBar {
        background: Rectangle { color: "transparent" }
        Label { text: "POS"; anchors.centerIn: parent; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
    }
}
