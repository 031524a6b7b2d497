import QtQuick
import QtQuick.Controls
import RukkaBooks

// A button with an icon before its text. The icon is drawn, never read out: the text names the button.
Button {
    id: button
    property string iconName: ""
    property color textColor: contentColor

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: RukkaTheme.spaceS
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 20
                color: button.textColor
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button.textColor
            }
        }
    }
}
