import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import RukkaBooks

// Sign-in in two steps: phone, then the one-time code. Errors show inside the card.
Item {
    id: screen
    objectName: "loginScreen"
    property var container

    LoginViewModel {
        id: model
        container: screen.container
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
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        visible: !model.busy

        Pane {
            id: card
            objectName: "loginCard"
            width: Math.min(420, screen.width - 32)
            anchors.centerIn: parent
            padding: 24
            Material.elevation: 2
            background: Rectangle { color: "white"; radius: 20 }

            ColumnLayout {
                width: parent.width
                spacing: 12

                Image {
                    source: "qrc:/assets/branding/rukka_books_logo_hd.png"
                    Layout.preferredHeight: 96
                    Layout.preferredWidth: 96 * 1200 / 360
                    Layout.alignment: Qt.AlignHCenter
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
                Label { visible: !model.codeSent; text: "Business name"; font.pixelSize: 12; color: RukkaTheme.grey }
                TextField {
                    id: businessName
                    objectName: "businessNameField"
                    visible: !model.codeSent
                    Layout.fillWidth: true
                    placeholderText: "My Shop"
                    inputMethodHints: Qt.ImhNone
                    enabled: !model.busy
                    onTextEdited: {
                        // Capitalise words as they are typed.
                        const capitalised = text.replace(/(^|\s)(\S)/g, (m, space, c) => space + c.toUpperCase())
                        if (capitalised !== text) {
                            const at = cursorPosition
                            text = capitalised
                            cursorPosition = at
                        }
                    }
                }
                Label { visible: !model.codeSent; text: "Phone"; font.pixelSize: 12; color: RukkaTheme.grey }
                TextField {
                    id: phone
                    objectName: "phoneField"
                    visible: !model.codeSent
                    Layout.fillWidth: true
                    placeholderText: "+923001234567"
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    enabled: !model.busy
                }

                // Code step
                Label {
                    objectName: "otpSentLabel"
                    visible: model.codeSent
                    text: "OTP sent to " + model.sentTo
                    color: RukkaTheme.grey
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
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
                    horizontalAlignment: Text.AlignHCenter
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 6
                    enabled: !model.busy
                }

                Label {
                    objectName: "loginError"
                    visible: model.errorText.length > 0
                    text: model.errorText
                    color: Material.color(Material.Red)
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                Button {
                    objectName: "sendOtpButton"
                    visible: !model.codeSent
                    text: "Send OTP"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    Layout.fillWidth: true
                    onClicked: model.sendOtp(phone.text)
                }
                Button {
                    objectName: "verifyOtpButton"
                    visible: model.codeSent
                    text: "Verify OTP"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    Layout.fillWidth: true
                    onClicked: model.verifyOtp(code.text, phone.text)
                }
                Button {
                    objectName: "changePhoneButton"
                    visible: model.codeSent
                    flat: true
                    font.capitalization: Font.MixedCase
                    text: "← Change phone"
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: {
                        code.text = ""
                        model.goBack()
                    }
                }
            }
        }
    }
}
