import QtQuick

// The loading view: black, with the brand mark centred at 120 x 120 of which only the top 72% shows. When the
// mark cannot be loaded the application icon takes its place. No text, no spinner.
Rectangle {
    id: loader
    objectName: "brandLoader"
    color: "black"

    property int size: 120
    property string label: ""
    property bool busy: true
    property url markSource: "qrc:/assets/branding/launcher_foreground.png"
    property url iconSource: "qrc:/assets/branding/app_icon.png"

    Item {
        anchors.centerIn: parent
        width: 120
        height: mark.status === Image.Error ? 120 : 120 * 0.72
        clip: true
        Image {
            id: mark
            objectName: "brandMark"
            width: 120
            height: 120
            source: loader.markSource
            visible: status !== Image.Error
        }
        Image {
            objectName: "brandIcon"
            width: 120
            height: 120
            source: mark.status === Image.Error ? loader.iconSource : ""
            visible: mark.status === Image.Error
        }
    }
}
