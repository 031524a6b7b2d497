import QtQuick
import QtQuick.Controls
import RukkaBooks

// What an empty tab says until its screens arrive.
Column {
    id: coming
    property string icon: "schedule"
    property string text: ""
    spacing: 12
    width: parent ? parent.width : 0

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: coming.icon
        size: 48
        color: RukkaTheme.primary
    }
    Label {
        objectName: "comingSoonText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: coming.text
        color: RukkaTheme.grey
        font.pixelSize: 15
    }
}
