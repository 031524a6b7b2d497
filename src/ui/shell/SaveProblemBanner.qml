import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Stays across the top of the home while changes cannot be written to disk; it goes away by itself
// once a write succeeds again.
Rectangle {
    id: banner
    objectName: "saveProblemBanner"
    property string message: ""
    visible: message.length > 0
    implicitHeight: visible ? content.implicitHeight + 20 : 0
    color: "#FEE2E2"

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10
        Icon { name: "error"; size: 20; color: RukkaTheme.error }
        Label {
            objectName: "saveProblemText"
            text: banner.message
            color: "#7F1D1D"
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: "#FCA5A5"
    }
}
