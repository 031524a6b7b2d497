import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Asked at the first start when no server is configured: which server this computer syncs with.
ApplicationWindow {
    id: window
    objectName: "serverAddressWindow"
    title: "Rukka Books"
    width: 560
    height: 400
    minimumWidth: 380
    minimumHeight: 320
    visible: true
    color: RukkaTheme.pageBackground

    property alias dataDir: model.dataDir
    property alias problem: model.problem
    property alias accepted: model.accepted
    // Shown in the field at the start (a refused address, so the user can correct it).
    property string given: ""

    ServerAddressModel {
        id: model
        onDone: window.close()
        onChanged: if (!busy && problem.length > 0) address.forceActiveFocus()
    }

    function submit() {
        if (!model.busy)
            model.submit(address.text)
    }

    Pane {
        anchors.centerIn: parent
        width: Math.min(480, window.width - 32)
        padding: 24
        background: Rectangle { color: "white"; radius: RukkaTheme.sheetRadius }

        ColumnLayout {
            width: parent.width
            spacing: RukkaTheme.spaceM

            Label {
                text: "Which server do you sync with?"
                font.pixelSize: RukkaTheme.titleSize
                font.weight: Font.Bold
                color: RukkaTheme.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            Label {
                text: "Type the address your shop's server was given, for example https://books.example.pk. "
                      + "It is kept on this computer."
                color: RukkaTheme.grey
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            TextField {
                id: address
                objectName: "serverAddressField"
                text: window.given
                placeholderText: "https://books.example.pk"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                enabled: !model.busy
                focus: true
                Layout.fillWidth: true
                Accessible.name: "Server address"
                onAccepted: window.submit()
                onTextEdited: if (model.problem.length > 0) model.problem = ""
            }
            Label {
                objectName: "serverAddressProblem"
                visible: model.problem.length > 0
                text: model.problem
                color: RukkaTheme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: RukkaTheme.spaceM
                BusyIndicator {
                    running: model.busy
                    visible: model.busy
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                }
                Label {
                    visible: model.busy
                    text: "Connecting…"
                    color: RukkaTheme.grey
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "serverAddressConnect"
                    text: "Connect"
                    highlighted: true
                    enabled: !model.busy
                    onClicked: window.submit()
                    Keys.onReturnPressed: window.submit()
                    Keys.onEnterPressed: window.submit()
                }
            }
        }
    }
    Component.onCompleted: address.forceActiveFocus()
}
