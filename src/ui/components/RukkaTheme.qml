pragma Singleton
import QtQuick

// The one look of the application: colours and shapes every page inherits.
QtObject {
    // The longest names, phone numbers and notes a field takes; the records' readers cut at the same lengths.
    readonly property int nameLength: 200
    readonly property int phoneLength: 40
    readonly property int noteLength: 1000
    readonly property color seed: "#2F7BFF"
    readonly property color primary: "#2F7BFF"
    readonly property color secondary: "#5BA0FF"
    readonly property color surface: "#F4F7FC"
    readonly property color pageBackground: "#F4F7FC"
    readonly property color text: "#0F172A"
    readonly property color linkBlue: "#1A56DB"
    // Secondary text: the brand's slate grey taken a shade darker, for 4.5:1 on the page background.
    readonly property color grey: "#5F6F85"
    readonly property color paleBlue: "#E8F2FF"
    readonly property color navy: "#0B1B3A"
    readonly property color handle: "#CBD5E1"
    readonly property color divider: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.08)
    readonly property color chipBorder: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.15)
    readonly property color fieldBorder: Qt.rgba(0x2F / 255, 0x7B / 255, 1, 0.25)
    readonly property color barrier: Qt.rgba(0x0B / 255, 0x1B / 255, 0x3A / 255, 0.35)
    readonly property color navShadow: Qt.rgba(0x0B / 255, 0x1B / 255, 0x3A / 255, 0.12)
    // Errors and warnings in text: dark enough for 4.5:1 on white and on the page background.
    readonly property color error: "#B91C1C"
    // Money in the khata: green owed to the shop, red owed by it; cash out in amber. All keep 4.5:1 on white.
    readonly property color positive: "#15803D"
    readonly property color negative: "#B91C1C"
    readonly property color amber: "#B45309"
    readonly property color whatsApp: "#128C4A"
    readonly property color warningBackground: "#FEF3C7"
    readonly property color warningText: "#7C2D12"

    // The bundled icon font (see Icon).
    readonly property FontLoader iconFont: FontLoader { source: "qrc:/assets/fonts/MaterialIcons-Regular.ttf" }
    readonly property string iconFontFamily: iconFont.name

    readonly property int cardRadius: 16
    readonly property int chipRadius: 12
    readonly property int buttonRadius: 12
    readonly property int fieldRadius: 12
    readonly property int sheetRadius: 20
    readonly property int navigationHeight: 68
    readonly property int titleSize: 18
    // Wide windows: pages and sheets stop growing here and stay centred.
    readonly property int maxContentWidth: 720
    // Pages that use a wide window (list and detail side by side, the cash book's table).
    readonly property int wideContentWidth: 1440
    readonly property int sheetMaxWidth: 640

    // Names start each word with a capital and addresses each sentence, as a phone keyboard would do.
    function capitaliseWords(text) {
        return text.replace(/(^|\s)(\S)/g, (m, space, c) => space + c.toUpperCase())
    }
    function capitaliseSentences(text) {
        return text.replace(/(^\s*|[.!?]\s+)(\S)/g, (m, before, c) => before + c.toUpperCase())
    }
    // Applies one of the two to a field as it is typed, keeping the cursor where it was.
    function capitaliseAsTyped(field, how) {
        const changed = how(field.text)
        if (changed !== field.text) {
            const at = field.cursorPosition
            field.text = changed
            field.cursorPosition = at
        }
    }

    // Motion
    readonly property int pageInMs: 280
    readonly property int pageOutMs: 180
    readonly property int fadeInMs: 280
    readonly property int shellSwitchMs: 360
    readonly property int toastMs: 4000
    readonly property int undoMs: 8000
}
