import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import RukkaBooks

// The signed-in home: one tab per module switched on, every tab kept alive, a bottom navigation bar.
Page {
    id: shell
    objectName: "homeShell"
    property var container

    // Module access: 0 khataOnly, 1 salesOnly, 2 both.
    readonly property int mode: container ? container.moduleAccess.modeIndex : 2
    readonly property var tabs: mode === 0 ? ["khata", "account"] : mode === 1 ? ["sales", "account"]
                                                                           : ["khata", "sales", "account"]
    property int selected: 0
    readonly property int shownIndex: Math.min(selected, tabs.length - 1)
    readonly property string currentTab: tabs[shownIndex]
    property bool firstLaunchChecked: false
    property bool setupShowing: false

    onTabsChanged: if (selected >= tabs.length) selected = tabs.length - 1

    function goTo(index) {
        if (index !== selected)
            selected = index
    }

    background: Rectangle { color: RukkaTheme.pageBackground }

    // Every tab's screen stays built; only the selected one shows.
    Item {
        anchors.fill: parent
        KhataHome {
            anchors.fill: parent
            visible: shell.currentTab === "khata"
        }
        SalesHome {
            anchors.fill: parent
            visible: shell.currentTab === "sales"
        }
        AccountHome {
            anchors.fill: parent
            container: shell.container
            visible: shell.currentTab === "account"
        }
    }

    footer: Rectangle {
        id: navigation
        objectName: "bottomNavigation"
        height: RukkaTheme.navigationHeight
        color: "white"
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.top }
            height: 6
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: RukkaTheme.navShadow }
            }
        }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: shell.tabs
                delegate: Item {
                    id: destination
                    objectName: "tab_" + modelData
                    required property string modelData
                    required property int index
                    readonly property bool current: index === shell.shownIndex
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        width: 64
                        height: 32
                        radius: 16
                        color: destination.current ? RukkaTheme.paleBlue : "transparent"
                        Behavior on color { ColorAnimation { duration: 280 } }
                        Label {
                            anchors.centerIn: parent
                            text: destination.modelData === "khata" ? (destination.current ? "☷" : "☰")
                                : destination.modelData === "sales" ? "₨" : (destination.current ? "☻" : "☺")
                            font.pixelSize: destination.current ? 24 : 22
                            color: destination.current ? RukkaTheme.linkBlue : RukkaTheme.grey
                        }
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 46
                        text: destination.modelData === "khata" ? "Khata" : destination.modelData === "sales" ? "POS" : "Account"
                        font.pixelSize: 12
                        font.bold: destination.current
                        font.weight: destination.current ? Font.Bold : Font.Medium
                        color: destination.current ? RukkaTheme.linkBlue : RukkaTheme.grey
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: shell.goTo(destination.index)
                    }
                }
            }
        }
    }

    Connections {
        target: shell.container
        function onFirstLaunchSetupNeeded() {
            if (shell.visible && !shell.setupShowing)
                Qt.callLater(shell.showFirstLaunchSetup)
        }
    }
    Component.onCompleted: if (container) container.checkFirstLaunch()

    function showFirstLaunchSetup() {
        if (!shell.visible || shell.setupShowing)
            return
        shell.setupShowing = true
        const sheet = setupSheet.createObject(shell)
        sheet.finished.connect(function () { shell.setupShowing = false; sheet.destroy() })
        sheet.open()
    }

    Component {
        id: setupSheet
        FirstLaunchSetupSheet { container: shell.container }
    }
}
