import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaStyle
import RukkaBooks

// The receipt preview: the card in a grey frame, Copy (the 32-column text), WhatsApp (the card as a
// picture, "Preparing…" meanwhile) and OK. The flow that opened it waits until it is gone.
AppSheet {
    id: sheet
    objectName: "receiptPreviewSheet"
    property ReceiptPreview preview
    initialFocus: okButton
    enterAction: function () { sheet.done(true) }

    onFinished: if (preview) preview.close()
    Connections {
        target: sheet.preview
        function onCloseRequested() { sheet.done(true) }
    }

    ColumnLayout {
        width: parent.width
        spacing: RukkaTheme.spaceM
        Label {
            text: sheet.preview ? sheet.preview.title : ""
            font.pixelSize: RukkaTheme.titleSize
            font.bold: true
            color: RukkaTheme.text
            Layout.leftMargin: RukkaTheme.spaceXl
        }
        Rectangle {
            objectName: "receiptFrame"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: 20
            // Just over half of the window's height, as much as the card needs and never more.
            Layout.preferredHeight: Math.min(card.height + 32, Math.max(220, (sheet.parent ? sheet.parent.height : 600) * 0.55))
            color: RukkaTheme.mutedFill
            radius: RukkaTheme.boxRadius
            border.width: 1
            border.color: RukkaTheme.hairline
            Flickable {
                id: frameScroll
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentWidth: width
                contentHeight: card.height + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }
                ReceiptCard {
                    id: card
                    objectName: "previewCard"
                    x: (frameScroll.width - width) / 2
                    y: 16
                    lines: sheet.preview ? sheet.preview.lines : []
                    businessName: sheet.preview ? sheet.preview.businessName : ""
                    logoPath: sheet.preview ? sheet.preview.logoPath : ""
                }
            }
        }
        Label {
            objectName: "shareFolderLabel"
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            text: "Pictures are saved to " + PosViews.shareFolder + " and copied to the clipboard."
            color: RukkaTheme.grey
            font.pixelSize: RukkaTheme.captionSize
            elide: Text.ElideMiddle
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: RukkaTheme.spaceXl
            Layout.rightMargin: RukkaTheme.spaceXl
            spacing: RukkaTheme.spaceS
            IconLabelButton {
                objectName: "copyReceiptButton"
                iconName: "content_copy"
                text: "Copy"
                onClicked: sheet.preview.copy()
            }
            IconLabelButton {
                id: shareButton
                objectName: "shareReceiptButton"
                iconName: "share"
                text: sheet.preview ? sheet.preview.shareText : "WhatsApp"
                textColor: "white"
                enabled: sheet.preview && !sheet.preview.preparing
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 44
                    radius: RukkaTheme.boxRadius
                    color: !shareButton.enabled ? RukkaTheme.whatsAppDisabled : shareButton.down ? Qt.darker(RukkaTheme.whatsApp, 1.15)
                         : shareButton.hovered ? Qt.darker(RukkaTheme.whatsApp, 1.07) : RukkaTheme.whatsApp
                    FocusRing { visible: shareButton.visualFocus; radius: 14 }
                }
                onClicked: sheet.preview.share(card)
            }
            Button {
                objectName: "shareFolderButton"
                flat: true
                text: "Folder…"
                onClicked: folderDialog.open()
            }
            Item { Layout.fillWidth: true }
            Button {
                id: okButton
                objectName: "previewOkButton"
                text: "OK"
                highlighted: true
                onClicked: sheet.done(true)
            }
        }
    }

    FileChooser {
        id: folderDialog
        fileMode: FileChooser.Folder
        title: "Where to save receipt pictures"
        onAccepted: PosViews.setShareFolderUrl(selectedFolder)
    }
}
