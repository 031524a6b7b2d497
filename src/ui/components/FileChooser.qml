import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs as D
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import RukkaBooks

// The one file dialog of the application, for saving, opening and choosing a folder. Where the desktop
// offers its own dialogs (GTK or the desktop portal) those are used; otherwise this one: it takes a whole
// path typed as the name, keeps the typed name while moving between folders, scrolls with the wheel and
// shows the chosen row readably. Used like Qt's FileDialog: set the properties, open(), then read
// selectedFile (or selectedFolder) in onAccepted. A popup, not an item, so it takes no place in the
// layout or dialog it is declared in.
Popup {
    id: chooser
    enum Mode { OpenFile, SaveFile, Folder }

    property string title: ""
    property int fileMode: FileChooser.OpenFile
    property list<string> nameFilters: []
    property string defaultSuffix: ""
    property url currentFolder
    property url selectedFile
    readonly property url selectedFolder: selectedFile
    signal accepted()
    signal rejected()

    readonly property bool useNative: FileChooserSupport.nativeDialogs

    // Takes what the dialog shows, as its button does; nothing when it is not open.
    function accept() {
        if (chooser.visible && !chooser.useNative)
            chooser.take()
    }
    function reject() {
        if (chooser.opened)
            chooser.close()
    }

    property bool finishing: false
    property string replacing: ""
    // The name offered when the dialog opened, given back after a folder was typed into the name field.
    property string suggestedName: ""

    function prepare() {
        chooser.finishing = false
        if (chooser.useNative) {
            nativeLoader.active = true
            const d = nativeLoader.item
            d.title = chooser.title
            d.currentFolder = FileChooserSupport.usableFolder(chooser.currentFolder)
            if (chooser.fileMode !== FileChooser.Folder) {
                d.nameFilters = chooser.nameFilters
                d.defaultSuffix = chooser.defaultSuffix
                if (chooser.selectedFile.toString() !== "")
                    d.selectedFile = chooser.selectedFile
            }
            d.open()
            return
        }
        // A folder that has gone (a removed USB drive) opens Documents instead.
        const start = chooser.selectedFile.toString() !== "" && chooser.fileMode === FileChooser.SaveFile
                          ? FileChooserSupport.parentFolder(chooser.selectedFile) : chooser.currentFolder
        chooser.currentFolder = FileChooserSupport.usableFolder(start)
        chooser.suggestedName = chooser.fileMode === FileChooser.SaveFile ? FileChooserSupport.fileName(chooser.selectedFile) : ""
        nameField.text = chooser.suggestedName
        list.currentIndex = -1
        problem.text = ""
        chooser.replacing = ""
    }

    function goTo(folder) {
        chooser.currentFolder = folder
        list.currentIndex = -1
        problem.text = ""
    }
    function take() {
        problem.text = ""
        if (chooser.fileMode === FileChooser.Folder) {
            const isRow = list.currentIndex >= 0 && folders.get(list.currentIndex, "fileIsDir")
            chooser.finish(isRow ? folders.get(list.currentIndex, "fileUrl") : chooser.currentFolder)
            return
        }
        const typed = nameField.text.trim()
        if (typed.length === 0) {
            problem.text = chooser.fileMode === FileChooser.SaveFile ? "Type a name for the file." : "Choose a file."
            nameField.forceActiveFocus()
            return
        }
        // A folder typed or picked: go into it.
        const asFolder = FileChooserSupport.resolve(chooser.currentFolder, typed, "")
        if (FileChooserSupport.isFolder(asFolder)) {
            chooser.goTo(asFolder)
            nameField.text = chooser.fileMode === FileChooser.SaveFile ? chooser.suggestedName : ""
            nameField.forceActiveFocus()
            return
        }
        const file = FileChooserSupport.resolve(chooser.currentFolder, typed,
                                                chooser.fileMode === FileChooser.SaveFile ? chooser.defaultSuffix : "")
        const folder = FileChooserSupport.parentFolder(file)
        if (!FileChooserSupport.isFolder(folder)) {
            problem.text = "The folder " + FileChooserSupport.displayPath(folder) + " does not exist. Choose another folder."
            nameField.forceActiveFocus()
            return
        }
        if (chooser.fileMode === FileChooser.OpenFile && !FileChooserSupport.exists(file)) {
            problem.text = "There is no file " + FileChooserSupport.displayPath(file) + "."
            nameField.forceActiveFocus()
            return
        }
        if (chooser.fileMode === FileChooser.SaveFile && FileChooserSupport.exists(file)
                && chooser.replacing !== file.toString()) {
            chooser.replacing = file.toString()
            problem.text = FileChooserSupport.fileName(file) + " is already there. Press Save again to replace it."
            saveButton.forceActiveFocus()
            return
        }
        chooser.finish(file)
    }
    function finish(url) {
        chooser.selectedFile = url
        chooser.finishing = true
        chooser.close()
        chooser.accepted()
    }

    Loader {
        id: nativeLoader
        visible: false
        active: false
        sourceComponent: chooser.fileMode === FileChooser.Folder ? nativeFolder : nativeFile
    }
    Component {
        id: nativeFile
        D.FileDialog {
            fileMode: chooser.fileMode === FileChooser.SaveFile ? D.FileDialog.SaveFile : D.FileDialog.OpenFile
            onAccepted: chooser.finish(selectedFile)
            onRejected: chooser.close()
        }
    }
    Component {
        id: nativeFolder
        D.FolderDialog {
            onAccepted: chooser.finish(selectedFolder)
            onRejected: chooser.close()
        }
    }

    FolderListModel {
        id: folders
        folder: chooser.currentFolder
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        showOnlyReadable: true
        showFiles: chooser.fileMode !== FileChooser.Folder
        // "CSV files (*.csv)" → "*.csv"
        nameFilters: {
            const out = []
            for (const f of chooser.nameFilters) {
                const m = /\(([^)]*)\)/.exec(f)
                for (const p of (m ? m[1] : f).split(" "))
                    if (p.length > 0)
                        out.push(p)
            }
            return out.length > 0 && out.indexOf("*") < 0 ? out : ["*"]
        }
        caseSensitive: false
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // The desktop's own dialog shows instead of this one.
    width: chooser.useNative ? 0 : parent ? Math.min(760, parent.width - 32) : 600
    height: chooser.useNative ? 0 : parent ? Math.min(560, parent.height - 32) : 480
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: chooser.useNative ? 0 : 20
    Overlay.modal: Rectangle { color: chooser.useNative ? "transparent" : RukkaTheme.barrier }
    background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius; visible: !chooser.useNative }
    onAboutToShow: chooser.prepare()
    onOpened: {
        if (chooser.useNative)
            return
        if (chooser.fileMode === FileChooser.SaveFile) {
            nameField.forceActiveFocus()
            // The name without its suffix is selected, ready to be typed over.
            const dot = nameField.text.lastIndexOf(".")
            nameField.select(0, dot > 0 ? dot : nameField.text.length)
        } else {
            list.forceActiveFocus()
        }
    }
    onClosed: {
        if (!chooser.finishing)
            chooser.rejected()
        chooser.finishing = false
    }

    contentItem: ColumnLayout {
        visible: !chooser.useNative
        spacing: 10
        Label {
            text: chooser.title
            font.pixelSize: RukkaTheme.titleSize
            font.bold: true
            color: RukkaTheme.text
            Accessible.role: Accessible.Heading
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            ToolButton {
                objectName: "fileChooserUp"
                Accessible.name: "Up one folder"
                ToolTip.text: "Up one folder"
                ToolTip.visible: hovered
                contentItem: Icon { name: "arrow_upward"; size: 20; color: RukkaTheme.text }
                onClicked: chooser.goTo(FileChooserSupport.parentFolder(chooser.currentFolder))
            }
            Button {
                flat: true
                text: "Documents"
                onClicked: chooser.goTo(FileChooserSupport.documentsFolder)
            }
            Button {
                flat: true
                text: "Home"
                onClicked: chooser.goTo(FileChooserSupport.homeFolder)
            }
            Label {
                objectName: "fileChooserFolder"
                text: FileChooserSupport.displayPath(chooser.currentFolder)
                color: RukkaTheme.grey
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: RukkaTheme.smallRadius
            border.color: RukkaTheme.fieldBorder
            color: "white"
            ListView {
                id: list
                objectName: "fileDialogListView"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: folders
                currentIndex: -1
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Accessible.role: Accessible.List
                Accessible.name: "Files and folders"
                Keys.onReturnPressed: if (currentItem) currentItem.activate()
                Keys.onEnterPressed: if (currentItem) currentItem.activate()
                Label {
                    anchors.centerIn: parent
                    visible: list.count === 0
                    text: chooser.fileMode === FileChooser.Folder ? "No folders here" : "Nothing to show here"
                    color: RukkaTheme.grey
                }
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    readonly property url file: fileUrl
                    objectName: "fileDialogDelegate" + index
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    Accessible.name: (fileIsDir ? "Folder " : "File ") + fileName
                    function activate() {
                        if (fileIsDir) {
                            chooser.goTo(fileUrl) // the typed name stays
                        } else {
                            nameField.text = fileName
                            chooser.take()
                        }
                    }
                    onClicked: {
                        list.currentIndex = index
                        if (!fileIsDir && chooser.fileMode !== FileChooser.Folder)
                            nameField.text = fileName
                    }
                    onDoubleClicked: activate()
                    // Dark text on the pale selection, readable in every row.
                    background: Rectangle {
                        color: row.highlighted ? RukkaTheme.paleBlue : row.hovered ? RukkaTheme.hoverFill : "white"
                        Rectangle {
                            visible: row.highlighted
                            width: 3
                            height: parent.height
                            color: RukkaTheme.primary
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Icon {
                            name: row.fileIsDir ? "folder" : "description"
                            size: 20
                            color: row.fileIsDir ? RukkaTheme.primary : RukkaTheme.grey
                        }
                        Label {
                            text: row.fileName
                            color: RukkaTheme.text
                            font.weight: row.highlighted ? Font.DemiBold : Font.Normal
                            elide: Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
        RowLayout {
            visible: chooser.fileMode !== FileChooser.Folder
            spacing: 10
            Layout.fillWidth: true
            Label { text: "Name"; color: RukkaTheme.grey }
            TextField {
                id: nameField
                objectName: "fileNameTextField"
                Layout.fillWidth: true
                placeholderText: chooser.fileMode === FileChooser.SaveFile ? "File name, or a whole path" : "File name"
                Accessible.name: "File name"
                selectByMouse: true
                onTextEdited: { chooser.replacing = ""; problem.text = "" }
                onAccepted: chooser.take()
            }
        }
        Label {
            id: problem
            objectName: "fileChooserProblem"
            visible: text.length > 0
            color: RukkaTheme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            spacing: RukkaTheme.spaceS
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "fileChooserCancel"
                text: "Cancel"
                flat: true
                onClicked: chooser.reject()
            }
            Button {
                id: saveButton
                objectName: "fileChooserAccept"
                text: chooser.fileMode === FileChooser.SaveFile ? "Save"
                    : chooser.fileMode === FileChooser.Folder ? "Choose this folder" : "Open"
                highlighted: true
                onClicked: chooser.take()
                Keys.onReturnPressed: chooser.take()
                Keys.onEnterPressed: chooser.take()
            }
        }
    }
}
