import QtQuick
import QtQuick.Controls
import RukkaBooks

// The POS tab: the sales hub, with the counter, the catalog and the rokar hub opened over it.
AppStackView {
    id: stack
    objectName: "salesHome"
    initialItem: hub
    Component { id: hub; SalesHubPage { } }
}
