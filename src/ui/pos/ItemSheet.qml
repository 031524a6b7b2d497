import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Add or edit an item: picture, category, name, price and unit; an existing item can be deleted. Save
// does nothing for a blank name or a price that does not read.
AppSheet {
    id: sheet
    objectName: "itemSheet"
    property CatalogModel catalog
    property string itemId: ""
    readonly property var start: catalog ? catalog.itemSheet(itemId) : ({})
    // A local path from older versions becomes the picture itself when the item is saved again.
    property string imagePath: PosImages.storedReference(start.imagePath || "")
    property bool pictureRemoved: false
    property string unit: start.unit || "pcs"
    property string categoryId: start.categoryId || ""
    initialFocus: nameField
    enterAction: function () { sheet.save() }

    function save() {
        const catalog = sheet.catalog
        const args = [sheet.itemId, sheet.categoryId, nameField.text, priceField.text, sheet.unit, sheet.imagePath, sheet.pictureRemoved]
        if (nameField.text.trim().length === 0 || !/^\s*[0-9,]*\.?[0-9]*\s*$/.test(priceField.text) || priceField.text.trim().length === 0)
            return
        sheet.done(true)
        Qt.callLater(function () { catalog.saveItem(args[0], args[1], args[2], args[3], args[4], args[5], args[6]) })
    }
    function remove() {
        const catalog = sheet.catalog, id = sheet.itemId
        const window = ApplicationWindow.window
        sheet.done(true)
        Qt.callLater(function () {
            catalog.deleteItem(id)
            if (window && window.showUndo)
                window.showUndo("Item deleted", PosViews, "undoCatalogDelete", id)
        })
    }
    function pickUnit() {
        const picker = unitPicker.createObject(sheet.parent, { currentUnit: sheet.unit })
        picker.finished.connect(function (code) {
            if (code && code.length > 0)
                sheet.unit = sheet.catalog.normalizeUnit(code)
            picker.destroy()
            unitBox.forceActiveFocus()
        })
        picker.open()
    }

    ColumnLayout {
        width: parent.width
        spacing: 12
        Column {
            Layout.leftMargin: 20
            Label { text: sheet.start.title || ""; font.pixelSize: 18; font.bold: true; color: RukkaTheme.text }
            Label { text: sheet.start.subtitle || ""; color: RukkaTheme.grey }
        }
        PosImagePickerRow {
            Layout.leftMargin: 20
            name: nameField.text
            imagePath: sheet.imagePath
            onChanged: (reference) => { sheet.imagePath = reference; sheet.pictureRemoved = reference.length === 0 }
        }
        Label { text: "Category"; color: RukkaTheme.grey; font.pixelSize: 13; Layout.leftMargin: 20 }
        ComboBox {
            id: categoryBox
            objectName: "itemCategoryBox"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            model: sheet.catalog ? sheet.catalog.categories : null
            textRole: "name"
            valueRole: "categoryId"
            Component.onCompleted: currentIndex = Math.max(0, indexOfValue(sheet.categoryId))
            onActivated: sheet.categoryId = currentValue
        }
        TextField {
            id: nameField
            objectName: "itemNameField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            placeholderText: "Item ka naam"
            text: sheet.start.name || ""
        }
        TextField {
            id: priceField
            objectName: "itemPriceField"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            placeholderText: "Biknay ki qeemat (Rs)"
            text: sheet.start.priceText || ""
            inputMethodHints: Qt.ImhFormattedNumbersOnly
        }
        Label { text: "Unit"; color: RukkaTheme.grey; font.pixelSize: 13; Layout.leftMargin: 20 }
        ItemDelegate {
            id: unitBox
            objectName: "itemUnitBox"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            onClicked: sheet.pickUnit()
            Keys.onReturnPressed: sheet.pickUnit()
            background: Rectangle {
                radius: RukkaTheme.fieldRadius
                color: "white"
                border.width: unitBox.visualFocus ? 1.5 : 1
                border.color: unitBox.visualFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
            }
            contentItem: RowLayout {
                Label { objectName: "itemUnitLabel"; text: sheet.catalog.unitLabel(sheet.unit); color: RukkaTheme.text; font.pixelSize: 15; Layout.fillWidth: true }
                Icon { name: "expand_more"; size: 22; color: RukkaTheme.grey }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Button {
                objectName: "itemDelete"
                visible: sheet.start.canDelete === true
                flat: true
                text: "Delete item"
                palette.buttonText: RukkaTheme.error
                onClicked: sheet.remove()
            }
            Item { Layout.fillWidth: true }
            Button { text: "Cancel"; flat: true; onClicked: sheet.done(false) }
            Button { objectName: "itemSave"; text: sheet.start.saveText || "Save"; highlighted: true; onClicked: sheet.save() }
        }
    }

    Component { id: unitPicker; UnitPickerSheet { } }
}
