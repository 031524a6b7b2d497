import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The user's businesses: the current one marked, switch by tapping a row, add one by name, delete one
// after a confirmation row. Every action closes the sheet first and then runs through `model`, which
// belongs to the page that opened the sheet (so its failures still reach that page).
AppSheet {
    id: sheet
    objectName: "karobarSwitcherSheet"
    property KarobarSwitcherModel model
    property bool busy: false
    property string confirmingId: ""
    signal notice(string message)
    initialFocus: nameField
    enterAction: addKarobar

    // Sets busy, asks the sheet to close, then runs the action; later taps find it busy and do nothing.
    function afterClose(action) {
        if (sheet.busy)
            return
        sheet.busy = true
        sheet.close()
        action()
    }
    function addKarobar() {
        const name = nameField.text.trim()
        if (name.length === 0) {
            sheet.notice("Business name likhein")
            return
        }
        const model = sheet.model
        afterClose(function () { model.create(name) })
    }
    function switchTo(business) {
        const model = sheet.model
        if (business.current)
            afterClose(function () { })
        else
            afterClose(function () { model.switchTo(business.id) })
    }
    function remove(id) {
        const model = sheet.model
        afterClose(function () { model.remove(id) })
    }

    ColumnLayout {
        width: sheet.width - 40
        x: 20
        spacing: RukkaTheme.spaceM
        enabled: !sheet.busy
        Label { text: "Karobar badlein"; font.pixelSize: RukkaTheme.sheetTitleSize; font.weight: Font.ExtraBold; color: RukkaTheme.text }
        Label {
            objectName: "noKarobarLabel"
            visible: sheet.model && sheet.model.count === 0
            text: "Abhi koi karobar register nahi."
            color: RukkaTheme.grey
        }
        Label {
            objectName: "karobarListUnreadableLabel"
            visible: sheet.model && sheet.model.listUnreadable
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "The list of businesses could not be read, so only this one is shown. Try again in a moment."
            color: RukkaTheme.error
        }
        ListView {
            id: list
            objectName: "karobarList"
            visible: sheet.model && sheet.model.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, (sheet.parent ? sheet.parent.height : 600) * 0.4)
            clip: true
            interactive: contentHeight > height
            model: sheet.model ? sheet.model.businesses : []
            ScrollBar.vertical: ScrollBar { }
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                readonly property bool confirming: sheet.confirmingId === modelData.id
                objectName: "karobarRow_" + modelData.name
                width: list.width
                padding: 0
                leftPadding: RukkaTheme.spaceXs
                rightPadding: RukkaTheme.spaceXs
                height: 52
                background: Rectangle {
                    color: row.modelData.current ? RukkaTheme.currentRowFill
                         : row.hovered ? RukkaTheme.hoverFill : "transparent"
                    Rectangle {
                        visible: row.index > 0
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        height: 1
                        color: RukkaTheme.divider
                    }
                }
                onClicked: if (!row.confirming) sheet.switchTo(row.modelData)
                contentItem: RowLayout {
                    spacing: RukkaTheme.spaceXs
                    Item {
                        visible: !row.confirming
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        Icon {
                            anchors.centerIn: parent
                            visible: row.modelData.current
                            objectName: "currentMark"
                            name: "check"
                            size: 20
                            color: RukkaTheme.primary
                        }
                    }
                    Label {
                        visible: !row.confirming
                        text: row.modelData.name
                        font.pixelSize: RukkaTheme.headingSize
                        font.weight: row.modelData.current ? Font.Bold : Font.Medium
                        color: RukkaTheme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        objectName: "deleteKarobar_" + row.modelData.name
                        visible: !row.confirming && sheet.model.count >= 2
                        ToolTip.visible: hovered
                        ToolTip.text: "Delete"
                        Accessible.name: "Delete " + row.modelData.name
                        contentItem: Icon { name: "delete_outline"; size: 22; color: RukkaTheme.error }
                        onClicked: sheet.confirmingId = row.modelData.id
                    }
                    Label {
                        visible: row.confirming
                        text: "Delete this karobar?"
                        font.pixelSize: RukkaTheme.bodySize
                        font.weight: Font.DemiBold
                        color: RukkaTheme.text
                        leftPadding: RukkaTheme.spaceS
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "confirmDeleteNo"
                        visible: row.confirming
                        flat: true
                        text: "No"
                        onClicked: sheet.confirmingId = ""
                    }
                    Button {
                        objectName: "confirmDeleteYes"
                        visible: row.confirming
                        flat: true
                        text: "Yes"
                        palette.buttonText: RukkaTheme.error
                        contentItem: Label { text: "Yes"; color: RukkaTheme.error; font.bold: true; horizontalAlignment: Text.AlignHCenter }
                        onClicked: sheet.remove(row.modelData.id)
                    }
                }
            }
        }
        Label {
            text: "Naya karobar name"
            font.pixelSize: RukkaTheme.smallSize
            font.weight: Font.Medium
            color: RukkaTheme.grey
        }
        TextField {
            id: nameField
            objectName: "newKarobarField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            placeholderText: "e.g. My Shop"
            Accessible.name: "Naya karobar name"
            inputMethodHints: Qt.ImhNone
            onAccepted: sheet.addKarobar()
            onTextEdited: RukkaTheme.capitaliseAsTyped(nameField, RukkaTheme.capitaliseWords)
        }
        Button {
            id: addButton
            objectName: "addKarobarButton"
            Layout.fillWidth: true
            Layout.bottomMargin: RukkaTheme.spaceXl
            text: "Naya karobar darj karein"
            highlighted: true
            onClicked: sheet.addKarobar()
        }
    }
}
