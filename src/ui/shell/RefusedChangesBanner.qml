import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Across the top of the home while the server has refused changes: they are out of the sync queue,
// and the list says what each was, when it was made and why it was refused. Each can be sent again or
// dismissed from there.
Rectangle {
    id: banner
    objectName: "refusedChangesBanner"
    property App container
    visible: refused.count > 0
    implicitHeight: visible ? content.implicitHeight + 16 : 0
    color: RukkaTheme.warningBackground

    RefusedChangesModel {
        id: refused
        container: banner.container
        // Nothing left to review: the list closes by itself.
        onCountChanged: if (count === 0) list.close()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: RukkaTheme.spaceL
        anchors.rightMargin: RukkaTheme.spaceL
        spacing: 10
        Icon { name: "sync_problem"; size: 20; color: RukkaTheme.amber }
        Label {
            objectName: "refusedChangesText"
            text: refused.notice
            color: RukkaTheme.warningText
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "reviewRefusedButton"
            text: "Review"
            flat: true
            onClicked: list.open()
            Keys.onReturnPressed: list.open()
            Keys.onEnterPressed: list.open()
        }
    }

    Dialog {
        id: list
        objectName: "refusedChangesDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, parent ? parent.width - 32 : 560)
        height: Math.min(implicitHeight, parent ? parent.height - 64 : implicitHeight)
        modal: true
        title: "Changes the server refused"
        Overlay.modal: Rectangle { color: RukkaTheme.barrier }
        background: Rectangle { color: "white"; radius: RukkaTheme.sheetRadius }
        onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)
        header: Label {
            text: list.title
            font.pixelSize: RukkaTheme.titleSize
            font.bold: true
            color: RukkaTheme.text
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
        }

        contentItem: ColumnLayout {
            spacing: RukkaTheme.spaceS
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: RukkaTheme.grey
                text: "These changes are in your books on this computer but did not reach the server. Send one again once the reason is fixed, or dismiss it."
            }
            ListView {
                id: rows
                objectName: "refusedChangesList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: Math.min(contentHeight, 360)
                clip: true
                model: refused
                spacing: RukkaTheme.spaceXs
                ScrollBar.vertical: ScrollBar { }
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string what
                    required property string when
                    required property string why
                    width: rows.width
                    implicitHeight: rowContent.implicitHeight + 16
                    radius: RukkaTheme.chipRadius
                    color: RukkaTheme.surface
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.margins: RukkaTheme.spaceS
                        spacing: RukkaTheme.spaceS
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: row.what; font.weight: Font.Medium; color: RukkaTheme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { text: row.when; font.pixelSize: RukkaTheme.captionSize; color: RukkaTheme.grey }
                            Label { text: row.why; font.pixelSize: RukkaTheme.smallSize; color: RukkaTheme.warningText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        }
                        Button {
                            objectName: "sendAgainButton_" + row.index
                            text: "Send again"
                            flat: true
                            onClicked: refused.sendAgain(row.index)
                            Keys.onReturnPressed: refused.sendAgain(row.index)
                            Keys.onEnterPressed: refused.sendAgain(row.index)
                        }
                        Button {
                            objectName: "dismissRefusedButton_" + row.index
                            text: "Dismiss"
                            flat: true
                            onClicked: refused.dismiss(row.index)
                            Keys.onReturnPressed: refused.dismiss(row.index)
                            Keys.onEnterPressed: refused.dismiss(row.index)
                        }
                    }
                }
            }
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            padding: RukkaTheme.spaceL
            background: Item { }
            Button {
                id: closeButton
                objectName: "closeRefusedButton"
                text: "Close"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Keys.onReturnPressed: list.close()
                Keys.onEnterPressed: list.close()
            }
        }
    }
}
