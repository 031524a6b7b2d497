import QtQuick
import QtQuick.Controls
import RukkaBooks

// A small pill with how the books stand with the server.
Rectangle {
    id: pill
    objectName: "syncStatus"
    property App container
    readonly property alias state_: model.state
    readonly property alias text: label.text
    // On narrow windows only the mark shows, so the page titles stay clear.
    property bool compact: false

    SyncStatusModel {
        id: model
        container: pill.container
    }

    implicitWidth: row.implicitWidth + (compact ? 12 : 20)
    ToolTip.visible: compact && hover.hovered
    ToolTip.text: model.text
    HoverHandler { id: hover }
    implicitHeight: 28
    radius: height / 2
    color: model.state === "offline" ? RukkaTheme.warningBackground : "white"
    border.width: 1
    border.color: model.state === "offline" ? RukkaTheme.warningBorder : RukkaTheme.chipBorder

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            name: model.state === "offline" ? "cloud_off" : model.state === "syncing" ? "sync" : "cloud_done"
            color: model.state === "offline" ? RukkaTheme.warningText : RukkaTheme.linkBlue
        }
        Label {
            id: label
            objectName: "syncStatusText"
            visible: !pill.compact
            anchors.verticalCenter: parent.verticalCenter
            text: model.text
            font.pixelSize: RukkaTheme.captionSize
            font.weight: Font.Medium
            color: model.state === "offline" ? RukkaTheme.warningText : RukkaTheme.grey
        }
    }
}
