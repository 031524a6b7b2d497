import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The calculator's keys in four equal columns and five rows; "+" stands two rows tall beside 4-6 and
// 1-3. Every press hands exactly its key text to `controller`.
GridLayout {
    id: pad
    objectName: "amountPad"
    property AmountInputController controller: null
    columns: 4
    rowSpacing: RukkaTheme.spaceS
    columnSpacing: RukkaTheme.spaceS
    readonly property real keyHeight: 48

    // Arrays of mixed kinds, so var: [text, row, column, kind, rowSpan]; kinds: digit, op (accent), equals (filled).
    readonly property var keys: [
        ["C", 0, 0, "op"], ["÷", 0, 1, "op"], ["×", 0, 2, "op"], ["back", 0, 3, "op"],
        ["7", 1, 0, "digit"], ["8", 1, 1, "digit"], ["9", 1, 2, "digit"], ["-", 1, 3, "op"],
        ["4", 2, 0, "digit"], ["5", 2, 1, "digit"], ["6", 2, 2, "digit"], ["+", 2, 3, "op", 2],
        ["1", 3, 0, "digit"], ["2", 3, 1, "digit"], ["3", 3, 2, "digit"],
        ["00", 4, 0, "digit"], ["0", 4, 1, "digit"], [".", 4, 2, "digit"], ["=", 4, 3, "equals"]
    ]
    readonly property var keyNames: ({ "÷": "divide", "×": "times", "-": "minus", "+": "plus", "=": "equals",
                                        ".": "dot" })

    Repeater {
        model: pad.keys
        delegate: AbstractButton {
            id: key
            required property var modelData
            readonly property string keyText: modelData[0]
            readonly property string kind: modelData[3]
            objectName: "padKey_" + (pad.keyNames[keyText] || keyText)
            Layout.row: modelData[1]
            Layout.column: modelData[2]
            Layout.rowSpan: modelData.length > 4 ? modelData[4] : 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 60
            Layout.preferredHeight: pad.keyHeight * Layout.rowSpan + pad.rowSpacing * (Layout.rowSpan - 1)
            // The pad never takes the keyboard: it stays with the amount field, which types too.
            focusPolicy: Qt.NoFocus
            text: keyText === "back" ? "Backspace" : keyText
            Accessible.name: text
            onClicked: if (pad.controller) pad.controller.handleKey(keyText)
            // Quick repeated taps ("0", "0") are a double click to the pointer: each is still a key.
            onDoubleClicked: if (pad.controller) pad.controller.handleKey(keyText)

            background: Rectangle {
                radius: RukkaTheme.boxRadius
                color: key.kind === "equals" ? (key.down ? RukkaTheme.linkBlue : RukkaTheme.filledBlue)
                     : key.kind === "op" ? (key.down ? RukkaTheme.paleBlueDown : RukkaTheme.paleBlue)
                     : (key.down ? RukkaTheme.keyDownFill : key.hovered ? RukkaTheme.keyHoverFill : "white")
                border.width: key.kind === "digit" ? 1 : 0
                border.color: RukkaTheme.hairline
            }
            contentItem: Item {
                Label {
                    visible: key.keyText !== "back"
                    anchors.centerIn: parent
                    text: key.keyText
                    font.pixelSize: key.kind === "digit" ? 20 : 22
                    font.weight: key.kind === "digit" ? Font.Medium : Font.DemiBold
                    color: key.kind === "equals" ? "white" : key.kind === "op" ? RukkaTheme.linkBlue : RukkaTheme.text
                }
                Icon {
                    visible: key.keyText === "back"
                    anchors.centerIn: parent
                    name: "backspace"
                    size: 22
                    color: RukkaTheme.linkBlue
                }
            }
        }
    }
}
