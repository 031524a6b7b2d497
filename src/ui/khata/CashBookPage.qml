import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The cash book: cash in hand, today's net, every cash entry newest first, and Cash In / Cash Out.
// Inside a hub (`inHub`) it has no header of its own.
Page {
    id: page
    objectName: "cashBookPage"
    property App container: null
    property bool inHub: false
    readonly property LedgerController ledger: container ? container.ledger : null
    readonly property bool wide: width >= 1100

    CashBookModel {
        id: book
        ledger: page.ledger
    }

    // Opened over the Account tab there is no stack to go back in: whoever opened it closes it.
    signal closeRequested()
    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0)
            view.pop(view.get(page.StackView.index - 1))
        else if (!view)
            page.closeRequested()
    }
    // Opened as a page of its own, the keyboard starts on "Cash In".
    StackView.onActivated: if (!page.inHub) cashInButton.forceActiveFocus(Qt.OtherFocusReason)

    function openCashSheet(cashIn) {
        const sheet = cashSheet.createObject(page, { ledger: page.ledger, cashIn: cashIn })
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
    }

    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }
    Connections {
        target: ExportActions
        // Inside the hub, the hub tells the user.
        enabled: page.visible && !page.inHub
        function onFinished(message) { page.toast(message) }
    }
    ExportRangeDialog {
        id: exportRange
        kind: "cash-book"
        onExported: (from, to, file) => ExportActions.cashBook(from, to, file)
    }

    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: !page.inHub && page.StackView.status === StackView.Active
        onActivated: page.close()
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: page.inHub ? null : cashHeader
    AppHeader {
        id: cashHeader
        visible: !page.inHub
        title: book.pageTitle
        leading: HeaderButton {
            objectName: "backButton"
            iconName: "arrow_back"
            tip: "Back"
            onClicked: page.close()
        }
    }

    ColumnLayout {
        id: body
        // Sized from the page by id, and only while it is there: a popup that closes the page tears the layout
        // down after the page, and `parent` cannot even be looked up then.
        // Wide windows get a wide table: the note and the party's payments read without opening anything.
        width: page ? Math.min(page.wide ? RukkaTheme.wideContentWidth : RukkaTheme.maxContentWidth,
                               page.contentItem.width - 32) : 0
        x: page ? (page.contentItem.width - width) / 2 : 0
        height: page ? page.contentItem.height : 0
        spacing: RukkaTheme.spaceM

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: RukkaTheme.spaceM
            spacing: RukkaTheme.spaceM
            BalanceCard {
                objectName: "cashInHandCard"
                amountName: "cashInHandAmount"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                highlighted: true
                caption: book.cashInHandCaption
                amountText: book.cashInHandText
                iconName: "account_balance_wallet"
            }
            BalanceCard {
                objectName: "todayCard"
                amountName: "todayAmount"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                caption: book.todayCaption
                amountText: book.todayText
                tone: RukkaTheme.text
                iconName: "today"
            }
        }

        Button {
            objectName: "exportCashBookButton"
            Layout.alignment: Qt.AlignRight
            text: "Export CSV"
            flat: true
            enabled: !ExportActions.busy
            onClicked: exportRange.open()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: RukkaTheme.cardRadius
            color: "white"
            border.width: 1
            border.color: RukkaTheme.divider
            clip: true

            ListView {
                id: cashList
                objectName: "cashList"
                anchors.fill: parent
                anchors.margins: 1
                visible: !book.isEmpty
                model: book
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }
                activeFocusOnTab: true
                keyNavigationEnabled: true
                // Room under the last row, clear of the buttons floating over the list in the hub.
                footer: Item { width: 1; height: 96 }
                Accessible.name: "Cash entries"
                Accessible.role: Accessible.List
                delegate: Item {
                    id: row
                    required property int index
                    required property string category
                    required property string dateText
                    required property string amountText
                    required property bool isIn
                    required property string note
                    objectName: "cashRow" + index
                    Accessible.role: Accessible.ListItem
                    Accessible.name: category + ", " + dateText + ", " + amountText
                    width: ListView.view.width
                    height: 64
                    readonly property color tone: isIn ? RukkaTheme.linkBlue : RukkaTheme.amber
                    Rectangle {
                        anchors.fill: parent
                        color: row.ListView.isCurrentItem && cashList.activeFocus ? RukkaTheme.paleBlue : "white"
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: RukkaTheme.spaceL
                        anchors.rightMargin: RukkaTheme.spaceL
                        spacing: 14
                        Rectangle {
                            width: 36; height: 36; radius: width / 2
                            color: row.isIn ? RukkaTheme.paleBlue : RukkaTheme.warningBackground
                            Icon {
                                anchors.centerIn: parent
                                name: row.isIn ? "south" : "north"
                                size: 20
                                color: row.tone
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.category
                                font.pixelSize: RukkaTheme.bodySize
                                font.weight: Font.DemiBold
                                color: RukkaTheme.text
                                elide: Text.ElideRight
                            }
                            Label {
                                text: row.dateText
                                font.pixelSize: RukkaTheme.captionSize
                                color: RukkaTheme.grey
                            }
                        }
                        Label {
                            objectName: "cashNote"
                            visible: page.wide
                            Layout.fillWidth: true
                            Layout.preferredWidth: 2
                            text: row.note
                            font.pixelSize: RukkaTheme.labelSize
                            color: RukkaTheme.grey
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "cashAmount"
                            text: row.amountText
                            font.pixelSize: RukkaTheme.bodySize
                            font.bold: true
                            color: row.tone
                        }
                    }
                    Rectangle {
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 66 }
                        height: 1
                        color: RukkaTheme.divider
                    }
                }
            }

            EmptyState {
                objectName: "cashEmpty"
                visible: book.isEmpty
                anchors.centerIn: parent
                icon: "account_balance_wallet"
                heading: book.emptyHeading
                line: book.emptyLine
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: RukkaTheme.spaceM
            spacing: RukkaTheme.spaceM
            ActionButton {
                objectName: "cashOutButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Cash Out"
                iconName: "north"
                tint: RukkaTheme.amber
                onClicked: page.openCashSheet(false)
            }
            ActionButton {
                id: cashInButton
                objectName: "cashInButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                highlighted: true
                text: "Cash In"
                iconName: "south"
                onClicked: page.openCashSheet(true)
            }
        }
    }

    Component { id: cashSheet; CashSheet { } }
}
