import QtQuick
import QtQuick.Controls
import RukkaStyle
import RukkaBooks

// The calculator's read-only field: the label, "Rs " and what has been typed (a muted "0" when
// nothing). A click or the keyboard focus opens the pad (`padOpen`); with focus, the keyboard types:
// digits, operators, Backspace, Delete. Enter works out a pending sum, and otherwise `submitted()`.
FocusScope {
    id: field
    property AmountInputController controller: null
    property bool padOpen: false
    property string label: "Amount (PKR)"
    // A message from the form (no amount to save); the calculator's own problem comes first.
    property string error: ""
    readonly property string shownError: controller && controller.problem.length > 0 ? controller.problem : error
    signal openRequested()
    signal submitted()

    activeFocusOnTab: true
    implicitHeight: column.implicitHeight
    implicitWidth: 200

    readonly property string shown: controller ? controller.displayText : ""
    readonly property bool pendingSum: shown.indexOf(" ") >= 0
    Accessible.role: Accessible.EditableText
    Accessible.name: label
    Accessible.description: shownError
    // Typing again puts a form's complaint away.
    onShownChanged: error = ""

    Column {
        id: column
        width: parent.width
        spacing: 6
        Label {
            text: field.label
            font.pixelSize: RukkaTheme.smallSize
            font.weight: Font.DemiBold
            color: RukkaTheme.grey
        }
        Rectangle {
            id: box
            objectName: "amountField"
            width: parent.width
            height: 56
            radius: RukkaTheme.fieldRadius
            color: "white"
            border.width: field.padOpen || field.activeFocus ? 1.5 : 1
            border.color: field.shownError.length > 0 ? RukkaTheme.error
                        : field.padOpen || field.activeFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: RukkaTheme.spaceXs
                Label {
                    text: "Rs"
                    font.pixelSize: RukkaTheme.largeSize
                    font.weight: Font.DemiBold
                    color: RukkaTheme.grey
                    anchors.baseline: amountText.baseline
                }
                Label {
                    id: amountText
                    objectName: "amountText"
                    text: field.shown.length > 0 ? field.shown : "0"
                    font.pixelSize: RukkaTheme.figureSize
                    font.bold: true
                    color: field.shown.length > 0 ? RukkaTheme.text : RukkaTheme.grey
                }
            }
            Icon {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "calculate"
                size: 22
                color: field.padOpen ? RukkaTheme.primary : RukkaTheme.grey
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    field.forceActiveFocus(Qt.MouseFocusReason)
                    field.openRequested()
                }
            }
            FocusRing { visible: field.activeFocus && !field.padOpen; radius: RukkaTheme.fieldRadius + 2 }
        }
        Label {
            objectName: "amountError"
            visible: field.shownError.length > 0
            width: parent.width
            text: field.shownError
            wrapMode: Text.Wrap
            font.pixelSize: RukkaTheme.smallSize
            color: RukkaTheme.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    onActiveFocusChanged: if (activeFocus) field.openRequested()

    Keys.onPressed: (event) => {
        if (!field.controller)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (field.pendingSum)
                field.controller.handleKey("=")
            else
                field.submitted()
            event.accepted = true
            return
        }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
            return
        event.accepted = field.controller.handleKeyPress(event.key, event.text)
    }
}
