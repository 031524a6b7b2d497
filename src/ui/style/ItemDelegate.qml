import QtQuick
import QtQuick.Controls.Material as M

// List rows: 16 at the sides, at least 10 above and below, and the focus ring.
M.ItemDelegate {
    id: control
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    icon.color: RukkaPalette.linkBlue
    FocusRing { visible: control.visualFocus; anchors.margins: 1; radius: 12 }
}
