import QtQuick
import QtQuick.Controls
import RukkaBooks

// The Khata tab.
Page {
    id: page
    objectName: "khataHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    // The page's ads: above the heading (the header grows by it) and under the header.
    header: Column {
        AdSlot {
            width: parent.width
            ads: app ? app.ads : null
            placement: "khata"
            position: "above_heading"
            bottomSpacing: 4
        }
        AppHeader { width: parent.width; title: "Khata" }
        AdSlot {
            width: parent.width
            ads: app ? app.ads : null
            placement: "khata"
            position: "header"
            leftSpacing: 16; topSpacing: 8; rightSpacing: 16; bottomSpacing: 4
        }
    }

    ComingSoon {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, RukkaTheme.maxContentWidth)
        icon: "people"
        text: "Parties, their balances and the cash book are coming here soon."
    }
}
