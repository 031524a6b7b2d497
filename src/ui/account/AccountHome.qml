import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The Account tab: who is signed in, the settings, and sign-out (which asks first).
Page {
    id: page
    objectName: "accountHome"
    property var container
    readonly property var moduleLabels: ["Khata only", "POS only", "Khata + POS"]
    readonly property var languageLabels: ["Roman Urdu", "Urdu", "English", "Sindhi"]

    AccountViewModel {
        id: account
        container: page.container
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader { title: "Account"; scrolled: body.scrolled }

    PageContent {
        id: body
        anchors.fill: parent

        // The business and the phone it is signed in with.
        Pane {
            objectName: "accountCard"
            width: parent.width
            padding: 16
            background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
            RowLayout {
                width: parent.width
                spacing: 14
                Rectangle {
                    width: 48; height: 48; radius: 24
                    color: RukkaTheme.paleBlue
                    Icon { anchors.centerIn: parent; name: "storefront"; size: 26 }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        objectName: "accountBusiness"
                        text: account.businessName.length > 0 ? account.businessName : "My Business"
                        font.pixelSize: 17
                        font.bold: true
                        color: RukkaTheme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "accountPhone"
                        text: account.phone
                        color: RukkaTheme.grey
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Pane {
            objectName: "noKeyringNotice"
            visible: !account.keepsSession
            width: parent.width
            padding: 12
            background: Rectangle { color: RukkaTheme.warningBackground; radius: 12 }
            RowLayout {
                width: parent.width
                spacing: 10
                Icon { name: "info"; size: 20; color: RukkaTheme.warningText; Layout.alignment: Qt.AlignTop }
                Label {
                    text: "This computer has no keyring: you will sign in again next time"
                    color: RukkaTheme.warningText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        // Settings rows: each opens its sheet.
        Pane {
            width: parent.width
            padding: 0
            topPadding: 6
            bottomPadding: 6
            background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
            Column {
                width: parent.width
                AccountRow {
                    id: modulesRow
                    objectName: "modulesRow"
                    iconName: "dashboard"
                    title: "Modules"
                    value: page.container ? page.moduleLabels[page.container.moduleAccess.index] : ""
                    onClicked: page.openSheet(moduleSheet, page.container.moduleAccess.index, modulesRow)
                }
                Rectangle { width: parent.width - 32; x: 16; height: 1; color: RukkaTheme.divider }
                AccountRow {
                    id: languageRow
                    objectName: "languageRow"
                    iconName: "translate"
                    title: "Language"
                    value: page.container ? page.languageLabels[page.container.language.index] : ""
                    onClicked: page.openSheet(languageSheet, page.container.language.index, languageRow)
                }
            }
        }

        Button {
            objectName: "signOutButton"
            text: "Sign out"
            icon.source: ""
            width: parent.width
            onClicked: signOutDialog.open()
        }
    }

    function openSheet(component, current, returnTo) {
        const sheet = component.createObject(page, { current: current })
        sheet.finished.connect(function () {
            sheet.destroy()
            returnTo.forceActiveFocus()
        })
        sheet.open()
    }

    component AccountRow: ItemDelegate {
        id: row
        property string iconName: ""
        property string title: ""
        property string value: ""
        width: parent ? parent.width : 0
        contentItem: RowLayout {
            spacing: 16
            Icon { name: row.iconName; size: 24; color: RukkaTheme.linkBlue }
            Label {
                text: row.title
                font.pixelSize: 15
                font.weight: Font.Medium
                color: RukkaTheme.text
                Layout.fillWidth: true
            }
            Label {
                text: row.value
                color: RukkaTheme.grey
            }
            Icon { name: "chevron_right"; size: 22; color: RukkaTheme.grey }
        }
    }

    Dialog {
        id: signOutDialog
        objectName: "signOutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent ? parent.width - 32 : 400)
        modal: true
        title: "Sign out?"
        Overlay.modal: Rectangle { color: RukkaTheme.barrier }
        background: Rectangle { color: "white"; radius: 20 }
        onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
        header: Label {
            text: signOutDialog.title
            font.pixelSize: RukkaTheme.titleSize
            font.bold: true
            color: RukkaTheme.text
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
        }

        Label {
            width: signOutDialog.availableWidth
            wrapMode: Text.Wrap
            color: RukkaTheme.grey
            text: account.keepsSession ? "You will need your phone and a new code to sign in again."
                                        : "You will need your phone and a new code to sign in again. This computer has no keyring, so nothing of this sign-in is kept."
        }
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            padding: 16
            spacing: 8
            background: Item { }
            Button {
                id: cancelButton
                objectName: "cancelSignOutButton"
                text: "Cancel"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmSignOutButton"
                text: "Sign out"
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Keys.onReturnPressed: signOutDialog.accept()
                Keys.onEnterPressed: signOutDialog.accept()
            }
        }
        onAccepted: page.container.signOut()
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
