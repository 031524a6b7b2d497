import QtQuick
import QtQuick.Controls
import RukkaBooks

// The Khata tab.
Page {
    id: page
    objectName: "khataHome"
    background: Rectangle { color: RukkaTheme.pageBackground }
    header: AppHeader { title: "Khata" }

    ComingSoon {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, RukkaTheme.maxContentWidth)
        icon: "people"
        text: "Parties, their balances and the cash book are coming here soon."
    }
}
