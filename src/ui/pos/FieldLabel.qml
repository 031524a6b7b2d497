import QtQuick
import QtQuick.Controls
import RukkaBooks

// The label over a sheet's field, shown whatever the field holds; a click on it goes to the field.
Label {
    id: label
    property Item field: null
    font.pixelSize: RukkaTheme.smallSize
    font.weight: Font.DemiBold
    color: field && field.activeFocus ? RukkaTheme.primary : RukkaTheme.grey
    TapHandler { onTapped: if (label.field) label.field.forceActiveFocus() }
}
