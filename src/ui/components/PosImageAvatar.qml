import QtQuick
import QtQuick.Controls
import RukkaBooks

// A round picture of the given radius on a pale accent background. Without a picture (or one that cannot be
// shown, such as a local path from the books): the icon, or the first letter of the name in upper case ("?"
// for an empty name).
Rectangle {
    id: avatar
    objectName: "posImageAvatar"

    property string name: ""
    property string imagePath: ""
    property real radiusSize: 20
    property string icon: ""
    // This business's logo, which may still be a local file of this machine (see PosImages::logoSourceFor).
    property bool isLogo: false
    // Decoded at the size drawn: on screen, or more for a card captured at a larger scale.
    property real pixelsPerUnit: Screen.devicePixelRatio

    readonly property url pictureSource: imagePath.length === 0 ? ""
        : isLogo ? PosImages.logoSourceFor(imagePath) : PosImages.sourceFor(imagePath)
    readonly property bool hasPicture: pictureSource.toString().length > 0
    readonly property string initial: name.length > 0 ? name.charAt(0).toUpperCase() : "?"

    width: radiusSize * 2
    height: radiusSize * 2
    radius: radiusSize
    color: RukkaTheme.paleBlue
    // Only a picture needs holding in; a clip on every letter avatar breaks the scene's batching (the
    // counter drew in 252 batches instead of 178).
    clip: hasPicture

    Image {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: avatar.hasPicture && status === Image.Ready
        source: avatar.pictureSource
        sourceSize: Qt.size(Math.ceil(avatar.width * avatar.pixelsPerUnit),
                            Math.ceil(avatar.height * avatar.pixelsPerUnit))
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        layer.enabled: visible
        layer.effect: null
    }
    Label {
        objectName: "avatarInitial"
        anchors.centerIn: parent
        visible: !avatar.hasPicture
        text: avatar.icon.length > 0 ? avatar.icon : avatar.initial
        font.pixelSize: avatar.icon.length > 0 ? avatar.radiusSize * 0.9 : avatar.radiusSize * 0.7
        font.bold: avatar.icon.length === 0
        // An icon is a ligature name of the bundled icon font.
        font.family: avatar.icon.length > 0 ? RukkaTheme.iconFontFamily : Qt.application.font.family
        color: RukkaTheme.primary
        // The glyph's name is not a word to read out; initials are.
        Accessible.ignored: avatar.icon.length > 0
    }
}
