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
    property App container: null
    property int tab: 0
    readonly property LedgerController ledger: container ? container.ledger : null
    readonly property PartyListModel list: tab === 0 ? parties.customers : parties.suppliers
    // Wide windows show the chosen party's ledger beside the list instead of over it.
    readonly property bool split: width >= 1300
    readonly property real usedWidth: split ? Math.min(RukkaTheme.wideContentWidth, width - 32)
                                               : Math.min(RukkaTheme.maxContentWidth, width - 32)
    readonly property real listWidth: split ? Math.min(520, Math.max(400, usedWidth * 0.4)) : usedWidth
    property string selectedPartyId: ""
    // Until one is chosen the pane shows the first party listed, rather than an empty prompt.
    readonly property string shownPartyId: selectedPartyId.length > 0 ? selectedPartyId : page.list.firstPartyId
    readonly property bool searching: parties.searchText.trim().length > 0

    PartiesViewModel {
        id: parties
        ledger: page.ledger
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
    function openParty(id) {
        if (page.split)
            page.selectedPartyId = id
        else
            page.StackView.view.pushSmooth(detailPage, { container: page.container, partyId: id })
    }
    // Keyboard users land on the search box whenever this page comes (back) into view.
    function focusFirst() {
        if (page.visible && parties.hydrated && page.StackView.status === StackView.Active)
            search.forceActiveFocus(Qt.OtherFocusReason)
    }
    onVisibleChanged: if (visible) Qt.callLater(page.focusFirst)
    StackView.onActivated: Qt.callLater(page.focusFirst)
    Connections {
        target: parties
        function onHydratedChanged() { Qt.callLater(page.focusFirst) }
    }
    // Another business's books: the search typed for the last one means nothing here.
    Connections {
        target: karobars
        function onBusinessIdChanged() {
            parties.searchText = ""
            page.selectedPartyId = ""
        }
    }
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
            width: page.usedWidth
            x: (parent.width - width) / 2
            topPadding: 10
            AdSlot { width: parent.width; ads: App.ads; placement: "khata"; position: "above_heading"; bottomSpacing: 4 }
            RowLayout {
                width: parent.width
                spacing: RukkaTheme.spaceM
                Column {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "khataTitle"
                        text: "Khata"
                        font.pixelSize: RukkaTheme.figureSize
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
                                    font.pixelSize: RukkaTheme.tinySize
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
                                text: karobars.businessTitle
                                font.pixelSize: RukkaTheme.smallSize
                                color: RukkaTheme.grey
                                elide: Text.ElideRight
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: switchLine.hovered ? RukkaTheme.paleBlue : "transparent"
                            border.width: switchLine.visualFocus ? 2 : 0
                            border.color: RukkaTheme.focusRing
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
                    TabButton { objectName: "customersTab"; text: "Customers"; font.capitalization: Font.MixedCase; font.pixelSize: RukkaTheme.bodySize }
                    TabButton { objectName: "suppliersTab"; text: "Suppliers"; font.capitalization: Font.MixedCase; font.pixelSize: RukkaTheme.bodySize }
                }
                AdSlot { ads: App.ads; placement: "khata"; position: "beside_customers"; compact: true; leftSpacing: 8 }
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
            width: 88; height: 88; radius: width / 2
            color: RukkaTheme.errorTint
            Icon { anchors.centerIn: parent; name: "error_outline"; size: 44; color: RukkaTheme.error }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "The books could not be read"
            font.pixelSize: RukkaTheme.subtitleSize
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
        width: page.listWidth
        x: (parent.width - page.usedWidth) / 2
        height: parent.height
        spacing: RukkaTheme.spaceM

        AdSlot { Layout.fillWidth: true; ads: App.ads; placement: "khata"; position: "header" }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: RukkaTheme.spaceM
            spacing: RukkaTheme.spaceM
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
        AdSlot { Layout.fillWidth: true; ads: App.ads; placement: "khata"; position: "middle" }
        RowLayout {
            Layout.fillWidth: true
            spacing: RukkaTheme.spaceM
            TextField {
                id: search
                objectName: "partySearchField"
                Layout.fillWidth: true
                placeholderText: parties.searchHint
                Accessible.name: parties.searchHint
                Accessible.role: Accessible.EditableText
                leftPadding: 44
                text: parties.searchText
                onTextEdited: parties.searchText = text
                Keys.onEscapePressed: (event) => { if (text.length > 0) { parties.searchText = ""; event.accepted = true } else event.accepted = false }
                // Back here after a delete, Ctrl+Z undoes the delete rather than the typing.
                Keys.onPressed: (event) => {
                    const window = ApplicationWindow.window
                    if (event.matches(StandardKey.Undo) && window && window.undoNotice && window.undoNotice())
                        event.accepted = true
                }
                // Down goes on to the rows found, so a search ends in the list.
                Keys.onDownPressed: if (!page.list.isEmpty) partyList.forceActiveFocus(Qt.TabFocusReason)
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 22
                    color: RukkaTheme.grey
                }
            }
            // In the row, not floating: it never covers a balance, whatever the window's height.
            ActionButton {
                objectName: "addPartyButton"
                highlighted: true
                text: "Add"
                iconName: "person_add"
                Accessible.name: "Add " + (page.tab === 0 ? "customer" : "supplier")
                onClicked: page.addParty(parties.addTypeForTab(page.tab))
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
                footer: Item { width: 1; height: 24 }
                ScrollBar.vertical: ScrollBar { }
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: false
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                Keys.onEnterPressed: if (currentItem) currentItem.clicked()
                Keys.onSpacePressed: if (currentItem) currentItem.clicked()
                Accessible.name: page.tab === 0 ? "Customers" : "Suppliers"
                Accessible.role: Accessible.List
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
                                 || page.split && page.shownPartyId === partyId
                    onClicked: page.openParty(partyId)
                    Accessible.role: Accessible.Button
                    Accessible.name: name + ", " + typeWord + ", " + balanceText
                    contentItem: RowLayout {
                        spacing: 14
                        PosImageAvatar {
                            name: row.name
                            imagePath: row.imagePath
                            radiusSize: 22
                            icon: "person"
                            Accessible.ignored: true
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.name
                                font.pixelSize: RukkaTheme.bodySize
                                font.weight: Font.DemiBold
                                color: RukkaTheme.text
                                elide: Text.ElideRight
                            }
                            Label {
                                text: row.typeWord
                                font.pixelSize: RukkaTheme.captionSize
                                color: RukkaTheme.grey
                            }
                        }
                        Label {
                            objectName: "partyBalance"
                            text: row.balanceText
                            horizontalAlignment: Text.AlignRight
                            font.pixelSize: RukkaTheme.bodySize
                            font.bold: true
                            color: row.balanceTone === "positive" ? RukkaTheme.positive
                                 : row.balanceTone === "negative" ? RukkaTheme.negative : RukkaTheme.grey
                        }
                        Icon { name: "chevron_right"; size: 20; color: RukkaTheme.grey }
                    }
                    background: Rectangle {
                        color: row.highlighted ? RukkaTheme.paleBlue : row.hovered ? RukkaTheme.rowHoverFill : "white"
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
                // A search that finds no one says so; the list itself may be full.
                heading: page.searching ? "Koi match nahi mila" : page.list.emptyHeading
                line: page.searching ? "\"" + parties.searchText.trim() + "\" se koi naam, phone ya city nahi mila."
                                     : page.list.emptyLine
                buttonLabel: page.list.emptyButtonLabel
                buttonName: "emptyAddButton"
                onActivated: page.addParty(page.list.addType)
            }
        }
        AdSlot { Layout.fillWidth: true; ads: App.ads; placement: "khata"; position: "bottom" }
        Item { Layout.preferredHeight: 4 }
    }

    // The chosen party's ledger, beside the list on wide windows.
    Rectangle {
        objectName: "partyDetailPane"
        visible: page.split && parties.hydrated
        x: body.x + page.listWidth + 16
        width: page.usedWidth - page.listWidth - 16
        y: 12
        height: parent.height - 24
        radius: RukkaTheme.cardRadius
        color: RukkaTheme.pageBackground
        border.width: 1
        border.color: RukkaTheme.divider
        clip: true
        Loader {
            anchors.fill: parent
            anchors.margins: 1
            active: page.split && page.shownPartyId.length > 0
            sourceComponent: Component {
                PartyDetailPage {
                    container: page.container
                    partyId: page.shownPartyId
                    embedded: true
                    stack: page.StackView.view
                    onGone: page.selectedPartyId = ""
                }
            }
        }
        Column {
            visible: page.shownPartyId.length === 0
            anchors.centerIn: parent
            spacing: 10
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "menu_book"; size: 44; color: RukkaTheme.grey }
            Label {
                objectName: "noPartyChosen"
                text: "Khata dekhne ke liye list se naam chunein."
                color: RukkaTheme.grey
            }
        }
    }

    Component { id: partySheet; PartySheet { } }
    Component { id: switcherSheet; KarobarSwitcherSheet { } }
    KarobarSwitcherModel {
        id: karobars
        container: page.container
        onFailed: (message) => switcherToast.show(message)
    }
    // Notices go to the window's own, which shows above any open sheet; a notice of the page's own would
    // be drawn under a sheet the page opened.
    QtObject {
        id: switcherToast
        function show(message) {
            const window = page.ApplicationWindow.window
            if (window && window.showToast)
                window.showToast(message)
        }
    }
    Component { id: detailPage; PartyDetailPage { } }
    Component { id: cashBookPage; CashBookPage { } }
}
