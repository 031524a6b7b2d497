import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Adds a customer, supplier or party. Enter saves; a blank name is refused with its message.
AppSheet {
    id: sheet
    objectName: "partySheet"
    property LedgerController ledger: null
    property string initialType: "customer"
    property string picture: ""
    property string nameError: ""
    property string phoneError: ""

    initialFocus: nameField
    enterAction: save

    PartySheetModel {
        id: form
        ledger: sheet.ledger
        type: sheet.initialType
    }

    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }

    function save() {
        const city = cityBox.currentIndex >= 0 ? form.cities[cityBox.currentIndex] : ""
        const message = form.save(nameField.text, phoneField.text, city, sheet.picture)
        if (message.length > 0) {
            // Said next to the field, which gets the keyboard.
            const phone = form.problemField() === "phone"
            sheet.nameError = phone ? "" : message
            sheet.phoneError = phone ? message : ""
            const field = phone ? phoneField : nameField
            field.forceActiveFocus(Qt.OtherFocusReason)
            toast(message)
        } else {
            sheet.done(form.lastPartyId)
        }
    }

    ColumnLayout {
        x: 24
        width: parent.width - 48
        spacing: RukkaTheme.spaceM

        Label {
            text: form.title
            font.pixelSize: RukkaTheme.largeSize
            font.bold: true
            color: RukkaTheme.text
        }
        Row {
            spacing: RukkaTheme.spaceS
            Repeater {
                model: form.typeChoices
                delegate: Chip {
                    required property var modelData
                    objectName: "partyType_" + modelData.type
                    text: modelData.label
                    checked: form.type === modelData.type
                    onClicked: form.type = modelData.type
                }
            }
        }
        Label {
            objectName: "bothTabsNote"
            visible: form.bothTabsNote.length > 0
            text: form.bothTabsNote
            font.pixelSize: RukkaTheme.smallSize
            color: RukkaTheme.grey
        }
        PosImagePickerRow {
            name: nameField.text
            imagePath: sheet.picture
            onChanged: (reference) => sheet.picture = reference
        }
        Label { text: "Name"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        TextField {
            id: nameField
            objectName: "partyNameField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            placeholderText: "Name"
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: "Name"
            Accessible.description: sheet.nameError
            // Word capitals, as a name is written.
            onTextEdited: {
                const fixed = text.replace(/(^|\s)(\p{Ll})/gu, (m, space, letter) => space + letter.toUpperCase())
                if (fixed !== text) {
                    const at = cursorPosition
                    text = fixed
                    cursorPosition = at
                }
                sheet.nameError = ""
            }
        }
        Label {
            objectName: "partyNameError"
            visible: sheet.nameError.length > 0
            text: sheet.nameError
            font.pixelSize: RukkaTheme.smallSize
            color: RukkaTheme.error
        }
        Label { text: "Phone (optional)"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        TextField {
            id: phoneField
            objectName: "partyPhoneField"
            maximumLength: RukkaTheme.phoneLength
            Layout.fillWidth: true
            placeholderText: "03xx xxxxxxx"
            inputMethodHints: Qt.ImhDialableCharactersOnly
            Accessible.name: "Phone (optional)"
            Accessible.description: sheet.phoneError
            // Letters never get in; a number too short or too long is refused on save.
            validator: RegularExpressionValidator { regularExpression: /^\+?[0-9 ()\-]*$/ }
            onTextEdited: sheet.phoneError = ""
        }
        Label {
            objectName: "partyPhoneError"
            visible: sheet.phoneError.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: sheet.phoneError
            font.pixelSize: RukkaTheme.smallSize
            color: RukkaTheme.error
        }
        Label { text: "City (optional)"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        ComboBox {
            id: cityBox
            objectName: "partyCityBox"
            Layout.fillWidth: true
            model: form.cities
            currentIndex: -1
            displayText: currentIndex < 0 ? form.cityHint : currentText
            Accessible.name: "City (optional)"
        }
        Item { Layout.preferredHeight: 4 }
        Button {
            objectName: "savePartyButton"
            Layout.fillWidth: true
            highlighted: true
            text: "Save"
            onClicked: sheet.save()
        }
    }
}
