import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The catalog's categories: one row each with its picture, Edit and Delete; a button to add one. Shown
// inside the rokar hub, so it has no header of its own.
Page {
    id: page
    objectName: "categoriesPage"
    property bool inHub: true
    // False while another tab of the rokar hub is shown (this page then stays visible beside it).
    property bool current: true
    // The rows use a desktop window's width, up to a width a row can still be read across.
    readonly property real rowsMaxWidth: 1240
    readonly property CatalogModel catalog: PosViews.catalog(page)

    background: Rectangle { color: RukkaTheme.pageBackground }

    function deleteCategory(id) {
        page.catalog.deleteCategory(id)
        const window = ApplicationWindow.window
        if (window && window.showUndo)
            window.showUndo("Category deleted", PosViews, "undoCatalogDelete", id)
    }
    function openSheet(categoryId) {
        const sheet = categorySheet.createObject(page, { catalog: page.catalog, categoryId: categoryId })
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
    }

    BusyIndicator { anchors.centerIn: parent; running: !page.catalog.hydrated; visible: running }

    Column {
        objectName: "noCategories"
        visible: page.catalog.hydrated && !page.catalog.hasCategories
        anchors.centerIn: parent
        spacing: 10
        width: Math.min(parent.width - 32, 360)
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64; height: 64; radius: width / 2
            color: RukkaTheme.paleBlue
            Icon { anchors.centerIn: parent; name: "category"; size: 32 }
        }
        Label { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Abhi koi category nahi"; font.bold: true; font.pixelSize: RukkaTheme.headingSize; color: RukkaTheme.text }
        Label { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "POS ke liye pehli category banaein."; color: RukkaTheme.grey; wrapMode: Text.Wrap }
        Button { objectName: "addFirstCategory"; anchors.horizontalCenter: parent.horizontalCenter; highlighted: true; text: "Category add karein"; onClicked: page.openSheet("") }
    }

    ListView {
        id: list
        objectName: "categoryList"
        visible: page.catalog.hydrated && page.catalog.hasCategories
        anchors.fill: parent
        anchors.topMargin: RukkaTheme.spaceM
        clip: true
        model: page.catalog.categories
        ScrollBar.vertical: ScrollBar { }
        footer: Item { width: 1; height: 96 }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string categoryId
            required property string name
            required property string imagePath
            objectName: "categoryRow_" + name
            width: Math.min(list.width - 32, page.rowsMaxWidth)
            x: (list.width - width) / 2
            onClicked: page.openSheet(categoryId)
            background: Rectangle {
                color: row.hovered ? RukkaTheme.cardHoverFill : "white"
                radius: row.index === 0 ? RukkaTheme.cardRadius : 0
                Rectangle { visible: row.index > 0; width: parent.width - 32; x: 16; height: 1; color: RukkaTheme.divider }
            }
            contentItem: RowLayout {
                spacing: 14
                PosImageAvatar { name: row.name; imagePath: row.imagePath; radiusSize: 20; icon: "category" }
                Label { text: row.name; font.pixelSize: RukkaTheme.bodySize; font.weight: Font.Medium; color: RukkaTheme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                RoundIconButton {
                    objectName: "categoryMenu_" + row.name
                    iconName: "more_vert"
                    tip: "More"
                    onClicked: menu.popup()
                    Menu {
                        id: menu
                        MenuItem { text: "Edit"; onTriggered: page.openSheet(row.categoryId) }
                        MenuItem { objectName: "deleteCategory"; text: "Delete"; onTriggered: page.deleteCategory(row.categoryId) }
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "addCategoryButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: RukkaTheme.spaceXl
        highlighted: true
        radius: RukkaTheme.cardRadius
        padding: 14
        text: "+  Category"
        font.bold: true
        onClicked: page.openSheet("")
    }
    Shortcut { sequence: "Ctrl+N"; enabled: page.visible && page.current; onActivated: page.openSheet("") }

    Component { id: categorySheet; CategorySheet { } }
}
