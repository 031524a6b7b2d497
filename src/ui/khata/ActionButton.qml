import QtQuick
import QtQuick.Controls
import RukkaBooks

// A button with an icon of the bundled font before its text. With a `tint` it is outlined in that colour
// over a faint wash of it (the party ledger's two actions, the WhatsApp share).
Button {
    id: control
    // Enter works like Space on a focused button, also inside a list's header or a sheet.
    Keys.onReturnPressed: (event) => { control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { control.clicked(); event.accepted = true }
    property string iconName: ""
    // A second, smaller line under the label: what the button records.
    property string caption: ""
    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0
    // A tinted button draws its own frame: the style's outline would be blue.
    flat: tinted
    Accessible.name: caption.length > 0 ? text + ": " + caption : text
    readonly property color foreground: !enabled ? RukkaTheme.grey : tinted ? tint : contentColor

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: RukkaTheme.spaceS
            Icon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 20
                color: control.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    text: control.text
                    font: control.font
                    color: control.foreground
                }
                Label {
                    objectName: control.objectName + "Caption"
                    visible: control.caption.length > 0
                    text: control.caption
                    font.pixelSize: RukkaTheme.captionSize
                    font.weight: Font.Medium
                    color: control.foreground
                }
            }
        }
    }

    // A tinted button keeps the style's ripple and focus ring and draws its own frame over them.
    Rectangle {
        visible: control.tinted
        anchors.fill: parent
        anchors.topMargin: control.topInset
        anchors.bottomMargin: control.bottomInset
        radius: RukkaTheme.boxRadius
        color: Qt.rgba(control.tint.r, control.tint.g, control.tint.b, control.hovered ? 0.12 : 0.07)
        border.width: 1
        border.color: control.enabled ? control.tint : RukkaTheme.handle
        z: -1
    }
}
