import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The catalog's items, filtered by category, each opening its sheet. Inside the rokar hub it has no
// header; opened on its own it shows "Mere items" and the number of items.
Page {
    id: page
    objectName: "itemsPage"
    property bool inHub: true
    // False while another tab of the rokar hub is shown (this page then stays visible beside it).
    property bool current: true
    // The rows use a desktop window's width, up to a width a row can still be read across.
    readonly property real rowsMaxWidth: 1240
    readonly property CatalogModel catalog: PosViews.catalog(page)

    background: Rectangle { color: RukkaTheme.pageBackground }

    Component.onCompleted: if (!inHub) header = ownHeader.createObject(page)
    property Component ownHeader: Component {
        ToolBar {
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: RukkaTheme.spaceS
                spacing: RukkaTheme.spaceS
                RoundIconButton { objectName: "backButton"; iconName: "arrow_back"; tip: "Back"; onClicked: page.StackView.view.pop() }
                Column {
                    Layout.fillWidth: true
                    Label { text: "Mere items"; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
                    Label { objectName: "itemCountText"; text: page.catalog.itemCountText; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
                }
            }
        }
    }

    function openSheet(itemId) {
        if (itemId === "" && !page.catalog.canAddItem())
            return
        const sheet = itemSheet.createObject(page, { catalog: page.catalog, itemId: itemId })
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
    }

    BusyIndicator { anchors.centerIn: parent; running: !page.catalog.hydrated; visible: running }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: RukkaTheme.spaceM
        visible: page.catalog.hydrated
        spacing: RukkaTheme.spaceS
        ListView {
            objectName: "itemFilterChips"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.maximumWidth: page.rowsMaxWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: RukkaTheme.spaceL
            Layout.rightMargin: RukkaTheme.spaceL
            orientation: ListView.Horizontal
            spacing: RukkaTheme.spaceS
            clip: true
            model: page.catalog.categories
            header: Chip {
                objectName: "filterAll"
                text: "All"
                chosen: page.catalog.filterCategoryId === ""
                onClicked: page.catalog.filterCategoryId = ""
                // The header's own spacing from the first category.
                width: implicitWidth + 8
            }
            delegate: Chip {
                required property string categoryId
                required property string name
                objectName: "filter_" + name
                text: name
                chosen: page.catalog.filterCategoryId === categoryId
                onClicked: page.catalog.filterCategoryId = categoryId
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                objectName: "itemsBodyEmpty"
                visible: page.catalog.itemsBody !== CatalogModel.List
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                spacing: 10
                Label { width: parent.width; horizontalAlignment: Text.AlignHCenter; font.bold: true; font.pixelSize: RukkaTheme.headingSize; color: RukkaTheme.text
                    text: page.catalog.itemsBody === CatalogModel.NoCategories ? "Pehle category add karein" : "Abhi koi item nahi" }
                Label { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; color: RukkaTheme.grey
                    text: page.catalog.itemsBody === CatalogModel.NoCategories ? "Items category ke andar manage hote hain."
                                                                                : "POS par dikhane ke liye pehla item add karein." }
                Button { visible: page.catalog.itemsBody === CatalogModel.NoItems; anchors.horizontalCenter: parent.horizontalCenter
                    highlighted: true; text: "Naya item"; onClicked: page.openSheet("") }
            }
            ListView {
                id: list
                objectName: "itemList"
                visible: page.catalog.itemsBody === CatalogModel.List
                anchors.fill: parent
                clip: true
                model: page.catalog.items
                ScrollBar.vertical: ScrollBar { }
                footer: Item { width: 1; height: 96 }
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string itemId
                    required property string name
                    required property string imagePath
                    required property string subtitle
                    objectName: "itemRow_" + name
                    width: Math.min(list.width - 32, page.rowsMaxWidth)
                    x: (list.width - width) / 2
                    onClicked: page.openSheet(itemId)
                    background: Rectangle {
                        color: row.hovered ? RukkaTheme.cardHoverFill : "white"
                        Rectangle { visible: row.index > 0; width: parent.width - 32; x: 16; height: 1; color: RukkaTheme.divider }
                    }
                    contentItem: RowLayout {
                        spacing: 14
                        PosImageAvatar { name: row.name; imagePath: row.imagePath; radiusSize: 20; icon: row.imagePath.length > 0 ? "" : "inventory_2" }
                        Column {
                            Layout.fillWidth: true
                            Label { text: row.name; font.pixelSize: RukkaTheme.bodySize; font.weight: Font.Medium; color: RukkaTheme.text; elide: Text.ElideRight; width: parent.width }
                            Label { text: row.subtitle; color: RukkaTheme.grey }
                        }
                        RoundIconButton { iconName: "more_horiz"; tip: "Edit"; onClicked: page.openSheet(row.itemId) }
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "addItemButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: RukkaTheme.spaceXl
        highlighted: true
        radius: RukkaTheme.cardRadius
        padding: 14
        text: "+  Naya item"
        font.bold: true
        onClicked: page.openSheet("")
    }
    Shortcut { sequence: "Ctrl+N"; enabled: page.visible && page.current; onActivated: page.openSheet("") }

    Component { id: itemSheet; ItemSheet { } }
}
