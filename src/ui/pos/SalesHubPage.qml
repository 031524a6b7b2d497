import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The POS tab: the sales of the rolling week or of the month, their total and count, the ways into the
// catalog and the counter, and the newest receipts to print again or share.
Page {
    id: page
    objectName: "salesHubPage"
    readonly property SalesHubModel hub: PosViews.salesHub(page)
    readonly property StackView stack: StackView.view

    background: Rectangle { color: RukkaTheme.pageBackground }
    // The POS ads belong to the counter, not to this page.
    header: AppHeader { title: "POS"; scrolled: body.scrolled }

    PosFlows { host: page; model: page.hub }
    // Back on screen: a day may have passed.
    onVisibleChanged: if (visible && hub) hub.refresh()
    StackView.onActivated: if (hub) hub.refresh()

    function open(component, props) {
        if (stack)
            stack.pushSmooth(component, props || {})
    }
    Component { id: counterPage; PosScreenPage { } }
    Component { id: rokarPage; RokarHubPage { } }
    Component { id: itemsPage; ItemsPage { } }

    // The counter is what this tab is for: the keyboard starts on its button.
    function focusFirst() { counterButton.forceActiveFocus(Qt.ShortcutFocusReason) }

    Shortcut { sequence: "F2"; enabled: page.visible && page.StackView.status === StackView.Active; onActivated: page.open(counterPage) }

    PageContent {
        id: body
        anchors.fill: parent
        // A desktop window's width, not a phone's column: the rows have room for the bill number.
        maxWidth: 1240

        FadeSlideIn {
            width: parent.width
            Row {
                spacing: RukkaTheme.spaceS
                Chip {
                    objectName: "weekChip"
                    text: "Hafta"
                    chosen: page.hub.period === 0
                    onClicked: page.hub.period = 0
                }
                Chip {
                    objectName: "monthChip"
                    text: "Maheena"
                    chosen: page.hub.period === 1
                    onClicked: page.hub.period = 1
                }
            }
        }
        FadeSlideIn {
            extraMs: 40
            width: parent.width
            RowLayout {
                width: parent.width
                spacing: RukkaTheme.spaceM
                SummaryCard { objectName: "totalCard"; caption: "Kull sales"; value: page.hub.totalText; Layout.fillWidth: true }
                SummaryCard { objectName: "ordersCard"; caption: "Orders"; value: String(page.hub.orderCount); Layout.fillWidth: true }
            }
        }

        // The ways into the catalog and the counter. Once the figures have scrolled away the block stays at
        // the top of the view, over the page's colour, and the receipts scroll on underneath it.
        Item {
            id: actions
            objectName: "pinnedActions"
            width: parent.width
            height: actionColumn.implicitHeight
            z: 1
            readonly property real pinnedBy: Math.max(0, body.contentY - (parent.y + y))
            transform: Translate { y: actions.pinnedBy }

            Rectangle {
                // The whole width of the view, and the gaps above and below, so no row shows through.
                x: -actions.parent.x
                y: -12
                width: body.width
                height: parent.height + 24
                color: RukkaTheme.pageBackground
                Rectangle {
                    visible: actions.pinnedBy > 0
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: RukkaTheme.divider
                }
            }
            Column {
                id: actionColumn
                width: parent.width
                spacing: RukkaTheme.spaceM
                Pane {
                    width: parent.width
                    padding: 0
                    topPadding: 6
                    bottomPadding: 6
                    background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
                    Column {
                        width: parent.width
                        ActionRow {
                            objectName: "manageItemsRow"
                            iconName: "inventory_2"
                            title: "Items manage karein"
                            subtitle: "Categories, items aur Rokar"
                            onClicked: page.open(rokarPage)
                        }
                        Rectangle { width: parent.width - 32; x: 16; height: 1; color: RukkaTheme.divider }
                        ActionRow {
                            objectName: "onlyItemsRow"
                            iconName: "grid_view"
                            title: "Sirf items"
                            onClicked: page.open(itemsPage, { inHub: false })
                        }
                    }
                }
                IconLabelButton {
                    id: counterButton
                    objectName: "openCounterButton"
                    width: parent.width
                    highlighted: true
                    iconName: "point_of_sale"
                    text: "POS darj karein"
                    onClicked: page.open(counterPage)
                    ToolTip.visible: hovered
                    ToolTip.text: "Open the counter (F2)"
                    ToolTip.delay: 600
                }
            }
        }

        Label {
            text: "Recent POS"
            font.pixelSize: RukkaTheme.headingSize
            font.bold: true
            color: RukkaTheme.text
            topPadding: 6
        }
        Pane {
            objectName: "noSalesCard"
            visible: page.hub.empty
            width: parent.width
            padding: RukkaTheme.spaceXl
            background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
            RowLayout {
                width: parent.width
                spacing: 14
                Icon { name: "receipt_long"; size: 32; color: RukkaTheme.primary }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label { text: "Abhi koi POS sale nahi"; font.bold: true; font.pixelSize: RukkaTheme.bodySize; color: RukkaTheme.text }
                    Label {
                        text: "Upar “POS darj karein” se pehli entry save karein."
                        color: RukkaTheme.grey
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Pane {
            visible: !page.hub.empty
            width: parent.width
            padding: 0
            topPadding: RukkaTheme.spaceXs
            bottomPadding: RukkaTheme.spaceXs
            background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
            Column {
                width: parent.width
                Repeater {
                    objectName: "recentSales"
                    model: page.hub.recent
                    delegate: ItemDelegate {
                        id: saleRow
                        required property int index
                        required property string entryId
                        required property string amountText
                        required property string subtitle
                        required property string billText
                        objectName: "saleRow_" + index
                        Accessible.name: (billText.length > 0 ? billText + ", " : "") + amountText + ", " + subtitle
                        width: parent ? parent.width : 0
                        contentItem: RowLayout {
                            spacing: 14
                            Rectangle {
                                width: 40; height: 40; radius: RukkaTheme.sheetRadius
                                color: RukkaTheme.paleBlue
                                Icon { anchors.centerIn: parent; name: "point_of_sale"; size: 22 }
                            }
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Label { text: saleRow.amountText; font.bold: true; font.pixelSize: RukkaTheme.bodySize; color: RukkaTheme.text }
                                Label { text: saleRow.subtitle; color: RukkaTheme.grey; elide: Text.ElideRight; Layout.fillWidth: true }
                            }
                            Label {
                                objectName: "saleBill_" + saleRow.index
                                text: saleRow.billText
                                Layout.preferredWidth: 96
                                horizontalAlignment: Text.AlignRight
                                font.pixelSize: RukkaTheme.labelSize
                                font.weight: Font.DemiBold
                                color: RukkaTheme.grey
                            }
                            RoundIconButton {
                                objectName: "shareSale_" + saleRow.index
                                iconName: "share"
                                iconColor: RukkaTheme.positive
                                tip: "WhatsApp"
                                onClicked: page.hub.share(saleRow.entryId)
                            }
                            RoundIconButton {
                                objectName: "printSale_" + saleRow.index
                                iconName: "receipt"
                                tip: "Print again"
                                onClicked: page.hub.printAgain(saleRow.entryId)
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 100 }
    }

    component SummaryCard: Pane {
        property string caption: ""
        property string value: ""
        padding: RukkaTheme.spaceL
        background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
        Column {
            spacing: RukkaTheme.spaceXs
            Label { text: caption; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
            Label { objectName: "summaryValue"; text: value; color: RukkaTheme.text; font.pixelSize: RukkaTheme.figureSize; font.bold: true }
        }
    }

    component ActionRow: ItemDelegate {
        id: row
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        width: parent ? parent.width : 0
        contentItem: RowLayout {
            spacing: RukkaTheme.spaceL
            Icon { name: row.iconName; size: 24; color: RukkaTheme.linkBlue }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: row.title; font.pixelSize: RukkaTheme.bodySize; font.weight: Font.Medium; color: RukkaTheme.text; Layout.fillWidth: true }
                Label { visible: row.subtitle.length > 0; text: row.subtitle; color: RukkaTheme.grey; Layout.fillWidth: true }
            }
            Icon { name: "chevron_right"; size: 22; color: RukkaTheme.grey }
        }
    }
}
