import QtQuick
import QtQuick.Controls
import RukkaBooks

// A round icon button of a page header, with its tooltip (which is also its accessible name).
ToolButton {
    id: control
    // Enter works like Space on a focused button, also inside a list's header or a sheet.
    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
    property string iconName: ""
    property color iconColor: RukkaTheme.linkBlue
    property string tip: ""
    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    Accessible.name: tip
    ToolTip.visible: tip.length > 0 && (hovered || visualFocus)
    ToolTip.delay: 400
    ToolTip.text: tip
    contentItem: Icon {
        name: control.iconName
        size: 22
        color: control.enabled ? control.iconColor : RukkaTheme.grey
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: RukkaTheme.focusRing
        visible: control.visualFocus
    }
}
