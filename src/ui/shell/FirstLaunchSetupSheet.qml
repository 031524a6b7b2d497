import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Offered once per machine: modules and language, an optional business setup, and "Continue" (also
// Enter). It scrolls when the window is short.
AppSheet {
    id: sheet
    objectName: "firstLaunchSheet"
    property App container
    // Asks the shell to open the business setup page above this sheet.
    signal businessSetupRequested()
    dismissible: false
    initialFocus: modules.count > 0 ? modules.itemAt(mode) : null
    enterAction: finish

    readonly property int mode: container ? container.moduleAccess.index : 2
    readonly property int language: container ? container.language.index : 0

    function finish() {
        sheet.container.markFirstLaunchDone()
        sheet.done(true)
    }

    ColumnLayout {
        width: sheet.width - 40
        x: 20
        spacing: 10
        Label { text: "Quick setup"; font.pixelSize: RukkaTheme.sheetTitleSize; font.bold: true; color: RukkaTheme.text }
        Label { text: "First time start: choose your preferred settings."; color: RukkaTheme.grey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        Label { text: "Module access"; font.bold: true; color: RukkaTheme.text; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: RukkaTheme.spaceS
            Repeater {
                id: modules
                model: ["Khata only", "POS only", "Khata + POS"]
                delegate: Chip {
                    required property string modelData
                    required property int index
                    objectName: "setupModule" + index
                    text: modelData
                    chosen: index === sheet.mode
                    onClicked: sheet.container.moduleAccess.choose(index)
                }
            }
        }
        Label { text: "Language"; font.bold: true; color: RukkaTheme.text; Layout.topMargin: 6 }
        Flow {
            Layout.fillWidth: true
            spacing: RukkaTheme.spaceS
            Repeater {
                model: ["Roman Urdu", "Urdu", "English", "Sindhi"]
                delegate: Chip {
                    required property string modelData
                    required property int index
                    objectName: "setupLanguage" + index
                    text: modelData
                    chosen: index === sheet.language
                    onClicked: sheet.container.language.choose(index)
                }
            }
        }
        Button {
            objectName: "businessSetupButton"
            text: "Business setup (optional)"
            icon.source: ""
            Layout.fillWidth: true
            Layout.topMargin: RukkaTheme.spaceS
            onClicked: sheet.businessSetupRequested()
            contentItem: Row {
                spacing: RukkaTheme.spaceS
                Item { width: Math.max(0, (parent.width - setupIcon.width - setupLabel.implicitWidth - 8) / 2); height: 1 }
                Icon { id: setupIcon; name: "store"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                Label { id: setupLabel; text: "Business setup (optional)"; color: RukkaTheme.linkBlue; font.weight: Font.DemiBold; font.pixelSize: RukkaTheme.bodySize; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Button {
            objectName: "continueButton"
            text: "Continue"
            highlighted: true
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            onClicked: sheet.finish()
        }
    }
}
