import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The signed-in home: one tab per module switched on, every tab kept alive, a bottom navigation bar.
// Ctrl+1, 2, 3 choose a tab; Tab reaches the navigation bar like any other control.
Page {
    id: shell
    objectName: "homeShell"
    property App container

    // Module access: 0 khataOnly, 1 salesOnly, 2 both.
    readonly property int mode: container ? container.moduleAccess.index : 2
    readonly property list<string> tabs: mode === 0 ? ["khata", "account"] : mode === 1 ? ["sales", "account"]
                                                                           : ["khata", "sales", "account"]
    property int selected: 0
    readonly property int shownIndex: Math.min(selected, tabs.length - 1)
    readonly property string currentTab: tabs[shownIndex]
    property bool firstLaunchChecked: false
    property bool setupShowing: false

    // Maps from a tab's key.
    readonly property var tabLabels: ({ khata: "Khata", sales: "POS", account: "Account" })
    // Filled when selected, outlined otherwise.
    readonly property var tabIcons: ({ khata: ["people_outline", "people"], sales: ["point_of_sale", "point_of_sale"],
                                       account: ["person_outline", "person"] })

    onTabsChanged: if (selected >= tabs.length) selected = tabs.length - 1

    function goTo(index) {
        if (index >= 0 && index < tabs.length && index !== selected)
            selected = index
    }

    // A tab chosen by its shortcut hands the keyboard to its page's first useful control, so the user
    // can go on typing there instead of tabbing through the navigation.
    function goToByKey(index) {
        goTo(index)
        Qt.callLater(shell.focusShownTab)
    }
    readonly property Item shownScreen: currentTab === "khata" ? khataHome : currentTab === "sales" ? salesHome
                                                                                                 : accountHome
    readonly property Item shownPage: shownScreen && shownScreen.currentItem !== undefined ? shownScreen.currentItem
                                                                                           : shownScreen
    function focusShownTab() {
        const page = shownPage
        if (!page || !page.visible)
            return
        if (typeof page.focusFirst === "function")
            page.focusFirst()
        else if (typeof page.refocus === "function")
            page.refocus()
    }

    Shortcut { sequence: "Ctrl+1"; onActivated: shell.goToByKey(0) }
    Shortcut { sequence: "Ctrl+2"; onActivated: shell.goToByKey(1) }
    Shortcut { sequence: "Ctrl+3"; onActivated: shell.goToByKey(2) }

    background: Rectangle { color: RukkaTheme.pageBackground }

    header: Column {
        OfflineSignInBanner {
            width: parent.width
            container: shell.container
        }
        SaveProblemBanner {
            width: parent.width
            // The container may not have the property yet; then nothing shows.
            message: shell.container ? (shell.container.saveProblem || "") : ""
        }
        // Until a backup is made again: the daily one could not be (no room on the disk, …).
        SaveProblemBanner {
            objectName: "backupProblemBanner"
            width: parent.width
            message: shell.container && shell.container.backup ? (shell.container.backup.problem || "") : ""
        }
        RefusedChangesBanner {
            width: parent.width
            container: shell.container
        }
    }

    // Every tab's screen stays built; only the selected one shows.
    Item {
        anchors.fill: parent
        KhataHome {
            id: khataHome
            anchors.fill: parent
            container: shell.container
            visible: shell.currentTab === "khata"
        }
        SalesHome {
            id: salesHome
            anchors.fill: parent
            visible: shell.currentTab === "sales"
        }
        AccountHome {
            id: accountHome
            anchors.fill: parent
            container: shell.container
            visible: shell.currentTab === "account"
        }
        SyncStatus {
            container: shell.container
            // A page that carries its own (the counter, in its top bar) hides this one.
            visible: !(shell.shownPage && shell.shownPage.ownsSyncStatus === true)
            compact: shell.width < 640
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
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
        Row {
            // Destinations stay close together on wide windows. A plain row: a layout rearranging while
            // the repeater replaces its items (module access changed) can touch one already gone.
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0
            Repeater {
                model: shell.tabs
                delegate: AbstractButton {
                    id: destination
                    objectName: "tab_" + modelData
                    required property string modelData
                    required property int index
                    readonly property bool current: index === shell.shownIndex
                    width: Math.min(160, navigation.width / Math.max(1, shell.tabs.length))
                    height: navigation.height
                    focusPolicy: Qt.StrongFocus
                    text: shell.tabLabels[modelData]
                    Accessible.role: Accessible.PageTab
                    onClicked: shell.goTo(index)
                    Keys.onReturnPressed: shell.goTo(index)
                    Keys.onEnterPressed: shell.goTo(index)
                    Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onRightPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)

                    background: Item { }
                    contentItem: Item {
                        Rectangle {
                            id: pill
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 10
                            width: 64
                            height: 32
                            radius: RukkaTheme.cardRadius
                            color: destination.current ? RukkaTheme.paleBlue
                                 : destination.hovered ? RukkaTheme.hoverFill : "transparent"
                            Behavior on color { ColorAnimation { duration: 280 } }
                            Icon {
                                anchors.centerIn: parent
                                name: shell.tabIcons[destination.modelData][destination.current ? 1 : 0]
                                size: destination.current ? 24 : 22
                                color: destination.current ? RukkaTheme.linkBlue : RukkaTheme.grey
                            }
                            Rectangle {
                                objectName: "focusRing"
                                anchors.fill: parent
                                anchors.margins: -3
                                radius: 19
                                color: "transparent"
                                border.width: 2
                                border.color: RukkaTheme.focusRing
                                visible: destination.visualFocus
                            }
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 46
                            text: destination.text
                            font.pixelSize: RukkaTheme.captionSize
                            font.weight: destination.current ? Font.Bold : Font.Medium
                            color: destination.current ? RukkaTheme.linkBlue : RukkaTheme.grey
                        }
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
        sheet.businessSetupRequested.connect(function () { accountHome.openBusinessSetup() })
        sheet.finished.connect(function () { shell.setupShowing = false; sheet.destroy() })
        sheet.open()
    }

    Component {
        id: setupSheet
        FirstLaunchSetupSheet { container: shell.container }
    }
}
