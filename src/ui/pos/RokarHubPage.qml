import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// "Rokar": the cash book, the categories, the items and the counter as tabs, chosen with chips or by
// swiping. It opens on the tab used last in this run.
Page {
    id: page
    objectName: "rokarHubPage"
    readonly property RokarHubModel hub: PosViews.rokarHub(page)

    background: Rectangle { color: RukkaTheme.pageBackground }

    function goTo(index) {
        if (hub.goTo(index))
            pager.currentIndex = index
    }

    Shortcut { sequence: "Ctrl+PgDown"; enabled: page.visible; onActivated: page.goTo(Math.min(pager.count - 1, page.hub.currentIndex + 1)) }
    Shortcut { sequence: "Ctrl+PgUp"; enabled: page.visible; onActivated: page.goTo(Math.max(0, page.hub.currentIndex - 1)) }

    ExportRangeDialog {
        id: salesRange
        objectName: "salesRangeDialog"
        kind: "sales"
        title: "Export sales (CSV)"
        onExported: (from, to, file) => ExportActions.sales(from, to, file)
    }
    // The window is found from the page: a Connections is not an item and has no window.
    function toast(message) {
        const window = ApplicationWindow.window
        if (window && window.showToast)
            window.showToast(message)
    }
    Connections {
        target: ExportActions
        enabled: page.visible
        function onFinished(message) { page.toast(message) }
    }

    header: ToolBar {
        implicitHeight: column.implicitHeight + 12
        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 6
            spacing: 6
            RowLayout {
                Layout.leftMargin: RukkaTheme.spaceS
                spacing: RukkaTheme.spaceS
                RoundIconButton { objectName: "backButton"; iconName: "arrow_back"; tip: "Back"; onClicked: page.goBack() }
                // The hub's name and the screen shown in it, so the items screen is never just "Rokar".
                Label {
                    objectName: "rokarTitle"
                    text: "Rokar · " + page.screenTitle(page.hub.pageKinds[page.hub.currentIndex])
                    font.pixelSize: RukkaTheme.titleSize
                    font.bold: true
                    color: RukkaTheme.text
                }
            }
            // The export sits with the chips: the header's right corner belongs to the sync status.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: RukkaTheme.spaceL
                Layout.rightMargin: RukkaTheme.spaceL
                spacing: RukkaTheme.spaceS
                ListView {
                    objectName: "rokarChips"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    orientation: ListView.Horizontal
                    spacing: RukkaTheme.spaceS
                    clip: true
                    model: page.hub.tabLabels
                    delegate: Chip {
                        required property int index
                        required property string modelData
                        objectName: "rokarChip_" + modelData
                        text: modelData
                        chosen: index === page.hub.currentIndex
                        scale: checked ? 1 : 0.96
                        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                        onClicked: page.goTo(index)
                    }
                }
                Button {
                    objectName: "exportSalesButton"
                    text: "Export sales"
                    flat: true
                    enabled: !ExportActions.busy
                    onClicked: salesRange.open()
                }
            }
        }
    }

    SwipeView {
        id: pager
        objectName: "rokarPager"
        anchors.fill: parent
        clip: true
        // Opens on the remembered page without animating, once its pages exist; only then do page changes
        // count as the user's. A change of module access rebuilds the pages, passing through others on
        // the way: once it is over they are placed again on the hub's page.
        property bool ready: false
        property bool rebuilding: false
        function place() {
            contentItem.highlightMoveDuration = 0
            currentIndex = page.hub.currentIndex
            contentItem.highlightMoveDuration = 280
            ready = true
        }
        function placeAfterRebuild() {
            rebuilding = false
            if (count === page.hub.pageKinds.length)
                place()
        }
        onCountChanged: if (!ready && !rebuilding && count === page.hub.pageKinds.length) place()
        onCurrentIndexChanged: if (ready) page.hub.pageChanged(currentIndex)
        Repeater {
            model: page.hub.pageKinds
            delegate: Loader {
                id: tabLoader
                required property string modelData
                active: true
                // The pages beside the shown one stay visible in the pager: only the shown one takes keys.
                Binding {
                    target: tabLoader.item
                    property: "current"
                    value: tabLoader.SwipeView.isCurrentItem
                    when: tabLoader.item !== null && tabLoader.item.hasOwnProperty("current")
                }
                sourceComponent: modelData === "cashbook" ? cashbookPage : modelData === "categories" ? categoriesPage
                               : modelData === "items" ? itemsPage : counterPage
            }
        }
    }

    Connections {
        target: page.hub
        function onTabsChanged() {
            pager.ready = false
            pager.rebuilding = true
            Qt.callLater(pager.placeAfterRebuild)
        }
    }

    function screenTitle(kind) {
        return kind === "cashbook" ? "Cashbook" : kind === "categories" ? "Categories" : kind === "items" ? "Mere items" : "POS"
    }

    // Opened over the Account tab there is no stack to go back in: whoever opened it closes it.
    signal closeRequested()
    function goBack() {
        if (page.StackView.view)
            page.StackView.view.pop()
        else
            page.closeRequested()
    }

    Component { id: categoriesPage; CategoriesPage { inHub: true } }
    Component { id: itemsPage; ItemsPage { inHub: true } }
    Component { id: counterPage; PosScreenPage { inHub: true } }
    Component { id: cashbookPage; CashBookPage { objectName: "cashbookSlot"; inHub: true; container: App } }
}
