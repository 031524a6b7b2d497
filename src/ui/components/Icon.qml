import QtQuick
import RukkaBooks

// One glyph of the bundled Material icons font, by its name ("people", "point_of_sale", "chevron_right").
// The font turns the name into the picture itself, so any name of the set works without a table.
Text {
    id: icon
    property string name: ""
    property real size: 24

    text: name
    font.family: RukkaTheme.iconFontFamily
    font.pixelSize: size
    color: RukkaTheme.linkBlue
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
