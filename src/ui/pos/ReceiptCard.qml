import QtQuick
import QtQuick.Controls
import RukkaBooks

// The receipt as a card 280 wide: the business's round picture, then each line centred; a rule is a thin
// grey line. The same card is shown in the preview and drawn for the shared picture.
Rectangle {
    id: card
    objectName: "receiptCard"
    // {text, rule} maps, one per line.
    property var lines: []
    property string businessName: ""
    property string logoPath: ""

    width: 280
    height: column.implicitHeight + 32
    color: "white"
    border.width: 1
    border.color: RukkaTheme.hairline

    Column {
        id: column
        x: 14
        y: 16
        width: parent.width - 28
        spacing: 2
        PosImageAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.businessName
            imagePath: card.logoPath
            isLogo: true
            pixelsPerUnit: 3 // the card is captured at 3 pixels per unit
            radiusSize: 28
            icon: card.logoPath.length > 0 ? "" : "storefront"
        }
        Item { width: 1; height: 6 }
        Repeater {
            model: card.lines
            delegate: Item {
                required property var modelData
                width: column.width
                height: modelData.rule ? 9 : line.implicitHeight
                Rectangle {
                    visible: modelData.rule
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: RukkaTheme.handle
                }
                TextEdit {
                    id: line
                    visible: !modelData.rule
                    width: parent.width
                    text: modelData.rule ? "" : modelData.text
                    readOnly: true
                    selectByMouse: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: RukkaTheme.captionSize
                    color: RukkaTheme.text
                    selectionColor: RukkaTheme.primary
                }
            }
        }
    }
}
