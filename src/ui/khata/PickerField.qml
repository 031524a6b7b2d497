import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaStyle
import RukkaBooks

// A field that shows a chosen value and opens a picker on a click, Enter or Space; optionally a clear
// button for an optional value.
AbstractButton {
    id: field
    property string iconName: "calendar_today"
    property bool muted: false
    property bool clearable: false
    signal activated()
    signal cleared()

    focusPolicy: Qt.StrongFocus
    implicitHeight: 48
    implicitWidth: 200
    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    background: Rectangle {
        radius: RukkaTheme.fieldRadius
        color: field.hovered ? RukkaTheme.cardHoverFill : "white"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
    }
    contentItem: RowLayout {
        spacing: RukkaTheme.spaceS
        Label {
            objectName: field.objectName + "Text"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            text: field.text
            font.pixelSize: RukkaTheme.bodySize
            color: field.muted ? RukkaTheme.grey : RukkaTheme.text
            elide: Text.ElideRight
        }
        HeaderButton {
            objectName: field.objectName + "Clear"
            visible: field.clearable
            iconName: "close"
            iconColor: RukkaTheme.grey
            tip: "Clear"
            implicitWidth: 36
            implicitHeight: 36
            onClicked: field.cleared()
        }
        Icon {
            Layout.rightMargin: 14
            name: field.iconName
            size: 20
            color: RukkaTheme.linkBlue
        }
    }
}
