pragma Singleton
import QtQuick

// The colours of the controls' style, which the application's theme (RukkaTheme) passes on to the pages:
// one place for every shade, so a control and a page never drift apart.
QtObject {
    readonly property color primary: "#2F7BFF"
    readonly property color secondary: "#5BA0FF"
    readonly property color pageBackground: "#F4F7FC"
    readonly property color text: "#0F172A"
    readonly property color linkBlue: "#1A56DB"
    // Secondary text: the brand's slate grey taken a shade darker, for 4.5:1 on the page background.
    readonly property color grey: "#5F6F85"
    readonly property color paleBlue: "#E8F2FF"
    readonly property color navy: "#0B1B3A"
    readonly property color handle: "#CBD5E1"
    // The filled button's blue, a shade deeper than the brand's so white text on it keeps 4.5:1.
    readonly property color filledBlue: "#266AE8"
    readonly property color filledHover: "#2160D6"
    readonly property color focusRing: "#0B3FB3"
    // A disabled field, the calculator's and the bill's small round buttons.
    readonly property color mutedFill: "#F1F5F9"
    readonly property color divider: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.08)
    readonly property color chipBorder: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.15)
    readonly property color fieldBorder: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.25)
    readonly property color pressTint: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.12)
    readonly property color barShadow: Qt.rgba(0x0B / 255, 0x1B / 255, 0x3A / 255, 0.10)
}
