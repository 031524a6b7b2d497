import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Add or edit a category: picture and name. Save does nothing for a blank name.
AppSheet {
    id: sheet
    objectName: "categorySheet"
    property CatalogModel catalog
    property string categoryId: ""
    readonly property var start: catalog ? catalog.categorySheet(categoryId) : ({})
    // A local path from older versions becomes the picture itself when the category is saved again.
    property string imagePath: PosImages.storedReference(start.imagePath || "")
    property bool pictureRemoved: false
    initialFocus: nameField
    enterAction: function () { sheet.save() }

    function save() {
        // The sheet goes first; the store is called through the model, which outlives it.
        const catalog = sheet.catalog
        const id = sheet.categoryId, name = nameField.text, picture = sheet.imagePath, removed = sheet.pictureRemoved
        if (name.trim().length === 0)
            return
        sheet.done(true)
        Qt.callLater(function () { catalog.saveCategory(id, name, picture, removed) })
    }

    ColumnLayout {
        width: parent.width
        spacing: 14
        Label { text: sheet.start.title || ""; font.pixelSize: 18; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: 20 }
        PosImagePickerRow {
            Layout.leftMargin: 20
            name: nameField.text
            imagePath: sheet.imagePath
            onChanged: (reference) => { sheet.imagePath = reference; sheet.pictureRemoved = reference.length === 0 }
        }
        TextField {
            id: nameField
            objectName: "categoryNameField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            placeholderText: "Name"
            text: sheet.start.name || ""
            font.capitalization: Font.MixedCase
            inputMethodHints: Qt.ImhNoPredictiveText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Item { Layout.fillWidth: true }
            Button { text: "Cancel"; flat: true; onClicked: sheet.done(false) }
            Button { objectName: "categorySave"; text: "Save"; highlighted: true; onClicked: sheet.save() }
        }
    }
}
