import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Asks for the days to export (this month so far unless changed) on the khata's calendar, then where to
// save the CSV file, and hands both to `exported`. The page says where the file went.
Dialog {
    id: dialog
    objectName: "exportRangeDialog"
    property string kind: "cash-book"
    // Days as "2024-03-01", both included.
    property string fromDay: ""
    property string toDay: ""
    signal exported(string from, string to, url file)

    title: "Export CSV"
    modal: true
    anchors.centerIn: Overlay.overlay
    onAboutToShow: {
        fromDay = ExportActions.monthStart()
        toDay = ExportActions.today()
        problem.text = ""
    }
    onOpened: fromField.forceActiveFocus()

    function asDate(day) {
        const parts = day.split("-")
        return new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]), 12, 0, 0)
    }
    function pick(first) {
        picker.first = first
        picker.initial = asDate(first ? fromDay : toDay)
        // The last day cannot come before the first; a later first day takes the last along.
        picker.firstDay = first ? new Date(2000, 0, 1) : asDate(fromDay)
        picker.lastDay = asDate(ExportActions.today())
        picker.open()
    }
    function save() {
        problem.text = ExportActions.rangeProblem(fromDay, toDay)
        if (problem.text.length > 0)
            return
        fileDialog.currentFolder = ExportActions.folder
        fileDialog.selectedFile = ExportActions.suggestedFile(kind, fromDay + "-" + toDay, "csv")
        fileDialog.open()
    }

    DateTimePicker {
        id: picker
        property bool first: true
        dayOnly: true
        onPicked: (day, hour, minute) => {
            const text = Qt.formatDate(day, "yyyy-MM-dd")
            if (first) {
                dialog.fromDay = text
                if (dialog.toDay < text)
                    dialog.toDay = text
                toField.forceActiveFocus()
            } else {
                dialog.toDay = text
                saveButton.forceActiveFocus()
            }
            problem.text = ""
        }
    }

    ColumnLayout {
        spacing: RukkaTheme.spaceS
        Label { text: "From"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        PickerField {
            id: fromField
            objectName: "exportFromField"
            Layout.preferredWidth: 280
            text: ExportActions.dayText(dialog.fromDay)
            onActivated: dialog.pick(true)
        }
        Label { text: "To"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.DemiBold; color: RukkaTheme.grey }
        PickerField {
            id: toField
            objectName: "exportToField"
            Layout.preferredWidth: 280
            text: ExportActions.dayText(dialog.toDay)
            onActivated: dialog.pick(false)
        }
        Label {
            id: problem
            objectName: "exportRangeProblem"
            Layout.maximumWidth: 280
            wrapMode: Text.WordWrap
            color: RukkaTheme.error
            visible: text.length > 0
        }
    }

    // Saving asks for the file first, so it is an action that leaves the dialog open until then.
    footer: DialogButtonBox {
        standardButtons: DialogButtonBox.Cancel
        Button {
            id: saveButton
            objectName: "exportSaveButton"
            text: "Save as…"
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.save()
            Keys.onReturnPressed: dialog.save()
            Keys.onEnterPressed: dialog.save()
        }
    }

    FileChooser {
        id: fileDialog
        objectName: "exportFileDialog"
        title: "Save CSV file"
        fileMode: FileChooser.SaveFile
        nameFilters: ["CSV files (*.csv)"]
        defaultSuffix: "csv"
        onAccepted: {
            dialog.exported(dialog.fromDay, dialog.toDay, selectedFile)
            dialog.close()
        }
    }
}
