import QtQuick
import QtQuick.Controls
import RukkaStyle
import RukkaBooks

// A small round button showing one icon glyph, with a tooltip and a visible keyboard focus.
AbstractButton {
    id: button
    property string iconName: ""
    property color iconColor: RukkaTheme.linkBlue
    property color fill: "transparent"
    property real size: 36
    property string tip: ""

    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.StrongFocus
    Accessible.name: tip
    hoverEnabled: true
    ToolTip.visible: tip.length > 0 && (hovered || visualFocus)
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.size * 0.58
            color: button.enabled ? button.iconColor : RukkaTheme.grey
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? Qt.darker(button.fill.a > 0 ? button.fill : RukkaTheme.paleBlue, 1.08)
             : button.hovered ? RukkaTheme.paleBlue : button.fill
        FocusRing { visible: button.visualFocus; radius: width / 2 + 2 }
    }
}
