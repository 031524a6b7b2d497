import QtQuick
import QtQuick.Controls
import RukkaBooks

// Short messages at the bottom of the window, each shown for 4 seconds. It lives in the overlay above
// open sheets, so a sheet's own error is never hidden behind it. `showUndo` adds an "Undo" button for
// 8 seconds (Ctrl+Z too while it shows); a newer message drops the chance to undo the older one. The
// undo is a method of a long-lived object (the ledger, the catalog), never a function of the page
// that deleted: that page is usually gone by the time Undo is pressed.
Item {
    id: toast
    objectName: "toast"
    // In the overlay, over any open sheet, yet a plain item: outside its Undo button a click goes
    // through to whatever lies under it (the navigation, a sheet's buttons).
    parent: Overlay.overlay
    z: 10000
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: RukkaTheme.spaceL
    anchors.bottomMargin: 24
    height: bubble.height
    visible: opacity > 0
    // Without an Undo to offer it takes no input, so a click under a notice reaches what it covers.
    enabled: undoable
    opacity: 0
    property alias text: label.text
    property QtObject undoTarget: null
    property string undoMethod: ""
    // Passed to the undo method as it is: an id, a map, anything.
    property var undoArgument: undefined
    readonly property bool undoable: undoTarget !== null

    function show(message) {
        undoTarget = null
        label.text = message
        timer.interval = RukkaTheme.toastMs
        toast.opacity = 1
        timer.restart()
    }
    function showUndo(message, target, method, argument) {
        label.text = message
        undoTarget = target
        undoMethod = method
        undoArgument = argument
        timer.interval = RukkaTheme.undoMs
        toast.opacity = 1
        timer.restart()
    }
    function undo() {
        const target = undoTarget, method = undoMethod, argument = undoArgument
        undoTarget = null
        timer.stop()
        toast.opacity = 0
        if (target)
            target[method](argument)
    }

    Rectangle {
        id: bubble
        width: parent.width
        height: Math.max(label.implicitHeight + 28, undoButton.visible ? undoButton.implicitHeight + 8 : 0)
        radius: 10
        color: RukkaTheme.toastBackground
        Label {
            id: label
            objectName: "toastText"
            anchors.left: parent.left
            anchors.right: undoButton.visible ? undoButton.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 14
            color: "white"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            id: undoButton
            objectName: "toastUndoButton"
            visible: toast.undoable
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            focusPolicy: Qt.NoFocus
            text: "Undo"
            Accessible.name: "Undo"
            contentItem: Label {
                text: undoButton.text
                font.bold: true
                font.pixelSize: RukkaTheme.bodySize
                color: RukkaTheme.toastAction
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: toast.undo()
        }
    }
    Shortcut {
        sequences: [StandardKey.Undo]
        context: Qt.ApplicationShortcut
        enabled: toast.visible && toast.undoable
        onActivated: toast.undo()
    }
    Timer {
        id: timer
        interval: RukkaTheme.toastMs
        onTriggered: {
            toast.undoTarget = null
            toast.opacity = 0
        }
    }
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
