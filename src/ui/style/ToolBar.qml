import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// Header bars: transparent and flat, 56 high with room at the sides. A page whose content has scrolled
// under its header sets Material.elevation to 0.5 (see AppHeader), which draws a hairline shadow.
T.ToolBar {
    id: control

    Material.elevation: 0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    spacing: 16
    Material.foreground: RukkaPalette.text

    background: Rectangle {
        implicitHeight: 56
        color: control.Material.elevation > 0 ? RukkaPalette.pageBackground : "transparent"
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.bottom }
            height: 3
            visible: control.Material.elevation > 0
            gradient: Gradient {
                GradientStop { position: 0; color: RukkaPalette.barShadow }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
}
