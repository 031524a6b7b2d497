import QtQuick

// Where a shop ad of the page shows (placement and position); empty until ads are served here.
Item {
    property string placement: "khata"
    property string position: ""
    objectName: "adSlot_" + position
    implicitHeight: 0
    implicitWidth: 0
    visible: false
}
