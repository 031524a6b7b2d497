import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A modal bottom sheet: white, top corners 20, a drag handle, a navy barrier at 35%. A tap on the barrier or
// a drag down closes it (unless `dismissible` is false). `done(result)` completes it with a result.
Popup {
    id: sheet

    property bool dismissible: true
    property var result: undefined
    default property alias content: body.data
    signal finished(var result)

    function done(value) {
        sheet.result = value
        sheet.close()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: dismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, parent ? parent.height * 0.92 : implicitHeight)
    x: 0
    y: (parent ? parent.height : 0) - height + dragOffset
    padding: 0
    topPadding: 28
    bottomPadding: 16
    implicitHeight: body.implicitHeight + topPadding + bottomPadding

    property real dragOffset: 0

    Overlay.modal: Rectangle { color: RukkaTheme.barrier }

    background: Rectangle {
        color: "white"
        radius: RukkaTheme.sheetRadius
        // Square off the bottom corners.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: RukkaTheme.sheetRadius
            color: "white"
        }
        Rectangle {
            objectName: "sheetHandle"
            width: 40; height: 4; radius: 2
            color: RukkaTheme.handle
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
        }
        DragHandler {
            enabled: sheet.dismissible
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onTranslationChanged: sheet.dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (!active) {
                    if (sheet.dragOffset > sheet.height * 0.25)
                        sheet.close()
                    sheet.dragOffset = 0
                }
            }
        }
    }

    contentItem: Item {
        implicitHeight: body.implicitHeight
        Item {
            id: body
            anchors.fill: parent
            implicitHeight: childrenRect.height
        }
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 150 }
    }
    onClosed: finished(result)
}
