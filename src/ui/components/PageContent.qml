import QtQuick
import QtQuick.Controls
import RukkaBooks

// A page's scrolling body: its content keeps at most `maxWidth` and stays centred on wide windows.
// `scrolled` tells the header when something has moved under it.
Flickable {
    id: page
    property real maxWidth: RukkaTheme.maxContentWidth
    property real sideMargin: RukkaTheme.spaceL
    default property alias content: column.data
    readonly property real contentColumnWidth: column.width
    readonly property bool scrolled: contentY > 1

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { }

    Column {
        id: column
        objectName: "pageContentColumn"
        width: Math.min(page.maxWidth, page.width - 2 * page.sideMargin)
        x: (page.width - width) / 2
        y: 16
        spacing: RukkaTheme.spaceM
    }
}
