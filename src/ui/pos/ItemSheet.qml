import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Add or edit an item: picture, category, name, price and unit; an existing item can be deleted. What
// cannot be saved is said under its field, and Save or Enter then goes to that field.
AppSheet {
    id: sheet
    objectName: "itemSheet"
    property CatalogModel catalog
    property string itemId: ""
    // The stored item as a map.
    readonly property var start: catalog ? catalog.itemSheet(itemId) : ({})
    // A local path from older versions becomes the picture itself when the item is saved again.
    property string imagePath: PosImages.storedReference(start.imagePath || "")
    property bool pictureRemoved: false
    property string unit: start.unit || "pcs"
    property string categoryId: start.categoryId || ""
    // Set by the first Save: from then on blank fields are errors too.
    property bool saving: false
    readonly property string nameProblem: saving && sheet.catalog ? sheet.catalog.itemNameProblem(nameField.text) : ""
    readonly property string priceProblem: sheet.catalog ? sheet.catalog.priceProblem(priceField.text, saving) : ""
    initialFocus: nameField
    enterAction: function () { sheet.save() }

    function save() {
        const catalog = sheet.catalog
        sheet.saving = true
        if (nameProblem.length > 0) {
            nameField.forceActiveFocus()
            return
        }
        if (priceProblem.length > 0) {
            priceField.forceActiveFocus()
            priceField.selectAll()
            return
        }
        const args = [sheet.itemId, sheet.categoryId, nameField.text, priceField.text, sheet.unit, sheet.imagePath, sheet.pictureRemoved]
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
        spacing: RukkaTheme.spaceM
        Column {
            Layout.leftMargin: RukkaTheme.spaceXl
            Label { text: sheet.start.title || ""; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
            Label { text: sheet.start.subtitle || ""; color: RukkaTheme.grey }
        }
        PosImagePickerRow {
            Layout.leftMargin: RukkaTheme.spaceXl
            name: nameField.text
            imagePath: sheet.imagePath
            onChanged: (reference) => { sheet.imagePath = reference; sheet.pictureRemoved = reference.length === 0 }
        }
        FieldLabel { text: "Category"; field: categoryBox; Layout.leftMargin: RukkaTheme.spaceXl }
        ComboBox {
            id: categoryBox
            objectName: "itemCategoryBox"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Layout.topMargin: -8
            Accessible.name: "Category"
            model: sheet.catalog ? sheet.catalog.categories : null
            textRole: "name"
            valueRole: "categoryId"
            Component.onCompleted: currentIndex = Math.max(0, indexOfValue(sheet.categoryId))
            onActivated: sheet.categoryId = currentValue
        }
        FieldLabel { text: "Item ka naam"; field: nameField; Layout.leftMargin: RukkaTheme.spaceXl }
        TextField {
            id: nameField
            objectName: "itemNameField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Layout.topMargin: -8
            placeholderText: "Item ka naam"
            Accessible.name: "Item ka naam"
            text: sheet.start.name || ""
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextEdited: sheet.capitalizeWords(nameField)
        }
        FieldError { objectName: "itemNameError"; text: sheet.nameProblem; Layout.fillWidth: true; Layout.leftMargin: RukkaTheme.spaceXl; Layout.rightMargin: RukkaTheme.spaceXl; Layout.topMargin: -8 }
        FieldLabel { text: "Biknay ki qeemat"; field: priceField; Layout.leftMargin: RukkaTheme.spaceXl }
        TextField {
            id: priceField
            objectName: "itemPriceField"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Layout.topMargin: -8
            leftPadding: pricePrefix.x + pricePrefix.width + 2
            placeholderText: "0"
            Accessible.name: "Biknay ki qeemat, rupees"
            text: sheet.start.priceText || ""
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Label {
                id: pricePrefix
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "Rs "
                color: RukkaTheme.grey
                font: priceField.font
                Accessible.ignored: true
            }
        }
        FieldError { objectName: "itemPriceError"; text: sheet.priceProblem; Layout.fillWidth: true; Layout.leftMargin: RukkaTheme.spaceXl; Layout.rightMargin: RukkaTheme.spaceXl; Layout.topMargin: -8 }
        FieldLabel { text: "Unit"; field: unitBox; Layout.leftMargin: RukkaTheme.spaceXl }
        ItemDelegate {
            id: unitBox
            objectName: "itemUnitBox"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Layout.topMargin: -8
            Accessible.name: "Unit: " + sheet.catalog.unitLabel(sheet.unit)
            onClicked: sheet.pickUnit()
            Keys.onReturnPressed: sheet.pickUnit()
            background: Rectangle {
                radius: RukkaTheme.fieldRadius
                color: "white"
                border.width: unitBox.visualFocus ? 1.5 : 1
                border.color: unitBox.visualFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
            }
            contentItem: RowLayout {
                Label { objectName: "itemUnitLabel"; text: sheet.catalog.unitLabel(sheet.unit); color: RukkaTheme.text; font.pixelSize: RukkaTheme.bodySize; Layout.fillWidth: true }
                Icon { name: "expand_more"; size: 22; color: RukkaTheme.grey }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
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

    // Word capitals, as a name is written; the cursor stays where it was.
    function capitalizeWords(field) {
        const fixed = field.text.replace(/(^|\s)(\S)/g, (m, space, letter) => space + letter.toUpperCase())
        if (fixed !== field.text) {
            const at = field.cursorPosition
            field.text = fixed
            field.cursorPosition = at
        }
    }

    Component { id: unitPicker; UnitPickerSheet { } }
}
