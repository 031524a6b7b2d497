import QtQuick
import QtQuick.Controls

// Short messages at the bottom of the window, each shown for 4 seconds.
Item {
    id: toast
    objectName: "toast"
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 16
    anchors.bottomMargin: 24
    height: bubble.height
    z: 1000
    property alias text: label.text
    visible: opacity > 0
    opacity: 0

    function show(message) {
        label.text = message
        toast.opacity = 1
        timer.restart()
    }

    Rectangle {
        id: bubble
        width: parent.width
        height: label.implicitHeight + 28
        radius: 10
        color: "#323232"
        Label {
            id: label
            objectName: "toastText"
            anchors.fill: parent
            anchors.margins: 14
            color: "white"
            wrapMode: Text.WordWrap
        }
    }
    Timer {
        id: timer
        interval: RukkaTheme.toastMs
        onTriggered: toast.opacity = 0
    }
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
