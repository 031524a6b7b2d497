import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// Picks a day within [firstDay, lastDay], then a time of day. Cancelling the day picks nothing;
// leaving the time step any way but "OK" (Cancel, Escape, a click outside) keeps the chosen day at the
// old time of day (`picked` with hour -1). With `dayOnly` the day is
// the whole choice, picked with hour -1.
Popup {
    id: picker
    objectName: "dateTimePicker"
    property date initial: new Date()
    property date firstDay: new Date(2000, 0, 1)
    property date lastDay: new Date()
    property bool dayOnly: false
    signal picked(var day, int hour, int minute)

    property int step: 0 // 0: the day, 1: the time
    property int year: initial.getFullYear()
    property int month: initial.getMonth()
    property var chosen: null // {y, m, d}

    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 24 : 360)
    padding: RukkaTheme.spaceXl
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: RukkaTheme.barrier }
    background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }

    readonly property list<string> monthNames: ["January", "February", "March", "April", "May", "June", "July", "August",
                                       "September", "October", "November", "December"]

    function dayKey(y, m, d) { return y * 10000 + m * 100 + d }
    readonly property int firstKey: dayKey(firstDay.getFullYear(), firstDay.getMonth(), firstDay.getDate())
    readonly property int lastKey: dayKey(lastDay.getFullYear(), lastDay.getMonth(), lastDay.getDate())
    function inRange(y, m, d) { const k = dayKey(y, m, d); return k >= firstKey && k <= lastKey }
    readonly property bool canGoBack: year * 12 + month > firstDay.getFullYear() * 12 + firstDay.getMonth()
    readonly property bool canGoOn: year * 12 + month < lastDay.getFullYear() * 12 + lastDay.getMonth()
    function shiftMonth(by) {
        const total = year * 12 + month + by
        year = Math.floor(total / 12)
        month = total % 12
    }

    property bool settled: false
    onAboutToShow: {
        settled = false
        step = 0
        year = initial.getFullYear()
        month = initial.getMonth()
        chosen = { y: initial.getFullYear(), m: initial.getMonth(), d: initial.getDate() }
        const h = initial.getHours()
        hourTumbler.currentIndex = (h % 12 === 0 ? 12 : h % 12) - 1
        minuteTumbler.currentIndex = initial.getMinutes()
        halfTumbler.currentIndex = h < 12 ? 0 : 1
    }
    onOpened: grid.forceActiveFocus()

    // A day at noon, so that any conversion to a calendar date gives the same day.
    function chosenDate() { return new Date(chosen.y, chosen.m, chosen.d, 12, 0, 0) }
    // From the day page: on to the time, or done when only a day is asked.
    function dayTaken() {
        if (dayOnly) {
            settled = true
            picker.picked(chosenDate(), -1, 0)
            picker.close()
        } else {
            step = 1
            hourTumbler.forceActiveFocus()
        }
    }
    function finishTime(keep) {
        let hour = -1, minute = 0
        if (!keep) {
            hour = (hourTumbler.currentIndex + 1) % 12 + (halfTumbler.currentIndex === 1 ? 12 : 0)
            minute = minuteTumbler.currentIndex
        }
        settled = true
        picker.picked(chosenDate(), hour, minute)
        picker.close()
    }
    // The day was already taken when the time step shows.
    onClosed: if (step === 1 && !settled) finishTime(true)

    contentItem: StackLayout {
        currentIndex: picker.step
        implicitHeight: step === 0 ? dayPage.implicitHeight : timePage.implicitHeight

        ColumnLayout {
            id: dayPage
            spacing: RukkaTheme.spaceS
            Label {
                text: "Select date"
                font.pixelSize: RukkaTheme.smallSize
                font.weight: Font.DemiBold
                color: RukkaTheme.grey
            }
            RowLayout {
                Layout.fillWidth: true
                HeaderButton {
                    objectName: "previousMonth"
                    iconName: "chevron_left"
                    tip: "Previous month"
                    enabled: picker.canGoBack
                    onClicked: picker.shiftMonth(-1)
                }
                Label {
                    objectName: "pickerMonth"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: picker.monthNames[picker.month] + " " + picker.year
                    font.pixelSize: RukkaTheme.headingSize
                    font.bold: true
                    color: RukkaTheme.text
                }
                HeaderButton {
                    objectName: "nextMonth"
                    iconName: "chevron_right"
                    tip: "Next month"
                    enabled: picker.canGoOn
                    onClicked: picker.shiftMonth(1)
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: Qt.locale("en_GB")
                delegate: Label {
                    required property string shortName
                    text: shortName.substring(0, 2)
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: RukkaTheme.captionSize
                    font.weight: Font.DemiBold
                    color: RukkaTheme.grey
                }
            }
            MonthGrid {
                id: grid
                objectName: "pickerGrid"
                Layout.fillWidth: true
                month: picker.month
                year: picker.year
                locale: Qt.locale("en_GB")
                focus: true
                // Arrow keys move the chosen day; Enter takes it.
                Keys.onPressed: (event) => {
                    const steps = { [Qt.Key_Left]: -1, [Qt.Key_Right]: 1, [Qt.Key_Up]: -7, [Qt.Key_Down]: 7 }
                    if (event.key in steps) {
                        const d = new Date(picker.chosen.y, picker.chosen.m, picker.chosen.d + steps[event.key], 12)
                        if (picker.inRange(d.getFullYear(), d.getMonth(), d.getDate())) {
                            picker.chosen = { y: d.getFullYear(), m: d.getMonth(), d: d.getDate() }
                            picker.year = d.getFullYear()
                            picker.month = d.getMonth()
                        }
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        picker.dayTaken()
                        event.accepted = true
                    }
                }
                delegate: AbstractButton {
                    id: cell
                    required property var model
                    readonly property bool inMonth: model.month === grid.month
                    readonly property bool allowed: picker.inRange(model.year, model.month, model.day)
                    readonly property bool isChosen: picker.chosen && picker.chosen.y === model.year
                                                     && picker.chosen.m === model.month && picker.chosen.d === model.day
                    objectName: inMonth ? "pickerDay_" + model.day : ""
                    implicitHeight: 40
                    enabled: allowed && inMonth
                    opacity: inMonth ? 1 : 0
                    focusPolicy: Qt.NoFocus
                    onClicked: picker.chosen = { y: model.year, m: model.month, d: model.day }
                    background: Rectangle {
                        anchors.centerIn: parent
                        width: 36; height: 36; radius: width / 2
                        color: cell.isChosen ? RukkaTheme.filledBlue : cell.hovered ? RukkaTheme.paleBlue : "transparent"
                        border.width: cell.model.today && !cell.isChosen ? 1 : 0
                        border.color: RukkaTheme.primary
                    }
                    contentItem: Label {
                        text: cell.model.day
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: RukkaTheme.labelSize
                        font.bold: cell.isChosen
                        color: cell.isChosen ? "white" : cell.allowed ? RukkaTheme.text : RukkaTheme.disabledText
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: RukkaTheme.spaceXs
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pickerCancel"
                    flat: true
                    text: "Cancel"
                    onClicked: picker.close()
                }
                Button {
                    objectName: "pickerNext"
                    highlighted: true
                    text: picker.dayOnly ? "OK" : "Next"
                    onClicked: picker.dayTaken()
                }
            }
        }

        ColumnLayout {
            id: timePage
            spacing: RukkaTheme.spaceS
            Label {
                text: "Select time"
                font.pixelSize: RukkaTheme.smallSize
                font.weight: Font.DemiBold
                color: RukkaTheme.grey
            }
            Label {
                text: picker.chosen ? (String(picker.chosen.d).padStart(2, "0") + " "
                                       + picker.monthNames[picker.chosen.m].substring(0, 3) + " " + picker.chosen.y) : ""
                font.pixelSize: RukkaTheme.headingSize
                font.bold: true
                color: RukkaTheme.text
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: RukkaTheme.spaceS
                Tumbler {
                    id: hourTumbler
                    objectName: "hourTumbler"
                    model: 12
                    visibleItemCount: 3
                    implicitWidth: 64
                    implicitHeight: 144
                    activeFocusOnTab: true
                    delegate: timeCell
                    Keys.onUpPressed: currentIndex = (currentIndex + 11) % 12
                    Keys.onDownPressed: currentIndex = (currentIndex + 1) % 12
                }
                Label { text: ":"; font.pixelSize: RukkaTheme.figureSize; font.bold: true; color: RukkaTheme.text }
                Tumbler {
                    id: minuteTumbler
                    objectName: "minuteTumbler"
                    model: 60
                    visibleItemCount: 3
                    implicitWidth: 64
                    implicitHeight: 144
                    activeFocusOnTab: true
                    delegate: timeCell
                    Keys.onUpPressed: currentIndex = (currentIndex + 59) % 60
                    Keys.onDownPressed: currentIndex = (currentIndex + 1) % 60
                }
                Tumbler {
                    id: halfTumbler
                    objectName: "halfTumbler"
                    model: ["AM", "PM"]
                    wrap: false
                    visibleItemCount: 3
                    implicitWidth: 64
                    implicitHeight: 144
                    activeFocusOnTab: true
                    delegate: timeCell
                    Keys.onUpPressed: currentIndex = 0
                    Keys.onDownPressed: currentIndex = 1
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: RukkaTheme.spaceXs
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pickerKeepTime"
                    flat: true
                    text: "Cancel"
                    onClicked: picker.finishTime(true)
                }
                Button {
                    objectName: "pickerDone"
                    highlighted: true
                    text: "OK"
                    onClicked: picker.finishTime(false)
                }
            }
            Keys.onReturnPressed: picker.finishTime(false)
            Keys.onEnterPressed: picker.finishTime(false)
        }
    }

    Component {
        id: timeCell
        Label {
            // A number from a counted model, or the text of the AM/PM one.
            required property var modelData
            required property int index
            readonly property Tumbler tumbler: Tumbler.tumbler
            text: tumbler && tumbler.model === 12 ? String(index + 1) : tumbler && tumbler.model === 60
                  ? String(index).padStart(2, "0") : modelData
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: RukkaTheme.largeSize
            font.bold: Tumbler.displacement > -0.5 && Tumbler.displacement < 0.5
            color: font.bold ? RukkaTheme.linkBlue : RukkaTheme.grey
            opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
        }
    }
}
