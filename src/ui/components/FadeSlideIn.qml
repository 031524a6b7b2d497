import QtQuick

// Fades its content in once, over 280 ms plus `extraMs`, on an ease-out cubic curve, while moving it up into
// place from `offsetY` (a fraction of 24 logical pixels, as callers give 0.04).
Item {
    id: root

    property int extraMs: 0
    property real offsetX: 0
    property real offsetY: 0.04
    default property alias content: holder.data
    readonly property int durationMs: RukkaTheme.fadeInMs + extraMs

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: 0
        transform: Translate { id: shift; x: root.offsetX * 24; y: root.offsetY * 24 }
    }

    ParallelAnimation {
        id: fade
        running: true
        NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1; duration: root.durationMs; easing.type: Easing.OutCubic }
        NumberAnimation { target: shift; property: "y"; to: 0; duration: root.durationMs; easing.type: Easing.OutCubic }
        NumberAnimation { target: shift; property: "x"; to: 0; duration: root.durationMs; easing.type: Easing.OutCubic }
    }
}
