import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The Account tab: settings and sign-out.
Page {
    id: page
    objectName: "accountHome"
    property var container
    readonly property var moduleLabels: ["Khata only", "POS only", "Khata + POS"]
    readonly property var languageLabels: ["Roman Urdu", "Urdu", "English", "Sindhi"]

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: ToolBar {
        background: Rectangle { color: "transparent" }
        Label { text: "Account"; anchors.centerIn: parent; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        ItemDelegate {
            objectName: "modulesRow"
            Layout.fillWidth: true
            text: "Modules: " + (page.container ? page.moduleLabels[page.container.moduleAccess.modeIndex] : "")
            onClicked: moduleSheet.createObject(page, { current: page.container.moduleAccess.modeIndex }).open()
        }
        ItemDelegate {
            objectName: "languageRow"
            Layout.fillWidth: true
            text: "Language: " + (page.container ? page.languageLabels[page.container.language.languageIndex] : "")
            onClicked: languageSheet.createObject(page, { current: page.container.language.languageIndex }).open()
        }
        Button {
            font.capitalization: Font.MixedCase
            objectName: "signOutButton"
            text: "Sign out"
            Layout.fillWidth: true
            onClicked: page.container.signOut()
        }
        Item { Layout.fillHeight: true }
    }

    Component {
        id: moduleSheet
        ModuleAccessSheet {
            container: page.container
            onFinished: destroy()
        }
    }
    Component {
        id: languageSheet
        LanguageSheet {
            container: page.container
            onFinished: destroy()
        }
    }
}
