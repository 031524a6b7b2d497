import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material.impl
import RukkaStyle
import RukkaBooks

// A choice chip: corners 12, a pale blue border; the selected one is pale blue with dark blue bold
// text (high contrast both ways) and a tick.
AbstractButton {
    id: chip
    // Whether the page holds this choice. A click asks for it through onClicked; the chip then shows
    // `chosen` again, so it never drifts from the page, whether the page takes the choice or not.
    property bool chosen: false
    checkable: true
    checked: chosen
    onToggled: checked = Qt.binding(() => chip.chosen)
    focusPolicy: Qt.StrongFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: RukkaTheme.spaceS
    bottomPadding: RukkaTheme.spaceS
    font.pixelSize: RukkaTheme.labelSize
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(36, row.implicitHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                name: "check"
                size: 18
                visible: chip.checked
                color: RukkaTheme.linkBlue
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: chip.text
                font.pixelSize: chip.font.pixelSize
                font.weight: chip.checked ? Font.Bold : Font.Medium
                color: chip.checked ? RukkaTheme.linkBlue : RukkaTheme.text
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: RukkaTheme.chipRadius
        color: chip.checked ? RukkaTheme.paleBlue : "white"
        border.width: 1
        border.color: chip.checked ? RukkaTheme.primary : RukkaTheme.chipBorder
        Ripple {
            clipRadius: RukkaTheme.chipRadius
            width: parent.width
            height: parent.height
            pressed: chip.pressed
            anchor: chip
            active: chip.enabled && chip.down
            color: RukkaTheme.pressTint
        }
        FocusRing { visible: chip.visualFocus; radius: RukkaTheme.chipRadius + 2 }
    }
}
