import QtQuick
import QtQuick.Controls
// Qualified, so that it cannot shadow the application's style (which builds on Material).
import QtQuick.Controls.Material as M
import QtQuick.Layouts
import RukkaBooks

// Sign-in in two steps: phone, then the one-time code. Errors show inside the card, under the field.
// Enter submits the step; the first field of each step has the keyboard.
Item {
    id: screen
    objectName: "loginScreen"
    property App container

    LoginViewModel {
        id: model
        container: screen.container
    }
    // The model tells of every change at once; the keyboard moves only when the step changes or a
    // request ends.
    property bool shownCodeStep: false
    property bool wasBusy: false
    Connections {
        target: model
        function onChanged() {
            const moved = model.codeSent !== screen.shownCodeStep || (screen.wasBusy && !model.busy)
            screen.shownCodeStep = model.codeSent
            screen.wasBusy = model.busy
            if (moved)
                Qt.callLater(screen.focusStep)
        }
    }

    function focusStep() {
        if (model.busy)
            return
        if (model.codeSent)
            code.forceActiveFocus()
        else if (businessName.text.length === 0)
            businessName.forceActiveFocus()
        else
            phone.forceActiveFocus()
    }
    Component.onCompleted: Qt.callLater(focusStep)

    // A step that cannot go on puts the keyboard back in the field to correct.
    function sendOtp() {
        if (model.busy)
            return
        model.sendOtp(phone.text)
        if (!model.busy)
            phone.forceActiveFocus()
    }
    function verifyOtp() {
        if (model.busy)
            return
        model.verifyOtp(code.text, phone.text, businessName.text)
        if (!model.busy)
            code.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: RukkaTheme.navy }
            GradientStop { position: 0.42; color: RukkaTheme.pageBackground }
            GradientStop { position: 1; color: RukkaTheme.pageBackground }
        }
    }

    BrandLoader {
        anchors.fill: parent
        visible: model.busy
        z: 2
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        visible: !model.busy

        Pane {
            id: card
            objectName: "loginCard"
            width: Math.min(420, screen.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(24, (scroller.height - height) / 2)
            padding: 24
            M.Material.elevation: 2
            background: Rectangle { color: "white"; radius: RukkaTheme.sheetRadius }

            ColumnLayout {
                width: parent.width
                spacing: RukkaTheme.spaceM

                Image {
                    objectName: "loginLogo"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Rukka Books"
                    source: "qrc:/assets/branding/rukka_books_logo_hd.png"
                    Layout.preferredHeight: 96
                    Layout.maximumWidth: parent.width
                    Layout.alignment: Qt.AlignHCenter
                    sourceSize.height: 192
                    fillMode: Image.PreserveAspectFit
                }
                Label {
                    text: "Khata, rokar aur POS, ek hi jagah"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.weight: Font.DemiBold
                    color: RukkaTheme.grey
                    elide: Text.ElideRight
                }

                // Phone step
                Label { visible: !model.codeSent; text: "Business name"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.Medium; color: RukkaTheme.grey }
                TextField {
                    id: businessName
                    objectName: "businessNameField"
                    maximumLength: RukkaTheme.nameLength
                    visible: !model.codeSent
                    Layout.fillWidth: true
                    placeholderText: "My Shop"
                    Accessible.name: "Business name"
                    inputMethodHints: Qt.ImhNone
                    enabled: !model.busy
                    KeyNavigation.tab: phone
                    onAccepted: phone.text.trim().length === 0 ? phone.forceActiveFocus() : screen.sendOtp()
                    onTextEdited: RukkaTheme.capitaliseAsTyped(businessName, RukkaTheme.capitaliseWords)
                }
                Label { visible: !model.codeSent; text: "Phone"; font.pixelSize: RukkaTheme.smallSize; font.weight: Font.Medium; color: RukkaTheme.grey }
                TextField {
                    id: phone
                    objectName: "phoneField"
                    visible: !model.codeSent
                    Layout.fillWidth: true
                    placeholderText: "+923001234567"
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    maximumLength: RukkaTheme.phoneLength
                    enabled: !model.busy
                    Accessible.name: "Phone"
                    Accessible.description: model.phoneError
                    onAccepted: screen.sendOtp()
                    onTextEdited: model.phoneEdited(text)
                }
                Label {
                    objectName: "phoneError"
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    visible: !model.codeSent && model.phoneError.length > 0
                    text: model.phoneError
                    color: RukkaTheme.error
                    font.pixelSize: RukkaTheme.smallSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: -8
                }

                // Code step
                Label {
                    objectName: "otpSentLabel"
                    visible: model.codeSent
                    text: "OTP sent to " + model.sentTo
                    color: RukkaTheme.grey
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "devCodeLabel"
                    visible: model.codeSent && model.devCode.length > 0
                    text: "Dev OTP: " + model.devCode
                    font.bold: true
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                }
                TextField {
                    id: code
                    objectName: "otpField"
                    visible: model.codeSent
                    Layout.fillWidth: true
                    placeholderText: "6-digit OTP"
                    Accessible.name: "6-digit OTP"
                    horizontalAlignment: Text.AlignHCenter
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 6
                    enabled: !model.busy
                    onAccepted: screen.verifyOtp()
                }

                Label {
                    objectName: "loginError"
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    visible: model.errorText.length > 0
                    text: model.errorText
                    color: RukkaTheme.error
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                Button {
                    objectName: "sendOtpButton"
                    visible: !model.codeSent
                    text: "Send OTP"
                    Accessible.name: text
                    highlighted: true
                    Layout.fillWidth: true
                    onClicked: screen.sendOtp()
                    Keys.onReturnPressed: screen.sendOtp()
                    Keys.onEnterPressed: screen.sendOtp()
                }
                Button {
                    objectName: "verifyOtpButton"
                    visible: model.codeSent
                    text: "Verify OTP"
                    Accessible.name: text
                    highlighted: true
                    Layout.fillWidth: true
                    onClicked: screen.verifyOtp()
                    Keys.onReturnPressed: screen.verifyOtp()
                    Keys.onEnterPressed: screen.verifyOtp()
                }
                Button {
                    objectName: "changePhoneButton"
                    visible: model.codeSent
                    flat: true
                    text: "← Change phone"
                    Accessible.name: "Change phone"
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: {
                        code.text = ""
                        model.goBack()
                    }
                }

                Label {
                    objectName: "loginServerLabel"
                    text: "Server: " + (screen.container ? screen.container.serverAddress : "")
                    color: RukkaTheme.grey
                    font.pixelSize: RukkaTheme.captionSize
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }

                // Said before sign-in so that nobody is surprised at the next start.
                RowLayout {
                    objectName: "noKeyringNotice"
                    visible: model.noKeyring
                    Layout.fillWidth: true
                    spacing: RukkaTheme.spaceS
                    Icon { name: "info"; size: 18; color: RukkaTheme.grey; Layout.alignment: Qt.AlignTop }
                    Label {
                        text: "This computer has no keyring: at the next start your books open offline until you sign in again"
                        color: RukkaTheme.grey
                        font.pixelSize: RukkaTheme.smallSize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
