import QtQuick
import RukkaBooks

// One ad slot of a page: the pictures of the ads meant for its page and position, each followed by 8 of
// space. Without such ads, or while they load, it takes no space at all; a picture that cannot be
// loaded takes none either. Compact slots draw every picture 120 by 48.
Item {
    id: slot
    property ShopAdsController ads: null
    property string placement: ""
    property string position: "header"
    property bool compact: false
    property real leftSpacing: 0
    property real topSpacing: 0
    property real rightSpacing: 0
    property real bottomSpacing: 0
    // The corners are rounded by painting over them in the colour behind the slot.
    property color cornerColor: RukkaTheme.pageBackground

    objectName: "adSlot_" + placement + "_" + position
    // A list of maps from the controller, one per ad.
    readonly property var entries: ads && ads.revision >= 0 ? ads.slotAds(placement, position) : []
    readonly property bool showing: pictures.height > 0

    visible: showing
    implicitWidth: showing && compact ? 120 + leftSpacing + rightSpacing : 0
    implicitHeight: showing ? pictures.height + topSpacing + bottomSpacing : 0

    Column {
        id: pictures
        x: slot.leftSpacing
        y: slot.topSpacing
        width: slot.compact ? 120 : Math.max(0, slot.width - slot.leftSpacing - slot.rightSpacing)
        Repeater {
            model: slot.entries
            delegate: Item {
                id: entry
                required property var modelData
                readonly property bool ready: picture.status === Image.Ready
                width: pictures.width
                height: ready ? box.height + 8 : 0
                Item {
                    id: box
                    objectName: "adPicture"
                    visible: entry.ready
                    clip: true
                    width: slot.compact ? 120 : parent.width
                    height: slot.compact ? 48 : entry.modelData.height
                    Image {
                        id: picture
                        anchors.fill: parent
                        source: entry.modelData.source
                        fillMode: Image.PreserveAspectCrop
                        // Decoded at the size it is shown, never at whatever size the server sent.
                        sourceSize: Qt.size(Math.max(1, Math.ceil(box.width * Screen.devicePixelRatio)),
                                            Math.max(1, Math.ceil(box.height * Screen.devicePixelRatio)))
                        asynchronous: true
                        smooth: true
                    }
                    Rectangle {
                        readonly property real corner: slot.compact ? 8 : 14
                        anchors.fill: parent
                        anchors.margins: -corner
                        radius: corner * 2
                        color: "transparent"
                        border.width: corner
                        border.color: slot.cornerColor
                    }
                }
            }
        }
    }
}
