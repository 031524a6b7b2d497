import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaStyle
import RukkaBooks

// The counter: categories, item tiles with a search, the bill with its entries, and Finish. From the
// keyboard: type to search, Enter puts the first match on the bill, + and − change the selected line,
// Up and Down choose it, Ctrl+Enter or F9 finishes, Escape clears the search.
Page {
    id: page
    objectName: "posScreenPage"
    property bool inHub: false
    readonly property PosScreenModel counter: PosViews.counter(inHub, page)
    readonly property bool wide: width >= 980
    readonly property bool active: visible

    background: Rectangle { color: RukkaTheme.pageBackground }

    PosFlows { host: page; model: page.counter }
    Connections {
        target: page.counter
        function onAskToPrint(title, text) {
            printQuestion.title = title
            printQuestion.text = text
            printQuestion.open()
        }
        function onCloseRequested() {
            if (!page.inHub && page.StackView.view)
                page.StackView.view.pop()
        }
    }
    Component.onCompleted: if (!inHub) searchField.forceActiveFocus()
    onActiveChanged: if (active && !inHub) searchField.forceActiveFocus()

    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter", "F9"]; enabled: page.active; onActivated: page.counter.finish() }
    Shortcut { sequences: ["+", "Ctrl+="]; enabled: page.active; onActivated: page.counter.incrementSelected() }
    Shortcut { sequences: ["-", "Ctrl+-"]; enabled: page.active; onActivated: page.counter.decrementSelected() }
    Shortcut { sequence: "Ctrl+F"; enabled: page.active; onActivated: searchField.forceActiveFocus() }

    header: ToolBar {
        objectName: "posTopBar"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 12
            spacing: 8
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
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: !page.counter.hydrated
        visible: running
    }

    // Compact and short (a small window): the counter scrolls rather than squeezing the tiles or the bill.
    Flickable {
        id: bodyScroll
        visible: page.counter.hydrated
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height + body.anchors.margins * 2
        interactive: contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }
    GridLayout {
        id: body
        x: anchors.margins
        y: anchors.margins
        width: bodyScroll.width - 2 * anchors.margins
        height: page.wide ? bodyScroll.height - 2 * anchors.margins : Math.max(bodyScroll.height - 2 * anchors.margins, 640)
        anchors.margins: page.wide ? 16 : 10
        flow: page.wide ? GridLayout.LeftToRight : GridLayout.TopToBottom
        rows: page.wide ? 1 : 4
        columns: page.wide ? 5 : 1
        rowSpacing: 8
        columnSpacing: 0
        // The items and the bill share what the categories leave, 6 to 5 side by side, 11 to 10 stacked.
        readonly property real shareWidth: Math.max(0, width - 156 - 16 - 2) / 11
        readonly property real shareHeight: Math.max(0, height - 44 - 1 - 3 * rowSpacing) / 21

        // Compact: the categories as one scrolling line of chips.
        ListView {
            objectName: "categoryChips"
            visible: !page.wide
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: page.counter.categories
            delegate: Chip {
                required property string categoryId
                required property string name
                required property bool selected
                text: name
                checked: selected
                onClicked: { page.counter.selectCategory(categoryId); checked = Qt.binding(function () { return selected }) }
            }
        }

        Panel {
            objectName: "itemsPanel"
            Layout.fillWidth: !page.wide
            Layout.fillHeight: true
            Layout.preferredWidth: page.wide ? body.shareWidth * 6 : -1
            Layout.preferredHeight: page.wide ? -1 : body.shareHeight * 11
            Layout.minimumHeight: page.wide ? 0 : 230
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Label { text: "Items"; font.pixelSize: 16; font.bold: true; color: RukkaTheme.text }
                    TextField {
                        id: searchField
                        objectName: "itemSearchField"
                        Layout.fillWidth: true
                        placeholderText: "Search items (Enter adds the first)"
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
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Plus) { page.counter.incrementSelected(); event.accepted = true }
                            else if (event.key === Qt.Key_Minus) { page.counter.decrementSelected(); event.accepted = true }
                        }
                    }
                }
                GridView {
                    id: itemsGrid
                    objectName: "itemsGrid"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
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

        Rectangle { visible: page.wide; Layout.fillHeight: true; width: 1; color: "transparent" }

        // Wide: the categories as a column between the items and the bill.
        Panel {
            visible: page.wide
            objectName: "categoriesColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 156
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6
                Label { text: "Categories"; font.pixelSize: 14; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: 4 }
                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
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
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        onClicked: page.counter.selectCategory(categoryId)
                        background: Rectangle {
                            radius: 12
                            color: tile.selected ? RukkaTheme.primary : tile.hovered ? RukkaTheme.paleBlue : "transparent"
                            FocusRing { visible: tile.visualFocus; radius: 14 }
                        }
                        contentItem: RowLayout {
                            spacing: 8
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

        Rectangle { visible: !page.wide; Layout.fillWidth: true; height: 1; color: RukkaTheme.divider }

        Panel {
            objectName: "billPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: page.wide ? body.shareWidth * 5 : -1
            Layout.preferredHeight: page.wide ? -1 : body.shareHeight * 10
            // The figures and Finish always fit; the lines scroll in what is left.
            Layout.minimumHeight: page.wide ? 0 : 340
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Bill"; font.pixelSize: 16; font.bold: true; color: RukkaTheme.text }
                    Label { objectName: "lineCountText"; text: page.counter.lineCountText; color: RukkaTheme.grey; Layout.fillWidth: true }
                    // Next to the bill it empties (the window's corner holds the sync status).
                    Button {
                        objectName: "clearBillButton"
                        flat: true
                        text: "Clear"
                        topPadding: 6
                        bottomPadding: 6
                        onClicked: page.counter.clear()
                    }
                }
                ListView {
                    id: billList
                    objectName: "billLines"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: page.counter.billLines
                    currentIndex: page.counter.selectedLine
                    ScrollBar.vertical: ScrollBar { }
                    delegate: BillLine { }
                    onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: RukkaTheme.divider }
                FigureRow { label: "Bill amount"; value: page.counter.billText; valueName: "billAmountText" }
                RowLayout {
                    id: entries
                    Layout.fillWidth: true
                    spacing: 8
                    RoundIconButton {
                        objectName: "customerButton"
                        iconName: "person"
                        iconColor: page.counter.customerEntered ? "white" : RukkaTheme.linkBlue
                        fill: page.counter.customerEntered ? RukkaTheme.primary : RukkaTheme.paleBlue
                        tip: page.counter.customerTooltip
                        onClicked: page.openCustomer()
                    }
                    EntryField {
                        id: discountEntry
                        objectName: "discountField"
                        iconName: "percent"
                        label: "Discount"
                        suffix: " %"
                        text: page.counter.discountText
                        onEdited: (value) => page.counter.discountText = value
                    }
                    EntryField {
                        objectName: "paidField"
                        iconName: "account_balance_wallet"
                        label: "Paid"
                        prefix: "Rs "
                        text: page.counter.paidText
                        onEdited: (value) => page.counter.paidText = value
                    }
                }
                FigureRow {
                    visible: page.counter.discountRowVisible
                    label: page.counter.discountLabel
                    value: page.counter.discountAmountText
                    valueName: "discountAmountText"
                }
                FigureRow { label: "Return"; value: page.counter.returnText; valueName: "returnText" }
                Button {
                    objectName: "finishButton"
                    Layout.fillWidth: true
                    highlighted: true
                    text: page.counter.finishText
                    onClicked: page.counter.finish()
                    ToolTip.visible: hovered
                    ToolTip.text: "Finish the sale (Ctrl+Enter or F9)"
                    ToolTip.delay: 600
                }
            }
        }
    }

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
        const sheet = quantitySheet.createObject(page, { itemId: itemId, qtyText: qtyText, unit: unit })
        sheet.finished.connect(function () { sheet.destroy(); page.refocus() })
        sheet.open()
    }
    function openCustomer() {
        customerDialog.nameText = page.counter.customerName
        customerDialog.phoneText = page.counter.customerPhone
        customerDialog.open()
    }
    function refocus() {
        if (!page.inHub)
            searchField.forceActiveFocus()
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
        Label { text: label; color: RukkaTheme.grey; font.pixelSize: 14; Layout.fillWidth: true }
        Label { objectName: valueName; text: value; color: RukkaTheme.text; font.pixelSize: 15; font.bold: true }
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
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: name + ", " + priceText
        onClicked: page.counter.tapItem(itemId)
        Keys.onReturnPressed: page.counter.tapItem(itemId)
        Keys.onSpacePressed: page.counter.tapItem(itemId)
        background: Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: 12
            color: tile.down ? "#DCEAFF" : tile.hovered ? RukkaTheme.paleBlue : "#F8FAFD"
            border.width: 1
            border.color: RukkaTheme.chipBorder
            FocusRing { visible: tile.visualFocus; radius: 14 }
        }
        contentItem: Column {
            topPadding: 12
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
                font.pixelSize: 12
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
                visible: page.width >= 560
                radius: 8
                color: RukkaTheme.paleBlue
                border.width: 1
                border.color: RukkaTheme.chipBorder
                implicitWidth: rate.implicitWidth + 14
                implicitHeight: 26
                Label { id: rate; anchors.centerIn: parent; text: line.rateText; font.pixelSize: 12; color: RukkaTheme.linkBlue }
            }
            RoundIconButton { objectName: "minus_" + line.index; size: 30; iconName: "remove"; tip: "One less (−)"; fill: "#F1F5F9"
                onClicked: { page.counter.selectedLine = line.index; page.counter.decrement(line.itemId) } }
            AbstractButton {
                id: qtyButton
                objectName: "qty_" + line.index
                implicitWidth: Math.max(44, qtyLabel.implicitWidth + 16)
                implicitHeight: 30
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Quantity " + line.qtyText
                onClicked: page.openQuantity(line.itemId, line.qtyText, line.unit)
                background: Rectangle {
                    radius: 8
                    color: "white"
                    border.width: 1
                    border.color: qtyButton.hovered ? RukkaTheme.primary : RukkaTheme.fieldBorder
                    FocusRing { visible: qtyButton.visualFocus; radius: 10 }
                }
                contentItem: Label { id: qtyLabel; text: line.qtyText; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.bold: true; color: RukkaTheme.text }
            }
            RoundIconButton { objectName: "plus_" + line.index; size: 30; iconName: "add"; tip: "One more (+)"; fill: "#F1F5F9"
                onClicked: { page.counter.selectedLine = line.index; page.counter.increment(line.itemId) } }
            Label {
                text: line.totalText
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 84
                font.bold: true
                color: RukkaTheme.text
            }
            RoundIconButton { objectName: "remove_" + line.index; size: 30; iconName: "close"; iconColor: RukkaTheme.error; tip: "Remove line"
                onClicked: page.counter.removeLine(line.itemId) }
        }
    }

    // An amount entry in the bill: icon, label and a field that grows with what is typed.
    component EntryField: Rectangle {
        id: entry
        property string iconName: ""
        property string label: ""
        property string prefix: ""
        property string suffix: ""
        property string text: ""
        signal edited(string value)
        Layout.fillWidth: true
        implicitHeight: 44
        radius: 12
        color: "white"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
        TextMetrics { id: metrics; font: field.font; text: field.text.length > 0 ? field.text : "0" }
        MouseArea {
            anchors.fill: parent
            onClicked: field.activeFocus ? field.selectAll() : field.forceActiveFocus()
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 4
            Icon { name: entry.iconName; size: 18; color: RukkaTheme.linkBlue }
            Label { text: entry.label; color: RukkaTheme.grey; font.pixelSize: 13; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { visible: entry.prefix.length > 0; text: entry.prefix; color: RukkaTheme.text }
            TextInput {
                id: field
                objectName: entry.objectName + "Input"
                Layout.preferredWidth: page.counter.amountFieldWidth(metrics.width, entry.width)
                text: entry.text
                font.pixelSize: 15
                font.bold: true
                color: RukkaTheme.text
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: AmountInputValidator { }
                onTextEdited: entry.edited(text)
                onActiveFocusChanged: if (activeFocus) selectAll()
                Keys.onReturnPressed: page.refocus()
                Keys.onEnterPressed: page.refocus()
                Text {
                    anchors.right: parent.right
                    visible: field.text.length === 0
                    text: "0"
                    font: field.font
                    color: RukkaTheme.grey
                }
            }
            Label { visible: entry.suffix.length > 0; text: entry.suffix; color: RukkaTheme.text }
        }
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
                Label { text: "Edit quantity"; font.pixelSize: 18; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: 20 }
                Label { text: page.counter.quantityHint(sheet.unit); color: RukkaTheme.grey; Layout.leftMargin: 20 }
                TextField {
                    id: qtyField
                    objectName: "quantityField"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    placeholderText: "Quantity"
                    text: sheet.qtyText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    validator: QuantityInputValidator { }
                    onActiveFocusChanged: if (activeFocus) selectAll()
                    Component.onCompleted: selectAll()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Item { Layout.fillWidth: true }
                    Button { objectName: "quantityCancel"; text: "Cancel"; flat: true; onClicked: sheet.done(false) }
                    Button { objectName: "quantitySave"; text: "Save"; highlighted: true; onClicked: sheet.save() }
                }
            }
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
            spacing: 10
            TextField { id: nameField; objectName: "customerNameField"; maximumLength: RukkaTheme.nameLength; Layout.fillWidth: true; placeholderText: "Customer Name (optional)"
                Keys.onReturnPressed: customerDialog.accept(); Keys.onEnterPressed: customerDialog.accept() }
            TextField { id: phoneField; objectName: "customerPhoneField"; maximumLength: RukkaTheme.phoneLength; Layout.fillWidth: true; placeholderText: "Customer Code / Number (optional)"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Keys.onReturnPressed: customerDialog.accept(); Keys.onEnterPressed: customerDialog.accept() }
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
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
        Label { width: parent.width; text: printQuestion.text; wrapMode: Text.Wrap; color: RukkaTheme.text; font.pixelSize: 15 }
        footer: DialogButtonBox {
            Button { objectName: "printSkip"; text: "Skip"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { id: printButton; objectName: "printYes"; text: "Print"; highlighted: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Keys.onReturnPressed: printQuestion.accept(); Keys.onEnterPressed: printQuestion.accept() }
        }
    }
}
