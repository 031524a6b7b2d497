import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The Khata tab: the two totals, search, the Customers and Suppliers tabs with their balances, and the
// add button of the tab shown. Nothing but a progress indicator until the books are loaded, and a
// plain statement when they could not be read.
Page {
    id: page
    objectName: "partiesScreen"
    property var container: null
    property int tab: 0
    readonly property var ledger: container ? container.ledger : null
    readonly property var list: tab === 0 ? parties.customers : parties.suppliers

    PartiesViewModel {
        id: parties
        ledger: page.ledger
    }
    BusinessSwitchModel {
        id: business
        container: page.container
    }

    function openSheet(component, properties) {
        const sheet = component.createObject(page, properties || {})
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
        return sheet
    }
    // The same switcher as on the Account tab: list, add, delete and switch.
    function openSwitcher() {
        const sheet = switcherSheet.createObject(page, { model: karobars })
        sheet.notice.connect(function (message) { switcherToast.show(message) })
        sheet.finished.connect(function () {
            sheet.destroy()
            switchLine.forceActiveFocus()
        })
        sheet.open()
    }
    function addParty(type) { openSheet(partySheet, { ledger: page.ledger, initialType: type }) }
    function openParty(id) { page.StackView.view.pushSmooth(detailPage, { container: page.container, partyId: id }) }
    function openCashBook() { page.StackView.view.pushSmooth(cashBookPage, { container: page.container }) }

    // Ctrl+F searches, Ctrl+N adds on the tab shown; only while this page is the one shown.
    Shortcut {
        sequence: StandardKey.Find
        enabled: page.visible && parties.hydrated && page.StackView.status === StackView.Active
        onActivated: search.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    Shortcut {
        sequence: StandardKey.New
        enabled: page.visible && parties.hydrated && page.StackView.status === StackView.Active
        onActivated: page.addParty(parties.addTypeForTab(page.tab))
    }

    background: Rectangle { color: RukkaTheme.pageBackground }

    header: Item {
        implicitHeight: parties.hydrated ? headerColumn.implicitHeight : 56
        Column {
            id: headerColumn
            visible: parties.hydrated
            width: Math.min(RukkaTheme.maxContentWidth, parent.width - 32)
            x: (parent.width - width) / 2
            topPadding: 10
            AdSlot { width: parent.width; ads: app ? app.ads : null; placement: "khata"; position: "above_heading"; bottomSpacing: 4 }
            RowLayout {
                width: parent.width
                spacing: 12
                Column {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "khataTitle"
                        text: "Khata"
                        font.pixelSize: 24
                        font.bold: true
                        color: RukkaTheme.text
                    }
                    AbstractButton {
                        id: switchLine
                        objectName: "changeBusinessButton"
                        focusPolicy: Qt.StrongFocus
                        width: Math.min(implicitWidth, parent.width)
                        implicitWidth: switchRow.implicitWidth + 4
                        implicitHeight: switchRow.implicitHeight + 4
                        Accessible.name: "Change business"
                        onClicked: page.openSwitcher()
                        Keys.onReturnPressed: clicked()
                        contentItem: Column {
                            id: switchRow
                            spacing: 0
                            Row {
                                spacing: 2
                                Label {
                                    text: "CHANGE BUSINESS"
                                    font.pixelSize: 11
                                    font.weight: Font.Bold
                                    font.letterSpacing: 0.6
                                    color: RukkaTheme.linkBlue
                                    elide: Text.ElideRight
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon { name: "expand_more"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                            }
                            Label {
                                objectName: "businessName"
                                text: business.businessTitle
                                font.pixelSize: 13
                                color: RukkaTheme.grey
                                elide: Text.ElideRight
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: switchLine.hovered ? RukkaTheme.paleBlue : "transparent"
                            border.width: switchLine.visualFocus ? 2 : 0
                            border.color: "#0B3FB3"
                        }
                    }
                }
                ActionButton {
                    objectName: "openCashBookButton"
                    text: "Cash book"
                    iconName: "account_balance_wallet"
                    // Clear of the sync status over the window's top right corner.
                    Layout.rightMargin: page.width - headerColumn.width - headerColumn.x < 190 ? 150 : 0
                    onClicked: page.openCashBook()
                }
            }
            RowLayout {
                width: parent.width
                TabBar {
                    id: tabs
                    objectName: "partyTabs"
                    Layout.preferredWidth: Math.min(parent.width, 360)
                    currentIndex: page.tab
                    onCurrentIndexChanged: page.tab = currentIndex
                    background: Item { }
                    TabButton { objectName: "customersTab"; text: "Customers"; font.capitalization: Font.MixedCase; font.pixelSize: 15 }
                    TabButton { objectName: "suppliersTab"; text: "Suppliers"; font.capitalization: Font.MixedCase; font.pixelSize: 15 }
                }
                AdSlot { ads: app ? app.ads : null; placement: "khata"; position: "beside_customers"; compact: true; leftSpacing: 8 }
                Item { Layout.fillWidth: true }
            }
            Rectangle { width: parent.width; height: 1; color: RukkaTheme.divider }
        }
    }

    BusyIndicator {
        objectName: "partiesLoading"
        anchors.centerIn: parent
        running: visible
        visible: !parties.hydrated && !parties.loadFailed
    }

    // The stored books could not be read: never shown as an empty khata.
    Column {
        objectName: "booksUnreadable"
        visible: !parties.hydrated && parties.loadFailed
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 48)
        spacing: 10
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88; height: 88; radius: 44
            color: "#FEF2F2"
            Icon { anchors.centerIn: parent; name: "error_outline"; size: 44; color: RukkaTheme.error }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "The books could not be read"
            font.pixelSize: 17
            font.bold: true
            color: RukkaTheme.text
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Nothing has been changed or lost. Rukka Books keeps trying to read them; if this stays, "
                  + "restart the application or free some disk space.\n" + parties.loadError
            color: RukkaTheme.grey
        }
    }

    ColumnLayout {
        id: body
        visible: parties.hydrated
        width: Math.min(RukkaTheme.maxContentWidth, parent.width - 32)
        x: (parent.width - width) / 2
        height: parent.height
        spacing: 12

        AdSlot { Layout.fillWidth: true; ads: app ? app.ads : null; placement: "khata"; position: "header" }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 12
            BalanceCard {
                objectName: "receivableCard"
                amountName: "receivableAmount"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                caption: parties.receivableCaption
                amountText: parties.receivableText
                tone: RukkaTheme.positive
                iconName: "call_received"
            }
            BalanceCard {
                objectName: "payableCard"
                amountName: "payableAmount"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                caption: parties.payableCaption
                amountText: parties.payableText
                tone: RukkaTheme.negative
                iconName: "call_made"
            }
        }
        AdSlot { Layout.fillWidth: true; ads: app ? app.ads : null; placement: "khata"; position: "middle" }
        TextField {
            id: search
            objectName: "partySearchField"
            Layout.fillWidth: true
            placeholderText: parties.searchHint
            leftPadding: 44
            text: parties.searchText
            onTextEdited: parties.searchText = text
            Keys.onEscapePressed: (event) => { if (text.length > 0) { parties.searchText = ""; event.accepted = true } else event.accepted = false }
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 22
                color: RukkaTheme.grey
            }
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
                id: partyList
                objectName: page.tab === 0 ? "customerList" : "supplierList"
                anchors.fill: parent
                anchors.margins: 1
                model: page.list
                visible: !page.list.isEmpty
                boundsBehavior: Flickable.StopAtBounds
                // Room under the last row, so the add button never covers it.
                footer: Item { width: 1; height: 96 }
                ScrollBar.vertical: ScrollBar { }
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: false
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                Keys.onEnterPressed: if (currentItem) currentItem.clicked()
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string partyId
                    required property string name
                    required property string imagePath
                    required property string typeWord
                    required property string balanceText
                    required property string balanceTone
                    objectName: "partyRow_" + name
                    width: ListView.view.width
                    height: 68
                    focusPolicy: Qt.NoFocus
                    highlighted: ListView.isCurrentItem && ListView.view.activeFocus
                    onClicked: page.openParty(partyId)
                    contentItem: RowLayout {
                        spacing: 14
                        PosImageAvatar {
                            name: row.name
                            imagePath: row.imagePath
                            radiusSize: 22
                            icon: "person"
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.name
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: RukkaTheme.text
                                elide: Text.ElideRight
                            }
                            Label {
                                text: row.typeWord
                                font.pixelSize: 12
                                color: RukkaTheme.grey
                            }
                        }
                        Label {
                            objectName: "partyBalance"
                            text: row.balanceText
                            horizontalAlignment: Text.AlignRight
                            font.pixelSize: 15
                            font.bold: true
                            color: row.balanceTone === "positive" ? RukkaTheme.positive
                                 : row.balanceTone === "negative" ? RukkaTheme.negative : RukkaTheme.grey
                        }
                        Icon { name: "chevron_right"; size: 20; color: RukkaTheme.grey }
                    }
                    background: Rectangle {
                        color: row.highlighted ? RukkaTheme.paleBlue : row.hovered ? "#F8FAFD" : "white"
                        Rectangle {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 74 }
                            height: 1
                            color: RukkaTheme.divider
                        }
                    }
                }
            }

            EmptyState {
                objectName: "partiesEmpty"
                visible: page.list.isEmpty
                anchors.centerIn: parent
                icon: "people"
                heading: page.list.emptyHeading
                line: page.list.emptyLine
                buttonLabel: page.list.emptyButtonLabel
                buttonName: "emptyAddButton"
                onActivated: page.addParty(page.list.addType)
            }
        }
        AdSlot { Layout.fillWidth: true; ads: app ? app.ads : null; placement: "khata"; position: "bottom" }
        Item { Layout.preferredHeight: 4 }
    }

    ActionButton {
        objectName: "addPartyButton"
        visible: parties.hydrated
        highlighted: true
        text: "Add"
        iconName: "person_add"
        anchors.right: body.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 24
        Accessible.name: "Add " + (page.tab === 0 ? "customer" : "supplier")
        onClicked: page.addParty(parties.addTypeForTab(page.tab))
    }

    Component { id: partySheet; PartySheet { } }
    Component { id: switcherSheet; KarobarSwitcherSheet { } }
    KarobarSwitcherModel {
        id: karobars
        container: page.container
        onFailed: (message) => switcherToast.show(message)
    }
    Toast { id: switcherToast }
    Component { id: detailPage; PartyDetailPage { } }
    Component { id: cashBookPage; CashBookPage { } }
}
