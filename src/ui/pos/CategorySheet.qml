import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Add or edit a category: picture and name. A blank name is said under the field, and Save or Enter then
// goes back to it.
AppSheet {
    id: sheet
    objectName: "categorySheet"
    property CatalogModel catalog
    property string categoryId: ""
    // The stored category as a map.
    readonly property var start: catalog ? catalog.categorySheet(categoryId) : ({})
    // A local path from older versions becomes the picture itself when the category is saved again.
    property string imagePath: PosImages.storedReference(start.imagePath || "")
    property bool pictureRemoved: false
    property bool saving: false
    readonly property string nameProblem: saving && catalog ? catalog.categoryNameProblem(nameField.text) : ""
    initialFocus: nameField
    enterAction: function () { sheet.save() }

    function save() {
        // The sheet goes first; the store is called through the model, which outlives it.
        const catalog = sheet.catalog
        const id = sheet.categoryId, name = nameField.text, picture = sheet.imagePath, removed = sheet.pictureRemoved
        sheet.saving = true
        if (sheet.nameProblem.length > 0) {
            nameField.forceActiveFocus()
            return
        }
        sheet.done(true)
        Qt.callLater(function () { catalog.saveCategory(id, name, picture, removed) })
    }

    ColumnLayout {
        width: parent.width
        spacing: 14
        Label { text: sheet.start.title || ""; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text; Layout.leftMargin: RukkaTheme.spaceXl }
        PosImagePickerRow {
            Layout.leftMargin: RukkaTheme.spaceXl
            name: nameField.text
            imagePath: sheet.imagePath
            onChanged: (reference) => { sheet.imagePath = reference; sheet.pictureRemoved = reference.length === 0 }
        }
        FieldLabel { text: "Name"; field: nameField; Layout.leftMargin: RukkaTheme.spaceXl }
        TextField {
            id: nameField
            objectName: "categoryNameField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Layout.topMargin: -10
            placeholderText: "Name"
            Accessible.name: "Category name"
            text: sheet.start.name || ""
            inputMethodHints: Qt.ImhNoPredictiveText
            // Word capitals, as a name is written; the cursor stays where it was.
            onTextEdited: {
                const fixed = text.replace(/(^|\s)(\S)/g, (m, space, letter) => space + letter.toUpperCase())
                if (fixed !== text) {
                    const at = cursorPosition
                    text = fixed
                    cursorPosition = at
                }
            }
        }
        FieldError { objectName: "categoryNameError"; text: sheet.nameProblem; Layout.fillWidth: true; Layout.leftMargin: RukkaTheme.spaceXl; Layout.rightMargin: RukkaTheme.spaceXl; Layout.topMargin: -10 }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            Item { Layout.fillWidth: true }
            Button { text: "Cancel"; flat: true; onClicked: sheet.done(false) }
            Button { objectName: "categorySave"; text: "Save"; highlighted: true; onClicked: sheet.save() }
        }
    }
}
