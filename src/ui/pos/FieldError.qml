import QtQuick
import QtQuick.Controls
import RukkaBooks

// Why the field above cannot be used as it is; takes no room while there is nothing to say.
Label {
    visible: text.length > 0
    color: RukkaTheme.error
    font.pixelSize: RukkaTheme.captionSize
    wrapMode: Text.Wrap
    Accessible.role: Accessible.AlertMessage
}
