import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 420
    height: 760
    visible: true
    title: "Rukka Books"

    Label {
        anchors.centerIn: parent
        text: "Rukka Books"
        font.pixelSize: 24
    }
}
