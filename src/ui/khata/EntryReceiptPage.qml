import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// A customer's credit or payment as a small receipt card, to edit, delete or share as a picture.
Page {
    id: page
    objectName: "entryReceiptPage"
    property App container: null
    property string partyId: ""
    property string entryId: ""
    property bool sharing: false
    readonly property LedgerController ledger: container ? container.ledger : null

    // The shop's name heads the card, so the customer knows who sent the picture.
    KarobarSwitcherModel {
        id: business
        container: page.container
    }
    EntryReceiptModel {
        id: receipt
        ledger: page.ledger
        partyId: page.partyId
        entryId: page.entryId
    }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0)
            view.pop(view.get(page.StackView.index - 1))
    }
    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }
    function edit() {
        const sheet = entrySheet.createObject(page, { ledger: page.ledger, partyId: page.partyId, entryId: page.entryId })
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
    }
    function remove() {
        const ledger = page.ledger, id = page.entryId
        const window = ApplicationWindow.window
        receipt.deleteEntry()
        page.close()
        if (window && window.showUndo && ledger)
            window.showUndo(ledger.deleteTookParty(id) ? "Entry and its party deleted" : "Entry deleted",
                            ledger, "restoreDeleted", id)
    }
    function share() {
        if (receipt.busy)
            return
        // A desktop has no share sheet: the picture goes to the shared pictures' folder.
        if (!receipt.beginShare())
            return
        page.sharing = true
        PictureShareService.shareCardPicture(card, receipt.fileName, receipt.shareSubject)
    }

    Connections {
        target: PictureShareService
        enabled: page.sharing
        function onShared(path) {
            page.sharing = false
            receipt.endShare()
            page.toast(PictureShareService.sharedText(path))
        }
        function onFailed() {
            page.sharing = false
            receipt.endShare()
            page.toast(receipt.shareFailedText)
        }
    }

    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: page.StackView.status === StackView.Active
        onActivated: page.close()
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader {
        title: receipt.pageTitle
        // Clear of the sync status over the top right corner of the window.
        trailingMargin: Math.max(190, (page.width - Math.min(RukkaTheme.maxContentWidth, page.width - 32)) / 2)
        leading: HeaderButton {
            objectName: "backButton"
            iconName: "arrow_back"
            tip: "Back"
            onClicked: page.close()
        }
        HeaderButton {
            objectName: "deleteReceiptEntryButton"
            visible: receipt.found
            iconName: "delete"
            iconColor: RukkaTheme.negative
            tip: receipt.deleteTooltip
            onClicked: page.remove()
        }
    }

    Label {
        objectName: "entryNotFound"
        visible: !receipt.found
        anchors.centerIn: parent
        text: receipt.notFoundText
        font.pixelSize: RukkaTheme.headingSize
        color: RukkaTheme.grey
    }

    Flickable {
        anchors.fill: parent
        visible: receipt.found
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: content
            width: Math.min(340, parent.width - 32)
            x: (parent.width - width) / 2
            y: 24
            spacing: RukkaTheme.spaceXl

            Item {
                width: parent.width
                height: card.height
                // A soft shadow, outside the card so that the shared picture stays clean.
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        x: -index - 1; y: index + 1
                        width: card.width + 2 * (index + 1); height: card.height + index + 2
                        radius: 16 + index + 1
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(0.04, 0.1, 0.23, 0.05 - index * 0.012)
                    }
                }
                Rectangle {
                    id: card
                    objectName: "receiptCard"
                    width: parent.width
                    height: cardColumn.implicitHeight + 40
                    radius: RukkaTheme.cardRadius
                    color: "white"
                    border.width: 1
                    border.color: RukkaTheme.receiptBorder

                    Column {
                        id: cardColumn
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 10
                        Label {
                            objectName: "receiptShopName"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: business.businessTitle
                            font.pixelSize: RukkaTheme.headingSize
                            font.weight: Font.ExtraBold
                            color: RukkaTheme.primary
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: receipt.partyName
                            font.pixelSize: RukkaTheme.labelSize
                            font.bold: true
                            color: RukkaTheme.grey
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "receiptTitle"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: receipt.entryTitle
                            font.pixelSize: RukkaTheme.titleSize
                            font.weight: Font.ExtraBold
                            color: RukkaTheme.text
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: receipt.caption
                            font.pixelSize: RukkaTheme.captionSize
                            font.letterSpacing: 0.8
                            color: RukkaTheme.grey
                        }
                        Rectangle { width: parent.width; height: 1; color: RukkaTheme.divider }
                        Repeater {
                            model: receipt.rows
                            delegate: Row {
                                required property var modelData
                                required property int index
                                width: cardColumn.width
                                spacing: RukkaTheme.spaceS
                                Label {
                                    width: 88
                                    text: modelData.label
                                    font.pixelSize: RukkaTheme.captionSize
                                    font.weight: Font.DemiBold
                                    color: RukkaTheme.grey
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Label {
                                    objectName: "receiptValue" + index
                                    width: parent.width - 96
                                    text: modelData.value
                                    wrapMode: Text.Wrap
                                    font.pixelSize: index === 0 ? 20 : 15
                                    font.weight: index === 0 ? Font.ExtraBold : Font.DemiBold
                                    color: modelData.tone === "positive" ? RukkaTheme.positive
                                         : modelData.tone === "negative" ? RukkaTheme.negative
                                         : modelData.tone === "muted" ? RukkaTheme.grey : RukkaTheme.text
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: RukkaTheme.divider }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: receipt.footerText
                            font.pixelSize: RukkaTheme.tinySize
                            color: RukkaTheme.grey
                        }
                    }
                }
            }

            RowLayout {
                width: parent.width
                spacing: RukkaTheme.spaceM
                ActionButton {
                    objectName: "editEntryButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    highlighted: true
                    iconName: "edit"
                    text: receipt.editLabel
                    onClicked: page.edit()
                }
                ActionButton {
                    objectName: "shareReceiptButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !receipt.busy
                    tint: RukkaTheme.whatsApp
                    iconName: "share"
                    text: receipt.shareLabel
                    onClicked: page.share()
                }
            }
        }
    }

    Component { id: entrySheet; EntrySheet { } }
}
