import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// One party's ledger: who, the net figure, the two actions and the entries in their "Diye" and "Liye"
// columns. It closes itself when the party is gone (its last entry deleted).
Page {
    id: page
    objectName: "partyDetailPage"
    property App container: null
    property string partyId: ""
    readonly property LedgerController ledger: container ? container.ledger : null
    readonly property real columnWidth: Math.min(RukkaTheme.maxContentWidth, width - 32)
    // Shown beside the parties list rather than on a stack of its own: no back button, and `gone()`
    // instead of closing; `stack` is where the receipt page opens.
    property bool embedded: false
    property StackView stack: StackView.view
    signal gone()

    PartyDetailModel {
        id: detail
        ledger: page.ledger
        partyId: page.partyId
        onPartyGone: page.close()
    }
    Component.onCompleted: {
        if (!detail.exists)
            Qt.callLater(page.close)
        else if (!page.embedded)
            Qt.callLater(page.focusFirst)
    }
    // Keyboard users start on the first action, not on the navigation.
    function focusFirst() {
        if (page.visible && (page.embedded || page.StackView.status === StackView.Active) && diyaButton)
            diyaButton.forceActiveFocus(Qt.OtherFocusReason)
    }
    property Item diyaButton: null
    StackView.onActivated: Qt.callLater(page.focusFirst)
    onVisibleChanged: if (visible && !page.embedded) Qt.callLater(page.focusFirst)

    function close() {
        if (page.embedded) {
            page.gone()
            return
        }
        const view = page.StackView.view
        if (!view || page.StackView.index < 1)
            return
        // Also takes whatever was opened above this page (a receipt of an entry now gone).
        view.pop(view.get(page.StackView.index - 1))
    }
    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }
    function openSheet(component, properties) {
        const sheet = component.createObject(page, properties || {})
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
        return sheet
    }
    function addEntry(forcedType) {
        openSheet(entrySheet, { ledger: page.ledger, partyId: page.partyId, forcedType: forcedType })
    }
    function openEntry(row, opensReceipt) {
        const entryId = detail.entryIdAt(row)
        if (opensReceipt)
            page.stack.pushSmooth(receiptPage, { container: page.container, partyId: page.partyId,
                                                 entryId: entryId })
        else
            openSheet(entrySheet, { ledger: page.ledger, partyId: page.partyId, entryId: entryId })
    }
    function shareLedger() {
        if (!Qt.openUrlExternally(detail.whatsAppUrl()))
            copyOffer.open()
    }
    // Nothing could open the link: the text can still be sent by hand.
    Dialog {
        id: copyOffer
        objectName: "copyLedgerDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 32 : 420)
        modal: true
        title: "WhatsApp"
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: detail.copyOfferText
        }
        footer: DialogButtonBox {
            Button {
                objectName: "copyLedgerButton"
                text: "Copy text"
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "copyLedgerCancel"
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: {
            clipboardHelper.text = detail.ledgerText()
            clipboardHelper.selectAll()
            clipboardHelper.copy()
            clipboardHelper.text = ""
            page.toast("Khata ka text copy ho gaya")
        }
    }
    TextEdit { id: clipboardHelper; visible: false }

    Connections {
        target: ExportActions
        enabled: page.StackView.status === StackView.Active
        function onFinished(message) { page.toast(message) }
    }
    Menu {
        id: exportMenu
        objectName: "exportMenu"
        MenuItem { objectName: "exportPdfItem"; text: "Statement as PDF"; onTriggered: page.exportAs("pdf") }
        MenuItem { objectName: "exportCsvItem"; text: "Statement as CSV"; onTriggered: page.exportAs("csv") }
    }
    property string exportFormat: "pdf"
    function exportAs(format) {
        exportFormat = format
        exportDialog.currentFolder = ExportActions.folder
        exportDialog.selectedFile = ExportActions.suggestedFile("statement", detail.name, format)
        exportDialog.open()
    }
    FileChooser {
        id: exportDialog
        objectName: "statementSaveDialog"
        title: "Save statement"
        fileMode: FileChooser.SaveFile
        nameFilters: page.exportFormat === "pdf" ? ["PDF files (*.pdf)"] : ["CSV files (*.csv)"]
        defaultSuffix: page.exportFormat
        onAccepted: ExportActions.partyStatement(page.partyId, page.exportFormat, selectedFile)
    }

    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: !page.embedded && page.StackView.status === StackView.Active
        onActivated: page.close()
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader {
        title: detail.name
        scrolled: entries.contentY > entries.originY + 1
        // Clear of the sync status over the top right corner of the window.
        trailingMargin: page.embedded ? 12 : Math.max(190, (page.width - Math.min(RukkaTheme.maxContentWidth, page.width - 32)) / 2)
        leading: HeaderButton {
            visible: !page.embedded
            objectName: "backButton"
            iconName: "arrow_back"
            tip: "Back"
            onClicked: page.close()
        }
        HeaderButton {
            objectName: "exportButton"
            iconName: "download"
            tip: "Export statement"
            enabled: !ExportActions.busy
            onClicked: exportMenu.popup(this, 0, height)
        }
        HeaderButton {
            objectName: "shareLedgerButton"
            iconName: "share"
            tip: detail.shareTooltip
            onClicked: page.shareLedger()
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: RukkaTheme.spaceM
            text: detail.typeWord
            font.weight: Font.DemiBold
            color: RukkaTheme.grey
        }
    }

    ListView {
        id: entries
        objectName: "entryList"
        anchors.fill: parent
        visible: detail.exists
        model: detail
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        activeFocusOnTab: true
        keyNavigationEnabled: true
        // Only when the list itself has the focus: a key on a button in its header is that button's.
        function openCurrent(event) {
            const at = entries.Window.activeFocusItem
            const onRow = at === entries || (at && at.parent === entries.contentItem && at !== entries.headerItem)
            if (onRow && currentItem) {
                currentItem.clicked()
                event.accepted = true
            } else {
                event.accepted = false
            }
        }
        Keys.onReturnPressed: (event) => entries.openCurrent(event)
        Keys.onEnterPressed: (event) => entries.openCurrent(event)
        Keys.onSpacePressed: (event) => entries.openCurrent(event)
        Accessible.name: "Entries"
        Accessible.role: Accessible.List

        header: Column {
            width: entries.width
            topPadding: RukkaTheme.spaceM
            spacing: RukkaTheme.spaceM
            Rectangle {
                objectName: "partyHeaderCard"
                width: page.columnWidth
                x: (parent.width - width) / 2
                height: headerCard.implicitHeight + 36
                radius: RukkaTheme.cardRadius
                color: "white"
                border.width: 1
                border.color: RukkaTheme.divider
                RowLayout {
                    id: headerCard
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: RukkaTheme.spaceL
                    PosImageAvatar {
                        name: detail.name
                        radiusSize: 28
                        icon: "person"
                        Accessible.ignored: true
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: RukkaTheme.spaceXs
                        Label {
                            objectName: "contactLine"
                            width: parent.width
                            text: detail.contactLine
                            color: RukkaTheme.grey
                            elide: Text.ElideRight
                        }
                        Label {
                            visible: detail.bothTabsNote.length > 0
                            text: detail.bothTabsNote
                            font.pixelSize: RukkaTheme.captionSize
                            color: RukkaTheme.grey
                        }
                        Label {
                            objectName: "netLabel"
                            text: detail.netLabel
                            font.bold: true
                            color: detail.netTone === "positive" ? RukkaTheme.positive : RukkaTheme.negative
                        }
                        Label {
                            objectName: "netAmount"
                            text: detail.netAmountText
                            font.pixelSize: RukkaTheme.bigFigureSize
                            font.bold: true
                            color: detail.netTone === "positive" ? RukkaTheme.positive : RukkaTheme.negative
                        }
                    }
                }
            }
            RowLayout {
                width: page.columnWidth
                x: (parent.width - width) / 2
                spacing: RukkaTheme.spaceM
                ActionButton {
                    id: diyaAction
                    objectName: "maineyDiyaButton"
                    Component.onCompleted: page.diyaButton = diyaAction
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Mainey Diya"
                    caption: detail.diyaCaption
                    iconName: "arrow_upward"
                    tint: RukkaTheme.negative
                    font.bold: true
                    onClicked: page.addEntry(detail.diyaType)
                }
                ActionButton {
                    objectName: "maineyLiyaButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Mainey Liya"
                    caption: detail.liyaCaption
                    iconName: "arrow_downward"
                    tint: RukkaTheme.positive
                    font.bold: true
                    onClicked: page.addEntry(detail.liyaType)
                }
            }
            Rectangle {
                width: page.columnWidth
                x: (parent.width - width) / 2
                height: 36
                color: "white"
                radius: 12
                // Square lower corners: the rows follow right under.
                Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 12; color: "white" }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: RukkaTheme.spaceL
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 40
                    Label { width: 88; text: "Diye"; horizontalAlignment: Text.AlignRight; font.pixelSize: RukkaTheme.captionSize; font.bold: true; color: RukkaTheme.grey }
                    Label { width: 88; text: "Liye"; horizontalAlignment: Text.AlignRight; font.pixelSize: RukkaTheme.captionSize; font.bold: true; color: RukkaTheme.grey }
                }
                Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: RukkaTheme.divider }
            }
            Item { width: 1; height: 1; visible: detail.isEmpty }
        }
        footer: Item {
            width: entries.width
            height: detail.isEmpty ? 120 : 32
            Rectangle {
                visible: !detail.isEmpty
                width: page.columnWidth
                x: (parent.width - width) / 2
                height: 12
                color: "white"
                radius: RukkaTheme.boxRadius
                Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 6; color: "white" }
            }
            Label {
                objectName: "noEntriesText"
                visible: detail.isEmpty
                anchors.centerIn: parent
                text: detail.emptyText
                color: RukkaTheme.grey
            }
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string title
            required property string subtitle
            required property string diyeText
            required property string liyeText
            required property bool opensReceipt
            objectName: "entryRow" + index
            width: page.columnWidth
            x: (entries.width - width) / 2
            focusPolicy: Qt.NoFocus
            highlighted: ListView.isCurrentItem && ListView.view.activeFocus
            onClicked: page.openEntry(index, opensReceipt)
            Accessible.role: Accessible.Button
            Accessible.name: title + ", " + (diyeText.length > 0 ? "Diye " + diyeText : "Liye " + liyeText)
            contentItem: RowLayout {
                spacing: 0
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        width: parent.width
                        text: row.title
                        font.pixelSize: RukkaTheme.bodySize
                        font.weight: Font.DemiBold
                        color: RukkaTheme.text
                        elide: Text.ElideRight
                    }
                    Label {
                        width: parent.width
                        text: row.subtitle
                        font.pixelSize: RukkaTheme.captionSize
                        color: RukkaTheme.grey
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
                Label {
                    Layout.preferredWidth: 88
                    horizontalAlignment: Text.AlignRight
                    text: row.diyeText
                    font.bold: true
                    color: RukkaTheme.negative
                }
                Item { Layout.preferredWidth: 40 }
                Label {
                    Layout.preferredWidth: 88
                    horizontalAlignment: Text.AlignRight
                    text: row.liyeText
                    font.bold: true
                    color: RukkaTheme.positive
                }
            }
            background: Rectangle {
                color: row.highlighted ? RukkaTheme.paleBlue : row.hovered ? RukkaTheme.rowHoverFill : "white"
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: RukkaTheme.spaceL; rightMargin: RukkaTheme.spaceL }
                    height: 1
                    color: RukkaTheme.divider
                }
            }
        }
    }

    Component { id: entrySheet; EntrySheet { } }
    Component { id: receiptPage; EntryReceiptPage { } }
}
