import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The current business's name, type, logo, contact and address, and its receipt printer. The texts and
// choices are kept on the page until one of the save buttons; a printer chosen or cleared is stored at once.
Page {
    id: page
    objectName: "businessSetupScreen"
    property App container
    signal closeRequested()

    BusinessSetupModel {
        id: setup
        container: page.container
        onNotice: (message) => toast.show(message)
    }

    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader {
        title: "Business setup"
        scrolled: body.scrolled
        ToolButton {
            objectName: "setupBackButton"
            parent: page.header
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Back"
            contentItem: Icon { name: "arrow_back"; size: 24; color: RukkaTheme.text }
            onClicked: page.closeRequested()
        }
    }

    PageContent {
        id: body
        anchors.fill: parent

        Label { text: "Business info"; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
        Label {
            text: "Receipt aur account par yeh details dikhengi."
            color: RukkaTheme.grey
            wrapMode: Text.WordWrap
            width: parent.width
        }

        Column {
            width: parent.width
            spacing: RukkaTheme.spaceXs
            PosImageAvatar {
                objectName: "setupLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                name: setup.name
                imagePath: setup.logoPath
                isLogo: true
                icon: " "
                radiusSize: 40
                Icon {
                    anchors.centerIn: parent
                    visible: setup.logoPath.length === 0
                    name: "storefront"
                    size: 36
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: RukkaTheme.spaceS
                Button {
                    objectName: "pickLogoButton"
                    flat: true
                    text: "Logo"
                    icon.source: ""
                    contentItem: Row {
                        spacing: 6
                        Icon { name: "image"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: "Logo"; color: RukkaTheme.linkBlue; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: logoPicker.open()
                }
                Button {
                    objectName: "removeLogoButton"
                    flat: true
                    visible: setup.showRemoveLogo
                    text: "Remove"
                    onClicked: setup.removeLogo()
                }
            }
        }

        Field {
            id: nameField
            objectName: "setupNameField"
            caption: "Business name"
            iconName: "badge"
            maximumLength: RukkaTheme.nameLength
            text: setup.name
            onTextEdited: {
                RukkaTheme.capitaliseAsTyped(nameField.field, RukkaTheme.capitaliseWords)
                setup.name = text
            }
        }
        Column {
            width: parent.width
            spacing: RukkaTheme.spaceXs
            Label { text: "Business type"; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
            RowLayout {
                width: parent.width
                spacing: 10
                Icon { name: "category"; size: 22 }
                ComboBox {
                    id: typeBox
                    objectName: "setupTypeBox"
                    Layout.fillWidth: true
                    model: setup.typeLabels
                    currentIndex: setup.typeIndex
                    displayText: currentIndex < 0 ? "Aap kis kaam mein hain?" : currentText
                    Accessible.name: "Business type"
                    onActivated: (index) => setup.typeIndex = index
                }
            }
        }
        Field {
            objectName: "setupContactField"
            caption: "Contact (phone / WhatsApp)"
            iconName: "phone"
            maximumLength: RukkaTheme.nameLength
            text: setup.contact
            inputMethodHints: Qt.ImhDialableCharactersOnly
            onTextEdited: setup.contact = text
        }
        Column {
            width: parent.width
            spacing: RukkaTheme.spaceXs
            Label { text: "Address"; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
            RowLayout {
                width: parent.width
                spacing: 10
                Icon { name: "location_on"; size: 22; Layout.alignment: Qt.AlignTop; Layout.topMargin: RukkaTheme.spaceM }
                TextArea {
                    id: addressField
                    objectName: "setupAddressField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(96, implicitHeight)
                    wrapMode: TextEdit.Wrap
                    text: setup.address
                    Accessible.name: "Address"
                    // A text area has no maximum length of its own.
                    onTextChanged: {
                        if (length > RukkaTheme.noteLength)
                            remove(RukkaTheme.noteLength, length)
                        if (activeFocus) {
                            RukkaTheme.capitaliseAsTyped(addressField, RukkaTheme.capitaliseSentences)
                            setup.address = text
                        }
                    }
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: saveButton
                    background: Rectangle {
                        color: "white"
                        radius: RukkaTheme.fieldRadius
                        border.width: addressField.activeFocus ? 1.5 : 1
                        border.color: addressField.activeFocus ? RukkaTheme.primary : RukkaTheme.fieldBorder
                    }
                }
            }
        }
        Button {
            id: saveButton
            objectName: "saveBusinessButton"
            width: parent.width
            highlighted: true
            enabled: !setup.saving
            text: setup.saving ? "Saving…" : "Save business info"
            onClicked: setup.save()
        }

        Item { width: 1; height: 8 }
        Label { text: "Thermal printer"; font.pixelSize: RukkaTheme.titleSize; font.bold: true; color: RukkaTheme.text }
        Label {
            text: "POS sale ke baad ESC/POS receipt print hogi (Bluetooth)."
            color: RukkaTheme.grey
            wrapMode: Text.WordWrap
            width: parent.width
        }
        Switch {
            objectName: "autoPrintSwitch"
            text: "Sale ke baad auto print"
            checked: setup.autoPrint
            onToggled: setup.autoPrint = checked
        }
        Switch {
            objectName: "receiptAsPictureSwitch"
            text: "Print receipts as a picture"
            checked: setup.receiptAsPicture
            onToggled: setup.receiptAsPicture = checked
        }
        Label {
            text: "Urdu ya kisi bhi zubaan ke naam print karne ke liye (thora slow)."
            color: RukkaTheme.grey
            font.pixelSize: RukkaTheme.smallSize
            wrapMode: Text.WordWrap
            width: parent.width
        }
        Label { text: "Paper size"; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
        Row {
            spacing: RukkaTheme.spaceS
            Chip {
                objectName: "paper58"
                text: "58 mm"
                chosen: setup.paperMm58
                onClicked: setup.paperMm58 = true
            }
            Chip {
                objectName: "paper80"
                text: "80 mm"
                chosen: !setup.paperMm58
                onClicked: setup.paperMm58 = false
            }
        }

        Pane {
            objectName: "printerRow"
            width: parent.width
            padding: RukkaTheme.spaceM
            background: Rectangle { color: "white"; radius: RukkaTheme.cardRadius }
            RowLayout {
                width: parent.width
                spacing: RukkaTheme.spaceM
                Rectangle {
                    width: 40; height: 40; radius: RukkaTheme.sheetRadius
                    color: RukkaTheme.paleBlue
                    Icon { anchors.centerIn: parent; name: "print"; size: 22 }
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        objectName: "printerTitle"
                        text: setup.hasPrinter ? setup.printerName : "Printer select karein"
                        font.bold: true
                        color: RukkaTheme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "printerSubtitle"
                        text: setup.printerMac.length > 0 ? setup.printerMac : "Pehle Bluetooth se pair karein"
                        color: RukkaTheme.grey
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                ToolButton {
                    objectName: "clearPrinterButton"
                    visible: setup.hasPrinter
                    ToolTip.visible: hovered
                    ToolTip.text: "Clear"
                    Accessible.name: "Clear"
                    contentItem: Icon { name: "link_off"; size: 22; color: RukkaTheme.grey }
                    onClicked: setup.clearPrinter()
                }
            }
        }
        Button {
            objectName: "loadPrintersButton"
            width: parent.width
            enabled: !setup.searching
            text: setup.searching ? "Searching…" : "Paired printers dikhao"
            contentItem: Row {
                spacing: RukkaTheme.spaceS
                Item { width: Math.max(0, (parent.width - 28 - searchLabel.implicitWidth) / 2); height: 1 }
                BusyIndicator { visible: setup.searching; running: visible; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                Icon { visible: !setup.searching; name: "bluetooth_searching"; size: 20; anchors.verticalCenter: parent.verticalCenter }
                Label { id: searchLabel; text: setup.searching ? "Searching…" : "Paired printers dikhao"; color: RukkaTheme.linkBlue; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: setup.loadPrinters()
        }
        Column {
            objectName: "pairedPrinterList"
            width: parent.width
            visible: setup.printers.length > 0
            Repeater {
                model: setup.printers
                delegate: ItemDelegate {
                    id: printerRow
                    required property var modelData
                    required property int index
                    objectName: "printerOption_" + index
                    width: parent.width
                    onClicked: setup.choosePrinter(index)
                    contentItem: RowLayout {
                        spacing: RukkaTheme.spaceM
                        Icon {
                            name: printerRow.modelData.chosen ? "check_circle" : "print"
                            size: 24
                            color: printerRow.modelData.chosen ? RukkaTheme.primary : RukkaTheme.grey
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label { text: printerRow.modelData.name; font.bold: true; color: RukkaTheme.text; elide: Text.ElideRight; Layout.fillWidth: true }
                            Label { text: printerRow.modelData.mac; color: RukkaTheme.grey; elide: Text.ElideRight; Layout.fillWidth: true }
                        }
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: RukkaTheme.spaceXs
            Label { text: "Network printer (address)"; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
            RowLayout {
                width: parent.width
                spacing: RukkaTheme.spaceS
                TextField {
                    id: networkField
                    objectName: "networkPrinterField"
                    Layout.fillWidth: true
                    placeholderText: "tcp://192.168.1.50:9100"
                    Accessible.name: "Network printer address"
                    onAccepted: page.addNetworkPrinter()
                }
                Button {
                    objectName: "addNetworkPrinterButton"
                    text: "Use"
                    onClicked: page.addNetworkPrinter()
                }
            }
            Label {
                id: networkError
                objectName: "networkPrinterError"
                visible: text.length > 0
                color: RukkaTheme.error
                wrapMode: Text.WordWrap
                width: parent.width
            }
        }
        Button {
            objectName: "printTestPageButton"
            width: parent.width
            enabled: !setup.testPrinting
            text: setup.testPrinting ? "Printing…" : "Print test page"
            onClicked: setup.printTestPage()
        }
        Button {
            objectName: "savePrinterSettingsButton"
            width: parent.width
            highlighted: true
            enabled: !setup.saving
            text: "Printer settings bhi save karein"
            onClicked: setup.save()
        }
    }

    function addNetworkPrinter() {
        networkError.text = setup.addNetworkPrinter(networkField.text)
        if (networkError.text.length === 0)
            networkField.text = ""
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
        id: logoPicker
        title: "Choose a logo"
        nameFilters: ["Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.gif)", "All files (*)"]
        onAccepted: setup.setLogo(PosImages.referenceForPickedFile(selectedFile))
    }

    Keys.onEscapePressed: page.closeRequested()
    Component.onCompleted: nameField.field.forceActiveFocus()

    component Field: Column {
        id: field
        property alias caption: captionLabel.text
        property string iconName: ""
        property alias text: input.text
        property alias inputMethodHints: input.inputMethodHints
        property alias maximumLength: input.maximumLength
        property alias field: input
        signal textEdited()
        width: parent ? parent.width : 0
        spacing: RukkaTheme.spaceXs
        Label { id: captionLabel; color: RukkaTheme.grey; font.pixelSize: RukkaTheme.smallSize }
        RowLayout {
            width: parent.width
            spacing: 10
            Icon { name: field.iconName; size: 22 }
            TextField {
                id: input
                objectName: field.objectName + "Input"
                Layout.fillWidth: true
                Accessible.name: field.caption
                onTextEdited: field.textEdited()
            }
        }
    }
}
