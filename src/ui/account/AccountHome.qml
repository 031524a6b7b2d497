import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import RukkaBooks

// The Account tab: the business card, the shortcuts (setup, businesses, cash book, settings), the ad
// slots of the account page, the server the books sync with, and sign-out.
Page {
    id: page
    objectName: "accountHome"
    property App container
    readonly property ShopAdsController ads: container ? container.ads : null
    readonly property BackupController backup: container ? container.backup : null
    readonly property list<string> moduleLabels: ["Khata only", "POS only", "Khata + POS"]
    readonly property list<string> languageLabels: ["Roman Urdu", "Urdu", "English", "Sindhi"]

    AccountViewModel {
        id: account
        container: page.container
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: Column {
        AdSlot {
            width: parent.width
            ads: page.ads
            placement: "account"
            position: "above_heading"
            bottomSpacing: 4
        }
        AppHeader {
            id: bar
            objectName: "accountHeader"
            width: parent.width
            title: "Account"
            scrolled: body.scrolled
            AdSlot {
                ads: page.ads
                placement: "account"
                position: "beside_customers"
                compact: true
                cornerColor: "white"
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            }
        }
    }

    PageContent {
        id: body
        objectName: "accountBody"
        anchors.fill: parent

        AdSlot {
            width: parent.width
            ads: page.ads
            placement: "account"
            position: "header"
            bottomSpacing: 8
        }

        // The business: its logo, name, type, contact and address on the brand gradient.
        FadeSlideIn {
            width: parent.width
            height: card.height
            Item {
                id: card
                objectName: "accountCard"
                width: parent.width
                height: cardRow.implicitHeight + 40
                Shape {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        readonly property real r: 20
                        strokeWidth: -1
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0; x2: card.width; y2: card.height
                            GradientStop { position: 0; color: RukkaTheme.navy }
                            GradientStop { position: 1; color: RukkaTheme.primary }
                        }
                        startX: r; startY: 0
                        PathLine { x: card.width - 20; y: 0 }
                        PathArc { x: card.width; y: 20; radiusX: 20; radiusY: 20 }
                        PathLine { x: card.width; y: card.height - 20 }
                        PathArc { x: card.width - 20; y: card.height; radiusX: 20; radiusY: 20 }
                        PathLine { x: 20; y: card.height }
                        PathArc { x: 0; y: card.height - 20; radiusX: 20; radiusY: 20 }
                        PathLine { x: 0; y: 20 }
                        PathArc { x: 20; y: 0; radiusX: 20; radiusY: 20 }
                    }
                }
                RowLayout {
                    id: cardRow
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: RukkaTheme.spaceL
                    PosImageAvatar {
                        objectName: "accountLogo"
                        name: account.cardName
                        imagePath: account.logoPath
                        isLogo: true
                        icon: " "
                        radiusSize: 28
                        Layout.alignment: Qt.AlignTop
                        Icon { anchors.centerIn: parent; visible: account.logoPath.length === 0; name: "storefront"; size: 28 }
                    }
                    ColumnLayout {
                        spacing: RukkaTheme.spaceXs
                        Layout.fillWidth: true
                        Label {
                            objectName: "accountBusiness"
                            text: account.cardName
                            font.pixelSize: RukkaTheme.sheetTitleSize
                            font.weight: Font.ExtraBold
                            color: "white"
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "accountType"
                            visible: text.length > 0
                            text: account.typeLabel
                            font.pixelSize: RukkaTheme.smallSize
                            font.weight: Font.DemiBold
                            color: Qt.rgba(1, 1, 1, 0.9)
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "accountPhone"
                            visible: text.length > 0
                            text: account.cardContact
                            color: Qt.rgba(1, 1, 1, 0.85)
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "accountAddress"
                            visible: text.length > 0
                            text: account.cardAddress
                            font.pixelSize: RukkaTheme.captionSize
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: Qt.rgba(1, 1, 1, 0.75)
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        AdSlot {
            width: parent.width
            ads: page.ads
            placement: "account"
            position: "middle"
            bottomSpacing: 8
        }

        Pane {
            objectName: "noKeyringNotice"
            visible: !account.keepsSession
            width: parent.width
            padding: RukkaTheme.spaceM
            background: Rectangle { color: RukkaTheme.warningBackground; radius: RukkaTheme.boxRadius }
            RowLayout {
                width: parent.width
                spacing: 10
                Icon { name: "info"; size: 20; color: RukkaTheme.warningText; Layout.alignment: Qt.AlignTop }
                Label {
                    text: "This computer has no keyring: at the next start your books open offline until you sign in again"
                    color: RukkaTheme.warningText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        // The shortcuts; the cash book only where the khata module is on.
        FadeSlideIn {
            extraMs: 60
            width: parent.width
            height: shortcuts.height
            Pane {
                id: shortcuts
                width: parent.width
                padding: 0
                topPadding: 6
                bottomPadding: 6
                background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
                Column {
                    width: parent.width
                    ShortcutTile {
                        id: setupRow
                        objectName: "businessSetupRow"
                        iconName: "store"
                        title: "Business setup"
                        subtitle: "Type, name, logo, contact, address, printer"
                        onClicked: page.openBusinessSetup()
                    }
                    ShortcutTile {
                        id: switcherRow
                        objectName: "switchBusinessRow"
                        iconName: "swap_horiz"
                        title: "Karobar badlein"
                        subtitle: "Switch, add or delete a business"
                        onClicked: page.openSwitcher()
                    }
                    ShortcutTile {
                        objectName: "cashbookRow"
                        visible: page.container ? page.container.moduleAccess.index !== 1 : true
                        iconName: "account_balance_wallet"
                        title: "Rokar / Cashbook"
                        subtitle: "Cash in, cash out"
                        onClicked: page.openPage(cashBookPage)
                    }
                    ShortcutTile {
                        objectName: "rokarHubRow"
                        iconName: "hub"
                        title: "Rokar hub"
                        subtitle: "Cashbook, categories, items, POS"
                        onClicked: page.openPage(rokarHubPage)
                    }
                    ShortcutTile {
                        id: modulesRow
                        objectName: "modulesRow"
                        iconName: "dashboard"
                        title: "Module access"
                        subtitle: page.container ? page.moduleLabels[page.container.moduleAccess.index] : ""
                        onClicked: page.openSheet(moduleSheet, page.container.moduleAccess.index, modulesRow)
                    }
                    ShortcutTile {
                        id: languageRow
                        objectName: "languageRow"
                        iconName: "translate"
                        title: "Language"
                        subtitle: page.container ? page.languageLabels[page.container.language.index] : ""
                        onClicked: page.openSheet(languageSheet, page.container.language.index, languageRow)
                    }
                    ShortcutTile {
                        objectName: "backUpRow"
                        iconName: "backup"
                        title: "Back up now"
                        subtitle: "Save every business's books in one file"
                        onClicked: {
                            backupSaveDialog.currentFolder = page.backup.backupsFolder
                            backupSaveDialog.selectedFile = page.backup.suggestedFile()
                            backupSaveDialog.open()
                        }
                    }
                    ShortcutTile {
                        objectName: "restoreRow"
                        iconName: "restore"
                        title: "Restore from backup…"
                        subtitle: "Replace the books with those of a backup file"
                        onClicked: {
                            backupOpenDialog.currentFolder = page.backup.backupsFolder
                            backupOpenDialog.open()
                        }
                    }
                }
            }
        }

        // Which server the books are sent to, so a shop with its own server can check it.
        RowLayout {
            width: parent.width
            spacing: RukkaTheme.spaceS
            Icon { name: "dns"; size: 18; color: RukkaTheme.grey }
            Label {
                text: "Syncs with"
                color: RukkaTheme.grey
                font.pixelSize: RukkaTheme.smallSize
            }
            Label {
                objectName: "serverAddressLabel"
                text: page.container ? page.container.serverAddress : ""
                color: RukkaTheme.text
                font.pixelSize: RukkaTheme.smallSize
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
                Layout.fillWidth: true
                Accessible.name: "Syncs with " + text
            }
        }

        Button {
            objectName: "signOutButton"
            text: "Sign out"
            icon.source: ""
            width: parent.width
            contentItem: Row {
                spacing: RukkaTheme.spaceS
                Item { width: Math.max(0, (parent.width - 28 - signOutLabel.implicitWidth) / 2); height: 1 }
                Icon { name: "logout"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                Label { id: signOutLabel; text: "Sign out"; color: RukkaTheme.linkBlue; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            Accessible.name: "Sign out"
            onClicked: page.container.signOut()
        }

        AdSlot {
            width: parent.width
            ads: page.ads
            placement: "account"
            position: "bottom"
        }
    }

    KarobarSwitcherModel {
        id: karobars
        container: page.container
        onFailed: (message) => toast.show(message)
    }
    // Notices go to the window's own, which shows above any open sheet; a notice of the page's own would
    // be drawn under a sheet the page opened.
    QtObject {
        id: toast
        function show(message) {
            const window = page.ApplicationWindow.window
            if (window && window.showToast)
                window.showToast(message)
        }
    }

    FileChooser {
        id: backupSaveDialog
        objectName: "backupSaveDialog"
        title: "Back up to"
        fileMode: FileChooser.SaveFile
        defaultSuffix: "rukkabackup"
        nameFilters: ["Rukka Books backups (*.rukkabackup)"]
        onAccepted: page.backup.backUpNow(selectedFile)
    }

    FileChooser {
        id: backupOpenDialog
        objectName: "backupOpenDialog"
        title: "Restore from backup"
        fileMode: FileChooser.OpenFile
        nameFilters: ["Rukka Books backups (*.rukkabackup)", "All files (*)"]
        onAccepted: {
            if (selectedFile.toString() === "")
                return
            restoreDialog.file = selectedFile
            restoreDialog.open()
        }
    }

    Dialog {
        id: restoreDialog
        objectName: "restoreDialog"
        property url file
        anchors.centerIn: Overlay.overlay
        modal: true
        title: "Restore this backup?"
        standardButtons: Dialog.Cancel | Dialog.Ok
        // The layout gives the text its width: a width taken from the dialog would feed its wrapped height
        // back into the dialog's.
        ColumnLayout {
            Label {
                Layout.preferredWidth: Math.min(372, page.width - 80)
                wrapMode: Text.WordWrap
                text: "The books on this computer are replaced by those in the backup. They are first saved in the "
                      + "backups folder, so nothing is lost."
            }
        }
        onAccepted: page.backup.restoreFrom(file)
    }

    // Shown while a backup or restore runs; the books cannot be changed meanwhile.
    Popup {
        objectName: "backupProgress"
        anchors.centerIn: Overlay.overlay
        width: Math.min(360, page.width - 32)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: page.backup ? page.backup.busy : false
        contentItem: Column {
            spacing: RukkaTheme.spaceM
            Label { text: "Working on your backup…"; font.weight: Font.DemiBold }
            ProgressBar { width: parent.width; from: 0; to: 1; value: page.backup ? page.backup.progress : 0 }
        }
    }

    Connections {
        target: page.backup
        function onFinished(ok, message) { toast.show(message) }
    }

    // Reached by its shortcut: the keyboard starts on the first row.
    function focusFirst() { setupRow.forceActiveFocus(Qt.ShortcutFocusReason) }

    function openSwitcher() {
        const sheet = switcherSheet.createObject(page, { model: karobars })
        sheet.notice.connect(function (message) { toast.show(message) })
        sheet.finished.connect(function () {
            sheet.destroy()
            switcherRow.forceActiveFocus()
        })
        sheet.open()
    }
    // Also opened from the first-launch sheet, above it.
    function openBusinessSetup() {
        const popup = pagePopup.createObject(page, { page: setupPage })
        popup.finished.connect(function () {
            popup.destroy()
            setupRow.forceActiveFocus()
        })
        popup.open()
        return popup
    }
    function openPage(component) {
        const popup = pagePopup.createObject(page, { page: component })
        popup.finished.connect(function () { popup.destroy() })
        popup.open()
    }

    Component { id: pagePopup; PagePopup { } }
    Component { id: setupPage; BusinessSetupScreen { container: page.container } }
    Component { id: switcherSheet; KarobarSwitcherSheet { } }
    Component { id: cashBookPage; CashBookPage { container: page.container } }
    Component { id: rokarHubPage; RokarHubPage { } }

    function openSheet(component, current, returnTo) {
        const sheet = component.createObject(page, { current: current })
        sheet.finished.connect(function () {
            sheet.destroy()
            returnTo.forceActiveFocus()
        })
        sheet.open()
    }

    // One shortcut: a pale round badge with the icon, the title in bold and the subtitle under it.
    component ShortcutTile: ItemDelegate {
        id: row
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        width: parent ? parent.width : 0
        height: visible ? implicitHeight : 0
        // Read out by screen readers; the row draws its own title and subtitle.
        text: row.title
        Accessible.role: Accessible.Button
        Accessible.name: row.title
        Accessible.description: row.subtitle
        contentItem: RowLayout {
            spacing: 14
            Rectangle {
                width: 40; height: 40; radius: RukkaTheme.sheetRadius
                color: RukkaTheme.paleBlue
                Icon { anchors.centerIn: parent; name: row.iconName; size: 22; color: RukkaTheme.primary }
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Label { text: row.title; font.pixelSize: RukkaTheme.bodySize; font.bold: true; color: RukkaTheme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                Label { text: row.subtitle; font.pixelSize: RukkaTheme.smallSize; color: RukkaTheme.grey; elide: Text.ElideRight; Layout.fillWidth: true }
            }
            Icon { name: "chevron_right"; size: 22; color: RukkaTheme.grey }
        }
    }

    Component {
        id: moduleSheet
        ModuleAccessSheet { container: page.container }
    }
    Component {
        id: languageSheet
        LanguageSheet { container: page.container }
    }
}
