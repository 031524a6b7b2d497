import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import RukkaBooks

// Asks for the days to export (this month so far unless changed), then where to save the CSV file, and
// hands both to `exported`. The page says where the file went.
Dialog {
    id: dialog
    objectName: "exportRangeDialog"
    property string kind: "cash-book"
    signal exported(string from, string to, url file)

    title: "Export CSV"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Cancel
    onOpened: fromField.forceActiveFocus()

    ColumnLayout {
        spacing: 8
        Label { text: "From (YYYY-MM-DD)" }
        TextField { id: fromField; objectName: "exportFromField"; text: ExportActions.monthStart(); onAccepted: toField.forceActiveFocus() }
        Label { text: "To (YYYY-MM-DD)" }
        TextField { id: toField; objectName: "exportToField"; text: ExportActions.today(); onAccepted: saveButton.clicked() }
        Label {
            id: problem
            objectName: "exportRangeProblem"
            Layout.maximumWidth: 320
            wrapMode: Text.WordWrap
            color: RukkaTheme.error
            visible: text.length > 0
        }
        Button {
            id: saveButton
            objectName: "exportSaveButton"
            text: "Save as…"
            highlighted: true
            onClicked: {
                problem.text = ExportActions.rangeProblem(fromField.text, toField.text)
                if (problem.text.length === 0)
                    fileDialog.open()
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: "Save CSV file"
        fileMode: FileDialog.SaveFile
        nameFilters: ["CSV files (*.csv)"]
        defaultSuffix: "csv"
        selectedFile: "file:" + ExportActions.fileName(dialog.kind, fromField.text.trim() + "-" + toField.text.trim(), "csv")
        onAccepted: {
            dialog.exported(fromField.text, toField.text, selectedFile)
            dialog.close()
        }
    }
}
