import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaStyle
import RukkaBooks

// The counter: categories, item tiles with a search, the bill with its entries, and Finish. From the
// keyboard: type to search, Enter puts the first match on the bill, + and − change the selected line,
// Up and Down choose it, F3 and F4 go to the discount and the paid amount, F6 to the customer,
// Ctrl+Enter or F9 finishes, Escape clears the search. Tab goes search → bill → discount → paid →
// customer → Finish.
Page {
    id: page
    objectName: "posScreenPage"
    Accessible.name: "POS counter"
    property bool inHub: false
    readonly property PosScreenModel counter: PosViews.counter(inHub, page)
    readonly property bool wide: width >= 980
    // The bill beside the items from a small desktop window up; stacked only in a narrow one.
    readonly property bool sideBySide: width >= 700
    // False while another tab of the rokar hub is shown (this page then stays visible beside it).
    property bool current: true
    readonly property bool active: visible && current

    background: Rectangle { color: RukkaTheme.pageBackground }

    PosFlows { host: page; model: page.counter }
    Connections {
        target: page.counter
        function onAskToPrint(title, text) {
            printQuestion.title = title
            printQuestion.text = text
            printQuestion.open()
        }
        // Ready for the next customer: the search empty and focused.
        function onFinishDone() { page.refocus() }
    }
    Component.onCompleted: {
        if (!inHub)
            searchField.forceActiveFocus()
        Qt.callLater(page.showWorkArea)
    }
    onActiveChanged: if (active) { searchField.forceActiveFocus(); Qt.callLater(page.showWorkArea) }
    Connections {
        target: page.Window
        function onActiveFocusItemChanged() {
            if (page.active)
                page.keepInView(page.Window.activeFocusItem)
        }
    }

    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter", "F9"]; enabled: page.active; onActivated: page.counter.finish() }
    Shortcut { sequence: "F3"; enabled: page.active; onActivated: discountEntry.focusInput() }
    Shortcut { sequence: "F4"; enabled: page.active; onActivated: paidEntry.focusInput() }
    Shortcut { sequence: "F6"; enabled: page.active; onActivated: page.openCustomer() }
    Shortcut { sequences: ["+", "Ctrl+="]; enabled: page.active; onActivated: page.counter.incrementSelected() }
    Shortcut { sequences: ["-", "Ctrl+-"]; enabled: page.active; onActivated: page.counter.decrementSelected() }
    Shortcut { sequence: "Ctrl+F"; enabled: page.active; onActivated: searchField.forceActiveFocus() }

    // Opened on its own, the counter shows the sync status in its top bar rather than leaving the
    // window's corner chip to float over whatever the top of the page holds.
    readonly property bool ownsSyncStatus: !inHub

    // The top bar stays pinned once the ad above it has scrolled away, so "Clear" and the way back are
    // always in reach; a spacer of its height keeps its place in the scrolling column.
    ToolBar {
        id: topBar
        objectName: "posTopBar"
        z: 1
        width: parent.width
        y: Math.max(0, topBarPlace.y - bodyScroll.contentY)
        readonly property bool pinned: bodyScroll.contentY > topBarPlace.y
        // Opaque, with a rule under it once pinned, so the page scrolling beneath it never shows through.
        background: Rectangle {
            color: RukkaTheme.pageBackground
            Rectangle {
                visible: topBar.pinned
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: RukkaTheme.divider
            }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: RukkaTheme.spaceS
            anchors.rightMargin: RukkaTheme.spaceM
            spacing: RukkaTheme.spaceS
            RoundIconButton {
                objectName: "backButton"
                visible: !page.inHub && page.StackView.view !== null && page.StackView.index > 0
                iconName: "arrow_back"
                tip: "Back"
                onClicked: page.StackView.view.pop()
            }
            Label {
                text: "POS"
                font.pixelSize: RukkaTheme.titleSize
                font.bold: true
                color: RukkaTheme.text
                leftPadding: page.inHub ? 8 : 0
            }
            Item { Layout.fillWidth: true }
            AdSlot {
                ads: App.ads
                placement: "pos"
                position: "beside_customers"
                compact: true
                Layout.alignment: Qt.AlignVCenter
            }
            Button {
                objectName: "clearBillButton"
                flat: true
                text: "Clear"
                Accessible.name: "Clear the bill"
                onClicked: { page.counter.clear(); page.refocus() }
            }
            SyncStatus {
                objectName: "counterSyncStatus"
                visible: page.ownsSyncStatus
                container: App
                compact: page.width < 640
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: !page.counter.hydrated
        visible: running
    }

    // A small window, or one with many ads: the page scrolls rather than squeezing the tiles or the bill,
    // and keeps the bill and the control with the keyboard in view (below the pinned top bar).
    Flickable {
        id: bodyScroll
        visible: page.counter.hydrated
        anchors.fill: parent
        contentWidth: width
        contentHeight: bodyColumn.height
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }
        // Ads arriving after the page opened push the body down: bring it back.
        onContentHeightChanged: if (page.active) Qt.callLater(page.showWorkArea)
    Column {
        id: bodyColumn
        width: bodyScroll.width
        AdSlot {
            id: aboveAd
            width: parent.width
            ads: App.ads
            placement: "pos"
            position: "above_heading"
            leftSpacing: 16; topSpacing: 4; rightSpacing: 16
        }
        Item { id: topBarPlace; width: parent.width; height: topBar.height }
        AdSlot {
            id: headerAd
            width: parent.width
            ads: App.ads
            placement: "pos"
            position: "header"
            leftSpacing: 16; topSpacing: 8; rightSpacing: 16; bottomSpacing: 4
        }
        AdSlot {
            id: middleAd
            width: parent.width
            ads: App.ads
            placement: "pos"
            position: "middle"
            leftSpacing: 16; topSpacing: 8; rightSpacing: 16; bottomSpacing: 4
        }
    Item {
        id: bodyArea
        width: parent.width
        height: body.height + 2 * body.margins
    GridLayout {
        id: body
        readonly property real margins: page.wide ? 16 : 10
        x: margins
        y: margins
        width: parent.width - 2 * margins
        // Side by side the body fills what the ads leave; stacked it keeps room for both panels.
        height: {
            const room = bodyScroll.height - aboveAd.height - topBarPlace.height - headerAd.height
                         - middleAd.height - bottomAd.height - 2 * margins
            return page.sideBySide ? Math.max(room, 380) : Math.max(room, 640)
        }
        flow: page.sideBySide ? GridLayout.LeftToRight : GridLayout.TopToBottom
        rows: page.sideBySide ? 1 : 3
        columns: page.sideBySide ? 4 : 1
        rowSpacing: RukkaTheme.spaceS
        columnSpacing: 0
        // The items and the bill share what the categories leave, 6 to 5 side by side, 11 to 10 stacked.
        readonly property real shareWidth: Math.max(0, width - (page.wide ? 156 + 16 : 10)) / 11
        readonly property real shareHeight: Math.max(0, height - 1 - 2 * rowSpacing) / 21

        Panel {
            objectName: "itemsPanel"
            Layout.fillWidth: !page.sideBySide
            Layout.fillHeight: true
            Layout.preferredWidth: page.sideBySide ? body.shareWidth * 6 : -1
            Layout.preferredHeight: page.sideBySide ? -1 : body.shareHeight * 11
            Layout.minimumHeight: page.sideBySide ? 0 : 270
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: RukkaTheme.spaceM
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: RukkaTheme.spaceM
                    Label { text: "Items"; font.pixelSize: RukkaTheme.headingSize; font.bold: true; color: RukkaTheme.text }
                    TextField {
                        id: searchField
                        objectName: "itemSearchField"
                        Layout.fillWidth: true
                        placeholderText: "Search items (Enter adds the first)"
                        Accessible.name: "Search items"
                        Accessible.description: "Enter puts the first match on the bill"
                        text: page.counter.searchText
                        onTextEdited: page.counter.searchText = text
                        Keys.onReturnPressed: page.addFirst()
                        Keys.onEnterPressed: page.addFirst()
                        Keys.onEscapePressed: (event) => {
                            event.accepted = text.length > 0
                            page.counter.searchText = ""
                        }
                        Keys.onUpPressed: page.moveSelection(-1)
                        Keys.onDownPressed: page.moveSelection(1)
                        Keys.onTabPressed: page.focusStep(searchField, true)
                        Keys.onBacktabPressed: page.focusStep(searchField, false)
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Plus) { page.counter.incrementSelected(); event.accepted = true }
                            else if (event.key === Qt.Key_Minus) { page.counter.decrementSelected(); event.accepted = true }
                        }
                    }
                }
                // Without the categories column: the categories as one scrolling line of chips.
                ListView {
                    objectName: "categoryChips"
                    visible: !page.wide
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    orientation: ListView.Horizontal
                    spacing: RukkaTheme.spaceS
                    clip: true
                    model: page.counter.categories
                    delegate: Chip {
                        required property string categoryId
                        required property string name
                        required property bool selected
                        objectName: "categoryChip_" + name
                        text: name
                        chosen: selected
                        focusPolicy: Qt.NoFocus
                        onClicked: page.counter.selectCategory(categoryId)
                    }
                }
                GridView {
                    id: itemsGrid
                    objectName: "itemsGrid"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    Accessible.role: Accessible.List
                    Accessible.name: "Items"
                    readonly property int columnsWanted: Math.max(1, Math.ceil(width / (page.wide ? 140 : 110)))
                    cellWidth: Math.floor(width / columnsWanted)
                    cellHeight: page.wide ? 132 : 108
                    model: page.counter.items
                    ScrollBar.vertical: ScrollBar { }
                    delegate: ItemTile { }
                    Label {
                        objectName: "itemsEmptyText"
                        visible: page.counter.itemsEmpty
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 32, 360)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: RukkaTheme.grey
                        text: page.counter.searchText.trim().length > 0 ? "No item matches “" + page.counter.searchText.trim() + "”"
                                                                        : page.counter.itemsEmptyText
                    }
                }
            }
        }

        Item { visible: page.sideBySide && !page.wide; Layout.fillHeight: true; Layout.preferredWidth: 10 }

        // Wide: the categories as a column between the items and the bill.
        Panel {
            visible: page.wide
            objectName: "categoriesColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 156
            Layout.leftMargin: RukkaTheme.spaceS
            Layout.rightMargin: RukkaTheme.spaceS
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: RukkaTheme.spaceS
                spacing: 6
                Label { text: "Categories"; font.pixelSize: RukkaTheme.labelSize; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: RukkaTheme.spaceXs }
                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: RukkaTheme.spaceXs
                    Accessible.role: Accessible.List
                    Accessible.name: "Categories"
                    model: page.counter.categories
                    delegate: AbstractButton {
                        id: tile
                        required property string categoryId
                        required property string name
                        required property string imagePath
                        required property bool selected
                        objectName: "categoryTile_" + name
                        width: ListView.view.width
                        height: 56
                        // Clicking keeps the keyboard in the search; the search reaches every item.
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        checkable: false
                        Accessible.name: name + (selected ? ", selected" : "")
                        onClicked: page.counter.selectCategory(categoryId)
                        background: Rectangle {
                            radius: RukkaTheme.boxRadius
                            color: tile.selected ? RukkaTheme.primary : tile.hovered ? RukkaTheme.paleBlue : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: RukkaTheme.spaceS
                            PosImageAvatar {
                                Layout.leftMargin: 6
                                name: tile.name
                                imagePath: tile.imagePath
                                radiusSize: 16
                                icon: "category"
                            }
                            Label {
                                Layout.fillWidth: true
                                text: tile.name
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                font.weight: Font.Medium
                                color: tile.selected ? "white" : RukkaTheme.text
                            }
                        }
                    }
                }
            }
        }

        Rectangle { visible: !page.sideBySide; Layout.fillWidth: true; height: 1; color: RukkaTheme.divider }

        Panel {
            id: billPanel
            objectName: "billPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: page.sideBySide ? body.shareWidth * 5 : -1
            Layout.preferredHeight: page.sideBySide ? -1 : body.shareHeight * 10
            // The figures and Finish always fit; the lines scroll in what is left.
            Layout.minimumHeight: page.sideBySide ? 0 : 360
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: RukkaTheme.spaceM
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Bill"; font.pixelSize: RukkaTheme.headingSize; font.bold: true; color: RukkaTheme.text }
                    Label { objectName: "lineCountText"; text: page.counter.lineCountText; color: RukkaTheme.grey; Layout.fillWidth: true }
                }
                ListView {
                    id: billList
                    objectName: "billLines"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: page.counter.billLines
                    currentIndex: page.counter.selectedLine
                    // One stop for the keyboard: Up and Down choose a line, + and − change it, Enter edits
                    // its quantity, Delete removes it.
                    activeFocusOnTab: false
                    Accessible.role: Accessible.List
                    Accessible.name: "Bill lines"
                    Accessible.description: "Up and Down choose a line, plus and minus change it, Enter edits the quantity, Delete removes it"
                    ScrollBar.vertical: ScrollBar { }
                    delegate: BillLine { }
                    onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                    Keys.onTabPressed: page.focusStep(billList, true)
                    Keys.onBacktabPressed: page.focusStep(billList, false)
                    Keys.onUpPressed: page.moveSelection(-1)
                    Keys.onDownPressed: page.moveSelection(1)
                    Keys.onReturnPressed: page.editSelectedQuantity()
                    Keys.onEnterPressed: page.editSelectedQuantity()
                    Keys.onDeletePressed: page.removeSelected()
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Plus) { page.counter.incrementSelected(); event.accepted = true }
                        else if (event.key === Qt.Key_Minus) { page.counter.decrementSelected(); event.accepted = true }
                    }
                    FocusRing { visible: billList.activeFocus; radius: RukkaTheme.boxRadius }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: RukkaTheme.divider }
                FigureRow { label: "Bill amount"; value: page.counter.billText; valueName: "billAmountText" }
                RowLayout {
                    id: entries
                    objectName: "billEntries"
                    Layout.fillWidth: true
                    spacing: RukkaTheme.spaceS
                    EntryField {
                        id: discountEntry
                        objectName: "discountField"
                        iconName: "percent"
                        label: "Discount"
                        keyHint: "F3"
                        suffix: " %"
                        text: page.counter.discountText
                        onEdited: (value) => page.counter.discountText = value
                    }
                    EntryField {
                        id: paidEntry
                        objectName: "paidField"
                        iconName: "account_balance_wallet"
                        label: "Paid"
                        keyHint: "F4"
                        enterTarget: finishButton
                        prefix: "Rs "
                        text: page.counter.paidText
                        onEdited: (value) => page.counter.paidText = value
                    }
                    RoundIconButton {
                        id: customerButton
                        objectName: "customerButton"
                        iconName: "person"
                        iconColor: page.counter.customerEntered ? "white" : RukkaTheme.linkBlue
                        fill: page.counter.customerEntered ? RukkaTheme.primary : RukkaTheme.paleBlue
                        tip: page.counter.customerTooltip + " (F6)"
                        Accessible.name: page.counter.customerEntered ? "Customer: " + page.counter.customerTooltip : "Customer details"
                        onClicked: page.openCustomer()
                        Keys.onTabPressed: page.focusStep(customerButton, true)
                        Keys.onBacktabPressed: page.focusStep(customerButton, false)
                        Keys.onReturnPressed: page.openCustomer()
                        Keys.onEnterPressed: page.openCustomer()
                    }
                }
                // Its room is kept while it is hidden, so the entries above never move under the pointer.
                FigureRow {
                    opacity: page.counter.discountRowVisible ? 1 : 0
                    label: page.counter.discountLabel
                    value: page.counter.discountAmountText
                    valueName: page.counter.discountRowVisible ? "discountAmountText" : ""
                }
                FigureRow { label: "Return"; value: page.counter.returnText; valueName: "returnText" }
                Button {
                    id: finishButton
                    objectName: "finishButton"
                    Layout.fillWidth: true
                    highlighted: true
                    text: page.counter.finishText
                    Accessible.name: page.counter.finishText + " (F9)"
                    onClicked: page.counter.finish()
                    Keys.onTabPressed: page.focusStep(finishButton, true)
                    Keys.onBacktabPressed: page.focusStep(finishButton, false)
                    Keys.onReturnPressed: page.counter.finish()
                    Keys.onEnterPressed: page.counter.finish()
                    ToolTip.visible: hovered
                    ToolTip.text: "Finish the sale (Ctrl+Enter or F9)"
                    ToolTip.delay: 600
                }
                // The keys, or why Finish cannot go on.
                Label {
                    objectName: page.counter.nothingToPay ? "nothingToPayText" : "counterKeysHint"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.pixelSize: RukkaTheme.captionSize
                    color: page.counter.nothingToPay ? RukkaTheme.error : RukkaTheme.grey
                    text: page.counter.nothingToPay ? "Bill amount must be greater than zero: lower the discount"
                                                    : "F3 Discount · F4 Paid · F6 Customer · F9 Finish"
                }
            }
        }
    }
    }
        AdSlot {
            id: bottomAd
            width: parent.width
            ads: App.ads
            placement: "pos"
            position: "bottom"
            leftSpacing: 16; topSpacing: 8; rightSpacing: 16; bottomSpacing: 4
        }
    }
    }

    // Scrolls as little as needed for the item to show whole under the pinned top bar.
    function keepInView(target) {
        let inBody = target
        while (inBody && inBody !== bodyArea)
            inBody = inBody.parent
        if (!inBody || !bodyScroll.interactive)
            return
        const top = target.mapToItem(bodyColumn, 0, 0).y
        const bottom = top + target.height
        const visibleBottom = bodyScroll.contentY + bodyScroll.height
        let next = bodyScroll.contentY
        if (bottom > visibleBottom)
            next = bottom - bodyScroll.height
        if (top < next + topBar.height)
            next = top - topBar.height
        next = Math.max(0, Math.min(next, bodyScroll.contentHeight - bodyScroll.height))
        if (next !== bodyScroll.contentY)
            bodyScroll.contentY = next
    }
    function showWorkArea() {
        if (page.active)
            page.keepInView(bodyArea)
    }
    function addFirst() {
        page.counter.addFirstMatch()
    }
    function moveSelection(step) {
        const count = billList.count
        if (count === 0)
            return
        const next = Math.max(0, Math.min(count - 1, page.counter.selectedLine + step))
        page.counter.selectedLine = next
    }
    function openQuantity(itemId, qtyText, unit) {
        const back = billList.activeFocus ? billList : searchField
        const sheet = quantitySheet.createObject(page, { itemId: itemId, qtyText: qtyText, unit: unit })
        sheet.finished.connect(function () { sheet.destroy(); if (page.visible) back.forceActiveFocus() })
        sheet.open()
    }
    function openCustomer() {
        customerDialog.nameText = page.counter.customerName
        customerDialog.phoneText = page.counter.customerPhone
        customerDialog.open()
    }
    function refocus() {
        if (page.active)
            searchField.forceActiveFocus()
    }
    // The counter's own Tab order, whatever the order of the items on the page.
    function focusStep(from, forward) {
        const stops = [searchField, billList, discountEntry.input, paidEntry.input, customerButton, finishButton]
            .filter(function (stop) { return stop !== billList || billList.count > 0 })
        const at = stops.indexOf(from)
        const next = stops[(Math.max(0, at) + (forward ? 1 : stops.length - 1)) % stops.length]
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    function editSelectedQuantity() {
        const line = billList.currentItem
        if (line)
            page.openQuantity(line.itemId, line.qtyText, line.unit)
    }
    function removeSelected() {
        const line = billList.currentItem
        if (line)
            page.counter.removeLine(line.itemId)
    }

    component Panel: Rectangle {
        color: "white"
        radius: RukkaTheme.cardRadius
        border.width: 1
        border.color: RukkaTheme.divider
    }

    component FigureRow: RowLayout {
        property string label: ""
        property string value: ""
        property string valueName: ""
        Layout.fillWidth: true
        Label { text: label; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.labelSize; Layout.fillWidth: true }
        Label { objectName: valueName; text: value; color: RukkaTheme.text; font.pixelSize: RukkaTheme.bodySize; font.bold: true }
    }

    component ItemTile: AbstractButton {
        id: tile
        required property int index
        required property string itemId
        required property string name
        required property string imagePath
        required property string priceText
        objectName: "itemTile_" + name
        width: GridView.view.cellWidth
        height: GridView.view.cellHeight
        // Clicking keeps the keyboard in the search; from the keyboard the search reaches every item.
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        Accessible.name: name + ", " + priceText
        onClicked: page.counter.tapItem(itemId)
        Keys.onReturnPressed: page.counter.tapItem(itemId)
        Keys.onSpacePressed: page.counter.tapItem(itemId)
        background: Rectangle {
            anchors.fill: parent
            anchors.margins: RukkaTheme.spaceXs
            radius: RukkaTheme.boxRadius
            color: tile.down ? RukkaTheme.tileDownFill : tile.hovered ? RukkaTheme.paleBlue : RukkaTheme.rowHoverFill
            border.width: 1
            border.color: RukkaTheme.chipBorder
        }
        contentItem: Column {
            topPadding: RukkaTheme.spaceM
            spacing: 6
            PosImageAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                name: tile.name
                imagePath: tile.imagePath
                radiusSize: page.wide ? 24 : 20
            }
            Label {
                width: tile.width - 16
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: tile.name
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: RukkaTheme.text
            }
            Label {
                width: tile.width - 16
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: tile.priceText
                elide: Text.ElideRight
                font.pixelSize: RukkaTheme.captionSize
                color: RukkaTheme.grey
            }
        }
    }

    component BillLine: Rectangle {
        id: line
        required property int index
        required property string itemId
        required property string title
        required property string rateText
        required property string qtyText
        required property string unit
        required property string totalText
        required property real qty
        objectName: "billLine_" + index
        width: ListView.view.width
        height: 48
        radius: 10
        color: ListView.isCurrentItem ? RukkaTheme.paleBlue : "transparent"
        Accessible.role: Accessible.ListItem
        Accessible.name: line.title + ", " + line.rateText + ", " + line.totalText
        MouseArea {
            anchors.fill: parent
            onClicked: page.counter.selectedLine = line.index
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 2
            spacing: 6
            Label {
                text: line.title
                elide: Text.ElideRight
                color: RukkaTheme.text
                font.weight: Font.Medium
                Layout.fillWidth: true
                Layout.minimumWidth: 60
            }
            Rectangle {
                visible: billPanel.width >= 440
                radius: RukkaTheme.smallRadius
                color: RukkaTheme.paleBlue
                border.width: 1
                border.color: RukkaTheme.chipBorder
                implicitWidth: rate.implicitWidth + 14
                implicitHeight: 26
                Label { id: rate; anchors.centerIn: parent; text: line.rateText; font.pixelSize: RukkaTheme.captionSize; color: RukkaTheme.linkBlue }
            }
            RoundIconButton { objectName: "minus_" + line.index; size: 30; iconName: "remove"; tip: "One less (−)"; fill: RukkaTheme.mutedFill; focusPolicy: Qt.NoFocus
                onClicked: { page.counter.selectedLine = line.index; page.counter.decrement(line.itemId) } }
            AbstractButton {
                id: qtyButton
                objectName: "qty_" + line.index
                implicitWidth: Math.max(44, qtyLabel.implicitWidth + 16)
                implicitHeight: 30
                focusPolicy: Qt.NoFocus
                Accessible.name: "Quantity " + line.qtyText + ", edit"
                onClicked: page.openQuantity(line.itemId, line.qtyText, line.unit)
                background: Rectangle {
                    radius: RukkaTheme.smallRadius
                    color: "white"
                    border.width: 1
                    border.color: qtyButton.hovered ? RukkaTheme.primary : RukkaTheme.fieldBorder
                }
                contentItem: Label { id: qtyLabel; text: line.qtyText; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.bold: true; color: RukkaTheme.text }
            }
            RoundIconButton { objectName: "plus_" + line.index; size: 30; iconName: "add"; tip: "One more (+)"; fill: RukkaTheme.mutedFill; focusPolicy: Qt.NoFocus
                onClicked: { page.counter.selectedLine = line.index; page.counter.increment(line.itemId) } }
            Label {
                text: line.totalText
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 84
                font.bold: true
                color: RukkaTheme.text
            }
            RoundIconButton { objectName: "remove_" + line.index; size: 30; iconName: "close"; iconColor: RukkaTheme.error; tip: "Remove line"; focusPolicy: Qt.NoFocus
                onClicked: page.counter.removeLine(line.itemId) }
        }
    }

    // An amount entry in the bill: icon, label, its key and a field that grows with what is typed.
    component EntryField: Rectangle {
        id: entry
        property string iconName: ""
        property string label: ""
        property string keyHint: ""
        // Where Enter goes from the field; the next stop of the Tab order when unset.
        property Item enterTarget: null
        property string prefix: ""
        property string suffix: ""
        property string text: ""
        readonly property alias input: field
        signal edited(string value)
        function focusInput() { field.forceActiveFocus(); field.selectAll() }
        Layout.fillWidth: true
        implicitHeight: 44
        radius: RukkaTheme.boxRadius
        color: "white"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
        TextMetrics { id: metrics; font: field.font; text: field.text.length > 0 ? field.text : "0" }
        // A click on the label or anywhere on the box goes to the field.
        MouseArea {
            anchors.fill: parent
            onClicked: field.activeFocus ? field.selectAll() : field.forceActiveFocus()
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 4
            // In a narrow bill the label keeps the room and the icon goes.
            Icon { visible: entry.width >= 150; name: entry.iconName; size: 18; color: RukkaTheme.linkBlue }
            Label { text: entry.label; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { visible: entry.prefix.length > 0; text: entry.prefix; color: RukkaTheme.text }
            TextInput {
                id: field
                objectName: entry.objectName + "Input"
                Layout.preferredWidth: page.counter.amountFieldWidth(metrics.width, entry.width)
                text: entry.text
                font.pixelSize: RukkaTheme.bodySize
                font.bold: true
                color: RukkaTheme.text
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                activeFocusOnTab: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: AmountInputValidator { }
                Accessible.role: Accessible.EditableText
                Accessible.name: entry.label + (entry.suffix.length > 0 ? " percent" : " amount in rupees") + " (" + entry.keyHint + ")"
                onTextEdited: {
                    entry.edited(text)
                    // The page may keep less than was typed (a discount above 100 is 100): show what counts.
                    if (text !== entry.text)
                        text = Qt.binding(function () { return entry.text })
                }
                onActiveFocusChanged: if (activeFocus) selectAll()
                // Enter moves on: the discount to the paid amount, the paid amount to Finish.
                Keys.onReturnPressed: entry.enterTarget ? entry.enterTarget.forceActiveFocus() : page.focusStep(field, true)
                Keys.onEnterPressed: entry.enterTarget ? entry.enterTarget.forceActiveFocus() : page.focusStep(field, true)
                Keys.onTabPressed: page.focusStep(field, true)
                Keys.onBacktabPressed: page.focusStep(field, false)
                Text {
                    anchors.right: parent.right
                    visible: field.text.length === 0
                    text: "0"
                    font: field.font
                    color: RukkaTheme.grey
                    Accessible.ignored: true
                }
            }
            Label { visible: entry.suffix.length > 0; text: entry.suffix; color: RukkaTheme.text }
        }
        ToolTip.visible: mouseHover.hovered && entry.keyHint.length > 0
        ToolTip.text: entry.label + " (" + entry.keyHint + ")"
        ToolTip.delay: 600
        HoverHandler { id: mouseHover }
    }

    Component {
        id: quantitySheet
        AppSheet {
            id: sheet
            objectName: "quantitySheet"
            property string itemId
            property string qtyText
            property string unit
            initialFocus: qtyField
            enterAction: function () { sheet.save() }
            function save() {
                if (page.counter.saveQuantity(itemId, qtyField.text.trim()))
                    sheet.done(true)
            }
            ColumnLayout {
                width: parent.width
                spacing: 10
                Label { text: "Edit quantity"; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: RukkaTheme.spaceXl }
                Label { text: page.counter.quantityHint(sheet.unit); color: RukkaTheme.grey; Layout.leftMargin: RukkaTheme.spaceXl }
                TextField {
                    id: qtyField
                    objectName: "quantityField"
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                    placeholderText: "Quantity"
                    text: sheet.qtyText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    validator: QuantityInputValidator { }
                    onActiveFocusChanged: if (activeFocus) selectAll()
                    Component.onCompleted: selectAll()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                    Item { Layout.fillWidth: true }
                    Button { objectName: "quantityCancel"; text: "Cancel"; flat: true; onClicked: sheet.done(false) }
                    Button { objectName: "quantitySave"; text: "Save"; highlighted: true; onClicked: sheet.save() }
                }
            }
        }
    }

    // A text field with its icon at the start.
    component IconTextField: TextField {
        id: iconField
        property string iconName: ""
        Layout.fillWidth: true
        leftPadding: 44
        Icon {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: iconField.iconName
            size: 20
            color: iconField.activeFocus ? RukkaTheme.primary : RukkaTheme.grey
        }
    }

    Dialog {
        id: customerDialog
        objectName: "customerDialog"
        property string nameText
        property string phoneText
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, page.width - 32)
        modal: true
        title: "Customer details"
        onOpened: { nameField.text = nameText; phoneField.text = phoneText; nameField.forceActiveFocus() }
        onAccepted: page.counter.setCustomer(nameField.text.trim(), phoneField.text.trim())
        onClosed: page.refocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 6
            FieldLabel { text: "Customer Name (optional)"; field: nameField }
            IconTextField { id: nameField; objectName: "customerNameField"; iconName: "person"; maximumLength: RukkaTheme.nameLength
                placeholderText: "Customer Name (optional)"; Accessible.name: "Customer name, optional"
                Keys.onReturnPressed: customerDialog.accept(); Keys.onEnterPressed: customerDialog.accept() }
            Item { Layout.preferredHeight: 4 }
            FieldLabel { text: "Customer Code / Number (optional)"; field: phoneField }
            IconTextField { id: phoneField; objectName: "customerPhoneField"; iconName: "tag"; maximumLength: RukkaTheme.phoneLength
                placeholderText: "Customer Code / Number (optional)"; Accessible.name: "Customer code or number, optional"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Keys.onReturnPressed: customerDialog.accept(); Keys.onEnterPressed: customerDialog.accept() }
        }
        footer: DialogButtonBox {
            Button { objectName: "customerCancel"; text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "customerSave"; text: "Save"; highlighted: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }

    Dialog {
        id: printQuestion
        objectName: "printQuestion"
        property string text
        property bool answered: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, page.width - 32)
        modal: true
        onOpened: { answered = false; printButton.forceActiveFocus() }
        onAccepted: { answered = true; page.counter.answerPrint(true) }
        onClosed: { if (!answered) page.counter.answerPrint(false); page.refocus() }
        Label { width: parent.width; text: printQuestion.text; wrapMode: Text.Wrap; color: RukkaTheme.text; font.pixelSize: RukkaTheme.bodySize }
        footer: DialogButtonBox {
            Button { objectName: "printSkip"; text: "Skip"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { id: printButton; objectName: "printYes"; text: "Print"; highlighted: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Keys.onReturnPressed: printQuestion.accept(); Keys.onEnterPressed: printQuestion.accept() }
        }
    }
}
