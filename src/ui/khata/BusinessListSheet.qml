import QtQuick
import QtQuick.Controls
import RukkaBooks

// The user's businesses; choosing another switches the books to it.
AppSheet {
    id: sheet
    objectName: "businessListSheet"
    property var switcher: null

    Column {
        x: 24
        width: parent.width - 48
        spacing: 8

        Label {
            text: "Change business"
            font.pixelSize: 20
            font.bold: true
            color: RukkaTheme.text
        }
        Label {
            text: "Each business keeps its own khata, cash book and POS."
            color: RukkaTheme.grey
            width: parent.width
            wrapMode: Text.Wrap
        }
        Repeater {
            model: sheet.switcher ? sheet.switcher.businesses : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "businessRow" + index
                width: parent.width
                focus: index === 0
                text: modelData.name
                contentItem: Row {
                    spacing: 14
                    Rectangle {
                        width: 40; height: 40; radius: 20
                        color: RukkaTheme.paleBlue
                        Icon { anchors.centerIn: parent; name: "storefront"; size: 22 }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.name
                        font.pixelSize: 15
                        font.weight: row.modelData.current ? Font.Bold : Font.Normal
                        color: RukkaTheme.text
                        width: row.width - 140
                        elide: Text.ElideRight
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.modelData.current
                        name: "check_circle"
                        size: 22
                        color: RukkaTheme.primary
                    }
                }
                onClicked: {
                    if (!modelData.current)
                        sheet.switcher.switchTo(modelData.id)
                    sheet.done(modelData.id)
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
