import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The preferred app language. Choosing a row (click, Space or Enter) sets it and closes the sheet.
AppSheet {
    id: sheet
    objectName: "languageSheet"
    property App container
    property int current: 0
    initialFocus: options.count > 0 ? options.itemAt(current) : null

    function pick(index) {
        sheet.container.language.choose(index)
        sheet.done(index)
    }

    ColumnLayout {
        width: sheet.width
        spacing: RukkaTheme.spaceXs
        Label { text: "Choose language"; font.pixelSize: RukkaTheme.sheetTitleSize; font.weight: Font.ExtraBold; Layout.leftMargin: RukkaTheme.spaceXl }
        Label {
            text: "This saves your preferred app language."
            color: RukkaTheme.grey
            Layout.leftMargin: RukkaTheme.spaceXl
        }
        Repeater {
            id: options
            model: ["Roman Urdu", "Urdu", "English", "Sindhi"]
            delegate: RadioDelegate {
                required property string modelData
                required property int index
                objectName: "languageOption" + index
                Layout.fillWidth: true
                Layout.leftMargin: RukkaTheme.spaceXs
                Layout.rightMargin: RukkaTheme.spaceXs
                checked: index === sheet.current
                text: modelData
                font.pixelSize: RukkaTheme.bodySize
                onClicked: sheet.pick(index)
                Keys.onReturnPressed: sheet.pick(index)
                Keys.onEnterPressed: sheet.pick(index)
                Keys.onDownPressed: if (index + 1 < options.count) options.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: if (index > 0) options.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }
}
