import QtQuick
import QtQuick.Controls
// Qualified, so that it cannot shadow the application's style (which builds on Material).
import QtQuick.Controls.Material as M
import RukkaBooks

// The header bar of a page: transparent, the title 18 bold, and a hairline shadow once the content
// has scrolled under it (`scrolled`). Actions go at the end; `leading` holds a back button.
ToolBar {
    id: header
    property string title: ""
    property bool scrolled: false
    default property alias actions: trailing.data
    property alias leading: leadingRow.data
    // Room kept free at the end (the sync status sits over the top right of the window).
    property real trailingMargin: 0

    M.Material.elevation: scrolled ? 0.5 : 0

    Label {
        objectName: "headerTitle"
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        text: header.title
        font.pixelSize: RukkaTheme.titleSize
        font.bold: true
        color: RukkaTheme.text
        elide: Text.ElideRight
    }
    Row {
        id: leadingRow
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: RukkaTheme.spaceXs
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: header.trailingMargin
        anchors.verticalCenter: parent.verticalCenter
        spacing: RukkaTheme.spaceXs
    }
}
