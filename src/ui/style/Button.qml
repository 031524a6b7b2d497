import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// Three kinds by the usual flags: highlighted is the filled blue button, flat the text button, and the
// rest the outlined button. Corners 12; a ring shows keyboard focus.
T.Button {
    id: control

    readonly property bool filled: highlighted && !flat
    readonly property bool outlined: !highlighted && !flat

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    topInset: 4
    bottomInset: 4
    leftPadding: filled ? 20 : 18
    rightPadding: filled ? 20 : 18
    topPadding: 14 + topInset
    bottomPadding: 14 + bottomInset
    spacing: 8
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold
    font.pixelSize: 15

    icon.width: 20
    icon.height: 20
    icon.color: contentColor

    // The brand blue #2F7BFF made a little deeper, so that white text on it keeps 4.5:1.
    readonly property color filledColor: RukkaPalette.filledBlue
    readonly property color contentColor: !enabled ? RukkaPalette.grey : filled ? "white" : RukkaPalette.linkBlue

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.contentColor
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 44
        radius: 12
        color: !control.filled ? "transparent"
             : !control.enabled ? RukkaPalette.handle
             : control.down ? RukkaPalette.linkBlue : control.hovered ? RukkaPalette.filledHover : filledColor
        border.width: control.outlined ? 1 : 0
        border.color: control.enabled ? RukkaPalette.primary : RukkaPalette.handle

        Ripple {
            clipRadius: 12
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: control.enabled && control.down
            color: control.filled ? Qt.rgba(1, 1, 1, 0.2) : RukkaPalette.pressTint
        }

        FocusRing { visible: control.visualFocus; radius: 14 }
    }
}
