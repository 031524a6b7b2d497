import QtQuick
import QtQuick.Controls
import RukkaBooks

// An empty list's place: an icon in a light circle, a heading, a line and, when given, one button.
Column {
    id: empty
    property string icon: "people"
    property string heading: ""
    property string line: ""
    property string buttonLabel: ""
    property string buttonName: ""
    signal activated()
    spacing: 10

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 88; height: 88; radius: width / 2
        color: RukkaTheme.paleBlue
        Icon { anchors.centerIn: parent; name: empty.icon; size: 44; color: RukkaTheme.primary }
    }
    Item { width: 1; height: 4 }
    Label {
        objectName: "emptyHeading"
        anchors.horizontalCenter: parent.horizontalCenter
        text: empty.heading
        font.pixelSize: RukkaTheme.subtitleSize
        font.bold: true
        color: RukkaTheme.text
    }
    Label {
        width: Math.min(implicitWidth, empty.parent ? empty.parent.width - 32 : implicitWidth)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: empty.line
        color: RukkaTheme.grey
    }
    Item { width: 1; height: 4; visible: empty.buttonLabel.length > 0 }
    ActionButton {
        objectName: empty.buttonName
        visible: empty.buttonLabel.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        highlighted: true
        iconName: "person_add"
        text: empty.buttonLabel
        onClicked: empty.activated()
    }
}
