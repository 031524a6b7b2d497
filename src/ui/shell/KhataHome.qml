import QtQuick
import QtQuick.Controls
import RukkaBooks

// The Khata tab: its own page stack, which opens on the parties screen; a party's ledger, a receipt
// and the cash book are pushed over it.
AppStackView {
    id: stack
    objectName: "khataHome"
    property App container: null
    initialItem: PartiesScreen { container: stack.container }
}
