import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Choose the unit an item is sold in: the common units first, then the rest; typing searches by title or
// code. Finishes with the chosen code, or nothing when closed.
AppSheet {
    id: sheet
    objectName: "unitPickerSheet"
    property alias currentUnit: units.currentUnit
    initialFocus: search
    enterAction: function () { if (units.rowCount() > 0) sheet.done(units.codeAt(Math.max(0, list.currentIndex))) }

    // Held in a property rather than among the sheet's children: the model derives from a list-model
    // template that Qt 6.4's tools cannot follow to QObject.
    readonly property UnitPickerModel unitModel: UnitPickerModel { id: units }

    ColumnLayout {
        width: parent.width
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceM
            Label { text: "Unit chunein"; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text; Layout.fillWidth: true }
            RoundIconButton { objectName: "unitPickerClose"; iconName: "close"; tip: "Close"; onClicked: sheet.done(undefined) }
        }
        TextField {
            id: search
            objectName: "unitSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            placeholderText: "Units talash karein..."
            Accessible.name: "Search units"
            leftPadding: 44
            Icon {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: RukkaTheme.grey
            }
            onTextEdited: { units.query = text; list.currentIndex = 0 }
            Keys.onDownPressed: list.incrementCurrentIndex()
            Keys.onUpPressed: list.decrementCurrentIndex()
        }
        Label {
            objectName: "noUnits"
            visible: units.empty
            Layout.alignment: Qt.AlignHCenter
            text: "Koi unit nahi mili"
            color: RukkaTheme.grey
            Layout.preferredHeight: 80
            verticalAlignment: Text.AlignVCenter
        }
        ListView {
            id: list
            objectName: "unitList"
            visible: !units.empty
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(240, ((sheet.parent ? sheet.parent.height : 800) * 0.72) - 160)
            clip: true
            model: units
            currentIndex: 0
            highlightMoveDuration: 0
            ScrollBar.vertical: ScrollBar { }
            // The line "SAARI UNITS" heads the first of the other units inside that row's own delegate,
            // so it takes its own room and never lies over another row.
            delegate: Column {
                id: entry
                required property int index
                required property string title
                required property string code
                required property bool current
                readonly property bool firstOther: units.grouped && index === list.count - units.otherCount
                width: ListView.view.width
                Item {
                    visible: entry.firstOther
                    width: parent.width
                    height: visible ? 36 : 0
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: RukkaTheme.spaceXl
                        anchors.rightMargin: RukkaTheme.spaceXl
                        Label { text: "SAARI UNITS"; font.pixelSize: RukkaTheme.captionSize; font.bold: true; color: RukkaTheme.grey; Layout.fillWidth: true }
                        Label { objectName: "otherUnitsCount"; text: units.otherCountText; font.pixelSize: RukkaTheme.captionSize; font.bold: true; color: RukkaTheme.grey }
                    }
                }
                ItemDelegate {
                    id: row
                    objectName: "unit_" + entry.code
                    width: parent.width
                    highlighted: entry.ListView.isCurrentItem && search.activeFocus
                    Accessible.name: entry.title + ", " + entry.code + (entry.current ? ", current" : "")
                    onClicked: sheet.done(entry.code)
                    contentItem: RowLayout {
                        Column {
                            Layout.fillWidth: true
                            Label { text: entry.title; font.bold: true; color: entry.current ? RukkaTheme.primary : RukkaTheme.text }
                            Label { text: entry.code; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.captionSize }
                        }
                        Icon { visible: entry.current; name: "check_circle"; size: 22; color: RukkaTheme.primary }
                    }
                }
            }
        }
    }
}
