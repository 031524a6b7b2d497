import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// Filled white with corners 12: a pale blue border, a 1.5-wide blue one while typing.
T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15

    color: enabled ? RukkaPalette.text : RukkaPalette.grey
    selectionColor: RukkaPalette.primary
    selectedTextColor: "white"
    // Grey that keeps 4.5:1 against white.
    placeholderTextColor: RukkaPalette.grey
    verticalAlignment: TextInput.AlignVCenter

    cursorDelegate: CursorDelegate { }

    PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 48
        radius: 12
        color: control.enabled ? "white" : RukkaPalette.mutedFill
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.activeFocus ? RukkaPalette.primary : RukkaPalette.fieldBorder
    }
}
