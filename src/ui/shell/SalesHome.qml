import QtQuick
import QtQuick.Controls
import RukkaBooks

// The POS tab.
Page {
    id: page
    objectName: "salesHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    // The page's ads: above the heading (the header grows by it) and under the header.
    header: Column {
        AdSlot {
            width: parent.width
            ads: app ? app.ads : null
            placement: "pos"
            position: "above_heading"
            leftSpacing: 16; topSpacing: 4; rightSpacing: 16
        }
        AppHeader { width: parent.width; title: "POS" }
        AdSlot {
            width: parent.width
            ads: app ? app.ads : null
            placement: "pos"
            position: "header"
            leftSpacing: 16; topSpacing: 8; rightSpacing: 16; bottomSpacing: 4
        }
    }

    ComingSoon {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, RukkaTheme.maxContentWidth)
        icon: "point_of_sale"
        text: "The sales counter, the catalog and past sales are coming here soon."
    }
}
