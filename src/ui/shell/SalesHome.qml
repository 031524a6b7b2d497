import QtQuick
import QtQuick.Controls
import RukkaBooks

// The POS tab.
Page {
    id: page
    objectName: "salesHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader { title: "POS" }

    ComingSoon {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, RukkaTheme.maxContentWidth)
        icon: "point_of_sale"
        text: "The sales counter, the catalog and past sales are coming here soon."
    }
}
