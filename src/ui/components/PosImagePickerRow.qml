import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import RukkaBooks

// The avatar with buttons to add, change or remove the picture. `changed(reference)` receives the new
// reference, or an empty text when the picture is removed.
RowLayout {
    id: row
    property string name: ""
    property string imagePath: ""
    signal changed(string reference)

    spacing: RukkaTheme.spaceM

    PosImageAvatar {
        name: row.name
        imagePath: row.imagePath
        radiusSize: 28
    }
    Button {
        font.capitalization: Font.MixedCase
        objectName: "pickPhotoButton"
        flat: false
        highlighted: false
        text: row.imagePath.length > 0 ? "Change photo" : "Add photo"
        icon.name: "image"
        onClicked: picker.open()
    }
    Button {
        font.capitalization: Font.MixedCase
        objectName: "removePhotoButton"
        visible: row.imagePath.length > 0
        flat: true
        text: "Remove"
        onClicked: row.changed("")
    }

    FileChooser {
        id: picker
        title: "Choose a picture"
        nameFilters: ["Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.gif)", "All files (*)"]
        onAccepted: {
            const reference = PosImages.referenceForPickedFile(selectedFile)
            if (reference.length > 0)
                row.changed(reference)
        }
    }
}
