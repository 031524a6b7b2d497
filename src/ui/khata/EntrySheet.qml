import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Records a new amount given or received for one party, or edits (and deletes) an existing entry. The
// calculator pad opens under the form for a new entry; Enter saves.
AppSheet {
    id: sheet
    objectName: "entrySheet"
    property LedgerController ledger: null
    property string partyId: ""
    property string forcedType: ""
    property string entryId: ""

    initialFocus: form.editing ? noteField : amountField
    enterAction: save

    EntrySheetModel {
        id: form
        ledger: sheet.ledger
    }
    Component.onCompleted: form.open(partyId, forcedType, entryId)

    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }

    function save() {
        const message = form.save(noteField.text)
        if (message.length > 0) {
            // The amount is the only field that can be refused: say it there and go back to it.
            amountField.error = message
            amountField.forceActiveFocus(Qt.OtherFocusReason)
            toast(message)
        } else {
            sheet.done("saved")
        }
    }

    function remove() {
        const ledger = sheet.ledger, id = sheet.entryId
        const window = ApplicationWindow.window
        form.deleteEntry()
        sheet.done("deleted")
        if (window && window.showUndo && ledger)
            window.showUndo(ledger.deleteTookParty(id) ? "Entry and its party deleted" : "Entry deleted",
                            ledger, "restoreDeleted", id)
    }

    function pick(recovery) {
        form.padOpen = false
        picker.recovery = recovery
        picker.initial = recovery && form.hasRecovery ? form.recoveryDateTime : form.dateTime
        picker.lastDay = recovery ? form.recoveryLastDay : form.lastDay
        picker.open()
    }

    DateTimePicker {
        id: picker
        property bool recovery: false
        firstDay: form.firstDay
        onPicked: (day, hour, minute) => {
            if (recovery)
                form.pickRecoveryDateTime(day, hour, minute)
            else
                form.pickDateTime(day, hour, minute)
        }
    }

    // On a wide window the pad stands beside the form, so both are in view without scrolling.
    readonly property bool wide: parent ? parent.width >= 980 : false
    maxWidth: wide ? 920 : RukkaTheme.sheetMaxWidth

    GridLayout {
        x: 24
        width: parent.width - 48
        columns: sheet.wide ? 2 : 1
        columnSpacing: 28
        rowSpacing: RukkaTheme.spaceM
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: RukkaTheme.spaceM

        Column {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "entrySheetTitle"
                width: parent.width
                text: form.title
                font.pixelSize: RukkaTheme.largeSize
                font.bold: true
                color: RukkaTheme.text
                elide: Text.ElideRight
            }
            Label {
                visible: form.subtitle.length > 0
                width: parent.width
                text: form.subtitle
                color: RukkaTheme.grey
                elide: Text.ElideRight
            }
        }

        Row {
            visible: !form.typeLocked
            spacing: RukkaTheme.spaceS
            Repeater {
                model: form.typeChoices
                delegate: Chip {
                    required property var modelData
                    objectName: "entryType_" + modelData.label
                    text: modelData.label
                    checked: form.type === modelData.type
                    onClicked: form.type = modelData.type
                    // The choice reads as a segmented control: no tick.
                    contentItem: Label {
                        text: parent.text
                        font.pixelSize: RukkaTheme.labelSize
                        font.weight: parent.checked ? Font.Bold : Font.Medium
                        color: parent.checked ? RukkaTheme.linkBlue : RukkaTheme.text
                        horizontalAlignment: Text.AlignHCenter
                    }
                    width: 96
                }
            }
        }
        Label {
            objectName: "lockedTypeLabel"
            visible: form.typeLocked
            text: form.lockedLabel
            font.pixelSize: RukkaTheme.bodySize
            font.weight: Font.DemiBold
            color: RukkaTheme.text
        }

        AmountField {
            id: amountField
            objectName: "entryAmountField"
            Layout.fillWidth: true
            controller: form.amount
            padOpen: form.padOpen
            onOpenRequested: form.padOpen = true
            onSubmitted: sheet.save()
        }

        Label { text: "Date & time"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        PickerField {
            objectName: "entryDateField"
            Layout.fillWidth: true
            text: form.dateText
            iconName: "calendar_today"
            onActivated: sheet.pick(false)
        }

        Label { text: "Recovery date & time (optional)"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        PickerField {
            objectName: "recoveryDateField"
            Layout.fillWidth: true
            text: form.recoveryText
            muted: !form.hasRecovery
            iconName: "event"
            clearable: form.hasRecovery
            onActivated: sheet.pick(true)
            onCleared: form.clearRecovery()
        }

        Label { text: "Note (optional)"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        TextField {
            id: noteField
            objectName: "entryNoteField"
            maximumLength: RukkaTheme.noteLength
            Layout.fillWidth: true
            placeholderText: "Note"
            Accessible.name: "Note (optional)"
            text: form.initialNote
            onActiveFocusChanged: if (activeFocus) form.padOpen = false
        }

        Button {
            objectName: "saveEntryButton"
            Layout.fillWidth: true
            Layout.topMargin: RukkaTheme.spaceXs
            highlighted: true
            text: form.saveLabel
            onClicked: sheet.save()
        }

        // Deletes at once; the notice that follows offers to undo it.
        Button {
            objectName: "deleteEntryButton"
            visible: form.editing
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: form.deleteLabel
            Accessible.name: form.deleteLabel
            contentItem: Label {
                text: form.deleteLabel
                font.pixelSize: RukkaTheme.bodySize
                font.weight: Font.DemiBold
                color: RukkaTheme.negative
                horizontalAlignment: Text.AlignHCenter
            }
            onClicked: sheet.remove()
        }

    }
        AmountPad {
            visible: form.padOpen
            Layout.fillWidth: !sheet.wide
            Layout.preferredWidth: sheet.wide ? 340 : -1
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: sheet.wide ? 40 : 0
            controller: form.amount
        }
    }
}
