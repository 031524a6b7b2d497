import QtQuick
import QtQuick.Controls

// A modal bottom sheet: white, top corners 20, a drag handle, a navy barrier at 35%. A tap on the barrier,
// Escape or a drag down closes it (unless `dismissible` is false). `done(result)` completes it with a
// result. On wide windows it keeps at most `maxWidth`, centred at the bottom; on short ones its content
// scrolls. `initialFocus` gets the keyboard when it opens, and Enter runs `enterAction` when one is set.
Popup {
    id: sheet

    property bool dismissible: true
    // Whatever the sheet completes with: a flag, a text or a map.
    property var result: undefined
    property real maxWidth: RukkaTheme.sheetMaxWidth
    property Item initialFocus: null
    // A function; QML has no property type for one.
    property var enterAction: null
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
    width: parent ? Math.min(parent.width, maxWidth) : 0
    height: Math.min(implicitHeight, parent ? parent.height * 0.92 : implicitHeight)
    x: parent ? (parent.width - width) / 2 : 0
    y: (parent ? parent.height : 0) - height + dragOffset
    padding: 0
    topPadding: 28
    bottomPadding: RukkaTheme.spaceL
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

    contentItem: Flickable {
        id: scroller
        objectName: "sheetScroller"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        Keys.onReturnPressed: (event) => sheet.runEnter(event)
        Keys.onEnterPressed: (event) => sheet.runEnter(event)
        Item {
            id: body
            width: scroller.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }

    function runEnter(event) {
        // A focused button is what Enter means, not the sheet's own action.
        const focused = sheet.parent && sheet.parent.Window.window ? sheet.parent.Window.window.activeFocusItem : null
        // A focused choice is picked and the sheet goes on, as Enter on a radio button does on the desktop.
        if (focused && focused.checkable === true && focused.clicked !== undefined) {
            if (focused.enabled && !focused.checked)
                focused.clicked()
        } else if (focused && focused.autoRepeat !== undefined && focused.clicked !== undefined) {
            if (focused.enabled)
                focused.clicked()
            event.accepted = true
            return
        }
        if (sheet.enterAction) {
            sheet.enterAction()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    // Keeps a focused control in view when Tab moves to one below the fold.
    function reveal(item) {
        if (!item || !scroller)
            return
        const at = item.mapToItem(body, 0, 0)
        if (at.y < scroller.contentY)
            scroller.contentY = Math.max(0, at.y - 8)
        else if (at.y + item.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, at.y + item.height - scroller.height + 8)
    }
    Connections {
        target: sheet.parent ? sheet.parent.Window.window : null
        function onActiveFocusItemChanged() {
            const item = sheet.parent && sheet.parent.Window.window ? sheet.parent.Window.window.activeFocusItem : null
            if (sheet.opened && item && body.contains(body.mapFromItem(item, 0, 0)))
                sheet.reveal(item)
        }
    }
    onOpened: {
        if (initialFocus)
            initialFocus.forceActiveFocus(Qt.TabFocusReason)
        else
            scroller.forceActiveFocus()
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 150 }
    }
    onClosed: finished(result)
}
