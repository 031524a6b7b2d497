import QtQuick
import QtQuick.Controls
import RukkaBooks

// A page opened above everything else (also above a sheet), with the application's page transition:
// in over 280 ms from 6% of the width on the right, out over 180 ms. `page` is the Component shown;
// the page closes it through its `closeRequested` signal, Escape or its back button.
Popup {
    id: popup
    property Component page
    readonly property Item pageItem: loader.item
    signal finished()

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: RukkaTheme.pageBackground }
    contentItem: Loader {
        id: loader
        sourceComponent: popup.page
        focus: true
    }
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onCloseRequested() { popup.close() }
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: RukkaTheme.pageInMs; easing.type: Easing.OutCubic }
            NumberAnimation { property: "x"; from: popup.width * 0.06; to: 0; duration: RukkaTheme.pageInMs; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: RukkaTheme.pageOutMs; easing.type: Easing.InCubic }
            NumberAnimation { property: "x"; from: 0; to: popup.width * 0.06; duration: RukkaTheme.pageOutMs; easing.type: Easing.InCubic }
        }
    }
    onClosed: finished()
}
