import QtQuick
import QtQuick.Controls.Material as M

// As the row above, with its radio mark.
M.RadioDelegate {
    id: control
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    FocusRing { visible: control.visualFocus; anchors.margins: 1; radius: 12 }
}
