pragma Singleton
import QtQuick
import RukkaStyle

// The one look of the application: colours and shapes every page inherits.
QtObject {
    // The longest names, phone numbers and notes a field takes; the records' readers cut at the same lengths.
    readonly property int nameLength: 200
    readonly property int phoneLength: 40
    readonly property int noteLength: 1000
    // The controls' palette, passed on so that pages and controls share one set of shades.
    readonly property color seed: RukkaPalette.primary
    readonly property color primary: RukkaPalette.primary
    readonly property color secondary: RukkaPalette.secondary
    readonly property color surface: RukkaPalette.pageBackground
    readonly property color pageBackground: RukkaPalette.pageBackground
    readonly property color text: RukkaPalette.text
    readonly property color linkBlue: RukkaPalette.linkBlue
    readonly property color grey: RukkaPalette.grey
    readonly property color paleBlue: RukkaPalette.paleBlue
    readonly property color navy: RukkaPalette.navy
    readonly property color handle: RukkaPalette.handle
    readonly property color filledBlue: RukkaPalette.filledBlue
    readonly property color focusRing: RukkaPalette.focusRing
    readonly property color mutedFill: RukkaPalette.mutedFill
    readonly property color divider: RukkaPalette.divider
    readonly property color chipBorder: RukkaPalette.chipBorder
    readonly property color fieldBorder: RukkaPalette.fieldBorder
    readonly property color pressTint: RukkaPalette.pressTint
    readonly property color barrier: Qt.rgba(0x0B / 255, 0x1B / 255, 0x3A / 255, 0.35)
    readonly property color navShadow: Qt.rgba(0x0B / 255, 0x1B / 255, 0x3A / 255, 0.12)
    // Rows, tiles and keys under the pointer or pressed; the current business in the switcher.
    readonly property color hoverFill: "#F1F5FB"
    readonly property color rowHoverFill: "#F8FAFD"
    readonly property color cardHoverFill: "#FAFCFF"
    readonly property color keyHoverFill: "#F8FAFC"
    readonly property color keyDownFill: "#EEF2F7"
    readonly property color paleBlueDown: "#D6E6FF"
    readonly property color tileDownFill: "#DCEAFF"
    readonly property color currentRowFill: Qt.rgba(0xE8 / 255, 0xF2 / 255, 1, 0.45)
    // Thin borders of cards and keys, and of the receipt card.
    readonly property color hairline: "#E2E8F0"
    readonly property color receiptBorder: "#D6E4FF"
    // Days that cannot be picked.
    readonly property color disabledText: "#B8C2D0"
    // The notice at the bottom of the window.
    readonly property color toastBackground: "#323232"
    readonly property color toastAction: "#9CC2FF"
    // Errors and warnings in text: dark enough for 4.5:1 on white and on the page background.
    readonly property color error: "#B91C1C"
    readonly property color errorText: "#7F1D1D"
    readonly property color errorBackground: "#FEE2E2"
    readonly property color errorBorder: "#FCA5A5"
    readonly property color errorTint: "#FEF2F2"
    readonly property color warningBorder: "#F59E0B"
    // Money in the khata: green owed to the shop, red owed by it; cash out in amber. All keep 4.5:1 on white.
    readonly property color positive: "#15803D"
    readonly property color negative: "#B91C1C"
    readonly property color amber: "#B45309"
    readonly property color whatsApp: "#128C4A"
    readonly property color whatsAppDisabled: "#7FB89A"
    readonly property color warningBackground: "#FEF3C7"
    readonly property color warningText: "#7C2D12"

    // The bundled icon font (see Icon).
    readonly property FontLoader iconFont: FontLoader { source: "qrc:/assets/fonts/MaterialIcons-Regular.ttf" }
    readonly property string iconFontFamily: iconFont.name

    // Type sizes, smallest to largest.
    readonly property int tinySize: 11
    readonly property int captionSize: 12
    readonly property int smallSize: 13
    readonly property int labelSize: 14
    readonly property int bodySize: 15
    readonly property int headingSize: 16
    readonly property int subtitleSize: 17
    readonly property int titleSize: 18
    readonly property int largeSize: 20
    readonly property int sheetTitleSize: 22
    readonly property int figureSize: 24
    readonly property int bigFigureSize: 28

    // Spacing steps, for gaps between controls and margins of pages and cards.
    readonly property int spaceXs: 4
    readonly property int spaceS: 8
    readonly property int spaceM: 12
    readonly property int spaceL: 16
    readonly property int spaceXl: 20

    readonly property int smallRadius: 8
    // Boxes inside a card or page: the bill's lines, tiles, the receipt preview, notices, pad keys.
    readonly property int boxRadius: 12
    readonly property int cardRadius: 16
    readonly property int chipRadius: 12
    readonly property int buttonRadius: 12
    readonly property int fieldRadius: 12
    readonly property int sheetRadius: 20
    readonly property int navigationHeight: 68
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
