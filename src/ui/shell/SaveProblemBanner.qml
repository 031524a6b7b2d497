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
    color: RukkaTheme.errorBackground

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: RukkaTheme.spaceL
        anchors.rightMargin: RukkaTheme.spaceL
        spacing: 10
        Icon { name: "error"; size: 20; color: RukkaTheme.error }
        Label {
            objectName: "saveProblemText"
            text: banner.message
            color: RukkaTheme.errorText
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: RukkaTheme.errorBorder
    }
}
