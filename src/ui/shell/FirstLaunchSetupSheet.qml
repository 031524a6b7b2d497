import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Offered once per machine: modules and language, an optional business setup, and "Continue".
AppSheet {
    id: sheet
    objectName: "firstLaunchSheet"
    property var container
    dismissible: false

    readonly property int mode: container ? container.moduleAccess.modeIndex : 2
    readonly property int language: container ? container.language.languageIndex : 0

    ColumnLayout {
        width: sheet.width - 40
        x: 20
        spacing: 10
        Label { text: "Quick setup"; font.pixelSize: 22; font.bold: true }
        Label { text: "First time start: choose your preferred settings."; color: RukkaTheme.grey; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        Label { text: "Module access"; font.bold: true }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: ["Khata only", "POS only", "Khata + POS"]
                delegate: Button {
                    font.capitalization: Font.MixedCase
                    required property string modelData
                    required property int index
                    objectName: "setupModule" + index
                    text: modelData
                    checkable: true
                    checked: index === sheet.mode
                    highlighted: checked
                    onClicked: sheet.container.moduleAccess.choose(index)
                }
            }
        }
        Label { text: "Language"; font.bold: true }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: ["Roman Urdu", "Urdu", "English", "Sindhi"]
                delegate: Button {
                    font.capitalization: Font.MixedCase
                    required property string modelData
                    required property int index
                    objectName: "setupLanguage" + index
                    text: modelData
                    checkable: true
                    checked: index === sheet.language
                    highlighted: checked
                    onClicked: sheet.container.language.choose(index)
                }
            }
        }
        Button {
            font.capitalization: Font.MixedCase
            objectName: "businessSetupButton"
            text: "⌂ Business setup (optional)"
            flat: false
            Layout.fillWidth: true
            enabled: false // the business setup screen arrives with the account screens
        }
        Button {
            font.capitalization: Font.MixedCase
            objectName: "continueButton"
            text: "Continue"
            highlighted: true
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            onClicked: {
                sheet.container.markFirstLaunchDone()
                sheet.done(true)
            }
        }
    }
}
