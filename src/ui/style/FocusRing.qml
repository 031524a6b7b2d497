import QtQuick

// The keyboard focus mark of every control: a 2-wide dark blue ring just outside the control's shape.
Rectangle {
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    color: "transparent"
    border.width: 2
    border.color: RukkaPalette.focusRing
}
