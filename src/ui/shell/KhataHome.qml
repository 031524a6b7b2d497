import QtQuick
import QtQuick.Controls
import RukkaBooks

// The Khata tab.
Page {
    objectName: "khataHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    header: ToolBar {
        background: Rectangle { color: "transparent" }
        Label { text: "Khata"; anchors.centerIn: parent; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
    }
}
