import QtQuick
import QtQuick.Controls
import RukkaBooks

// One figure in a card: the caption in small type over the amount in large bold type. `highlighted`
// gives the blue gradient with white text; otherwise white with the text in `tone`.
Rectangle {
    id: card
    property string caption: ""
    property string amountText: ""
    property color tone: RukkaTheme.text
    property bool highlighted: false
    property string amountName: ""
    property string iconName: ""

    implicitHeight: column.implicitHeight + 32
    radius: RukkaTheme.cardRadius
    color: "white"
    border.width: highlighted ? 0 : 1
    border.color: RukkaTheme.divider
    gradient: highlighted ? blue : null
    Gradient {
        id: blue
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: RukkaTheme.linkBlue }
        GradientStop { position: 1; color: RukkaTheme.primary }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 6
        Row {
            spacing: 6
            Icon {
                visible: card.iconName.length > 0
                name: card.iconName
                size: 18
                color: card.highlighted ? "white" : card.tone
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: card.caption
                font.pixelSize: RukkaTheme.smallSize
                font.weight: Font.DemiBold
                color: card.highlighted ? "white" : card.tone
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Label {
            objectName: card.amountName
            width: parent.width
            text: card.amountText
            font.pixelSize: RukkaTheme.figureSize
            font.bold: true
            elide: Text.ElideRight
            color: card.highlighted ? "white" : card.tone
        }
    }
}
