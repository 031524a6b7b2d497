import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Cash In / Cash Out: the direction, the amount on the calculator and a category ("Misc" when left
// blank). Without an amount above zero, Save does nothing; otherwise the sheet closes and the entry is
// added right after.
AppSheet {
    id: sheet
    objectName: "cashSheet"
    property LedgerController ledger: null
    property bool cashIn: true

    initialFocus: amountField
    enterAction: save

    CashSheetModel {
        id: form
        ledger: sheet.ledger
        isIn: sheet.cashIn
    }

    function save() {
        if (form.save(categoryField.text)) {
            sheet.done(true)
        } else {
            // Nothing to save: said under the amount, which gets the keyboard back.
            amountField.error = "Amount enter karein"
            amountField.forceActiveFocus(Qt.OtherFocusReason)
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

        Label {
            objectName: "cashSheetTitle"
            text: form.title
            font.pixelSize: RukkaTheme.largeSize
            font.bold: true
            color: RukkaTheme.text
        }
        Row {
            spacing: RukkaTheme.spaceS
            Chip {
                objectName: "cashInChoice"
                text: "Cash In"
                checked: form.isIn
                onClicked: form.isIn = true
            }
            Chip {
                objectName: "cashOutChoice"
                text: "Cash Out"
                checked: !form.isIn
                onClicked: form.isIn = false
            }
        }
        AmountField {
            id: amountField
            objectName: "cashAmountField"
            Layout.fillWidth: true
            controller: form.amount
            padOpen: form.padOpen
            onOpenRequested: form.padOpen = true
            onSubmitted: sheet.save()
        }
        Label { text: form.categoryLabel; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        TextField {
            id: categoryField
            objectName: "cashCategoryField"
            maximumLength: RukkaTheme.nameLength
            Layout.fillWidth: true
            text: form.defaultCategory
            onActiveFocusChanged: if (activeFocus) form.padOpen = false
        }
        Button {
            objectName: "saveCashButton"
            Layout.fillWidth: true
            Layout.topMargin: RukkaTheme.spaceXs
            highlighted: true
            text: "Save"
            onClicked: sheet.save()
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
