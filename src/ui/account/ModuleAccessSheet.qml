import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Which modules the bottom navigation shows. Choosing a row (click, Space or Enter) sets it and closes
// the sheet.
AppSheet {
    id: sheet
    objectName: "moduleAccessSheet"
    property App container
    property int current: 2
    initialFocus: options.count > 0 ? options.itemAt(current) : null

    function pick(index) {
        sheet.container.moduleAccess.choose(index)
        sheet.done(index)
    }

    ColumnLayout {
        width: sheet.width
        spacing: RukkaTheme.spaceXs
        Label { text: "Choose modules"; font.pixelSize: RukkaTheme.sheetTitleSize; font.weight: Font.ExtraBold; Layout.leftMargin: RukkaTheme.spaceXl }
        Label {
            text: "Pick what you want to use in the bottom navigation."
            color: RukkaTheme.grey
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
        }
        Repeater {
            id: options
            model: [["Khata only", "Show Khata + Account"], ["POS only", "Show POS + Account"],
                    ["Khata + POS", "Show Khata + POS + Account"]]
            delegate: RadioDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: "moduleOption" + index
                Layout.fillWidth: true
                Layout.leftMargin: RukkaTheme.spaceXs
                Layout.rightMargin: RukkaTheme.spaceXs
                checked: index === sheet.current
                text: modelData[0]
                contentItem: Column {
                    spacing: 2
                    Label { text: option.modelData[0]; font.pixelSize: RukkaTheme.bodySize; font.weight: Font.Medium; color: RukkaTheme.text }
                    Label { text: option.modelData[1]; font.pixelSize: RukkaTheme.smallSize; color: RukkaTheme.grey }
                }
                onClicked: sheet.pick(index)
                Keys.onReturnPressed: sheet.pick(index)
                Keys.onEnterPressed: sheet.pick(index)
                Keys.onDownPressed: if (index + 1 < options.count) options.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: if (index > 0) options.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }
}
