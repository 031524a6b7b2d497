import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// While the books are open without a sign-in (no keyring kept it): says that nothing syncs, and once the
// server can be reached asks the same phone for a code. Changes made meanwhile wait in the outbox.
Rectangle {
    id: banner
    objectName: "offlineBanner"
    property App container
    visible: resume.needed
    implicitHeight: visible ? content.implicitHeight + 20 : 0
    color: RukkaTheme.warningBackground

    ResumeSignInModel {
        id: resume
        container: banner.container
        onServerCameBack: banner.openSheet()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: RukkaTheme.spaceL
        anchors.rightMargin: RukkaTheme.spaceL
        spacing: 10
        Icon { name: "cloud_off"; size: 20; color: RukkaTheme.warningText }
        Label {
            objectName: "offlineText"
            text: resume.serverReachable ? "Offline: sign in to sync. The server can be reached again."
                                         : "Offline: sign in to sync. Changes are kept on this computer until then."
            color: RukkaTheme.warningText
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "offlineSignInButton"
            text: "Sign in"
            flat: true
            onClicked: banner.openSheet()
        }
    }

    property AppSheet sheet: null
    function openSheet() {
        if (sheet || !resume.needed)
            return
        sheet = sheetComponent.createObject(banner)
        sheet.finished.connect(function () {
            const s = banner.sheet
            banner.sheet = null
            s.destroy()
        })
        sheet.open()
    }

    Component {
        id: sheetComponent
        AppSheet {
            id: sheet
            objectName: "resumeSignInSheet"
            initialFocus: resume.codeSent ? codeField : sendButton
            enterAction: function () { resume.codeSent ? resume.verify(codeField.text) : resume.sendCode() }
            Component.onCompleted: resume.reset()
            Connections {
                target: resume
                function onSignedIn() { sheet.done(true) }
                function onChanged() {
                    if (resume.codeSent && !resume.busy)
                        codeField.forceActiveFocus()
                }
            }

            ColumnLayout {
                width: sheet.width
                spacing: 10
                Label {
                    text: "Sign in to sync"
                    font.pixelSize: RukkaTheme.sheetTitleSize
                    font.weight: Font.ExtraBold
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Accessible.role: Accessible.Heading
                }
                Label {
                    objectName: "resumePhoneLabel"
                    text: "Your books are open on this computer. To send and receive changes, sign in again with "
                          + resume.phone + "."
                    color: RukkaTheme.grey
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                }
                Label {
                    objectName: "resumeDevCode"
                    visible: resume.devCode.length > 0
                    text: "Dev OTP: " + resume.devCode
                    font.bold: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                }
                TextField {
                    id: codeField
                    objectName: "resumeCodeField"
                    visible: resume.codeSent
                    placeholderText: "6-digit OTP"
                    Accessible.name: "6-digit OTP"
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 6
                    enabled: !resume.busy
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                    onAccepted: resume.verify(text)
                }
                Label {
                    objectName: "resumeError"
                    visible: resume.errorText.length > 0
                    text: resume.errorText
                    color: RukkaTheme.error
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: RukkaTheme.spaceXl
                    Layout.rightMargin: RukkaTheme.spaceXl
                    spacing: RukkaTheme.spaceS
                    Button {
                        objectName: "resumeOtherPhone"
                        text: "Use another phone"
                        flat: true
                        enabled: !resume.busy
                        // Another phone is another user's sign-in: these books close first.
                        onClicked: {
                            sheet.done(false)
                            banner.container.signOut()
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        id: sendButton
                        objectName: resume.codeSent ? "resumeVerifyButton" : "resumeSendButton"
                        text: resume.busy ? "Please wait…" : resume.codeSent ? "Verify OTP" : "Send OTP"
                        highlighted: true
                        enabled: !resume.busy
                        onClicked: resume.codeSent ? resume.verify(codeField.text) : resume.sendCode()
                    }
                }
            }
        }
    }
}
