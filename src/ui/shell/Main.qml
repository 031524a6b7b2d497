import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import RukkaBooks

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 420
    height: 760
    visible: true
    title: "Rukka Books"

    Material.theme: Material.Light
    Material.primary: RukkaTheme.primary
    Material.accent: RukkaTheme.primary
    Material.background: RukkaTheme.pageBackground
    Material.foreground: RukkaTheme.text

    BrandLoader {
        anchors.fill: parent
    }
}
