#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <stdexcept>

// Text that the printer cannot print; the message names the first character at fault.
class ReceiptTextError : public std::runtime_error {
public:
    explicit ReceiptTextError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Builds an ESC/POS byte stream. It remembers the style the printer is in and sends a style command only
// when a line needs a different one.
class EscPosGenerator {
public:
    enum class Align { Left, Center, Right };
    struct Style {
        Align align = Align::Left;
        bool bold = false;
        int width = 1;  // 1..8
        int height = 1; // 1..8
        friend bool operator==(const Style &, const Style &) = default;
    };

    const QByteArray &bytes() const { return m_out; }
    const Style &currentStyle() const { return m_style; }

    // ESC @; the printer is then left-aligned and normal.
    void reset();
    // One line of text in the given style, ended by LF. Throws ReceiptTextError for text that cannot be
    // printed; nothing is added then.
    void text(const QString &line, const Style &style);
    // A line of `columns` dashes, left-aligned and normal.
    void rule(int columns);
    // ESC d n.
    void feed(int lines);
    // Five line feeds, then a full cut.
    void cut();
    // A picture, centred, in 24-dot bands with no gap between them.
    void image(const QImage &picture);
    // A picture as wide as the paper, sent as GS v 0 raster bands (see rasterImageBands).
    void rasterImage(const QImage &picture, int bandRows = kRasterBandRows);

    // The printer's bytes for a text: ’ and ´ become ', » becomes ", the no-break space a space, • a
    // full stop; control characters become spaces so that no text can issue printer commands; then one
    // Latin-1 byte per character. Throws ReceiptTextError naming a character outside Latin-1.
    static QByteArray encodeText(const QString &text);
    // ESC * 33 bands of the picture: 24 rows each from the top, the last padded with blank rows; per band
    // nL nH (the width), three bytes per column with the top dot in the high bit, then LF. A pixel prints
    // when its grey level is below 128.
    static QByteArray rasterBands(const QImage &picture);
    // GS v 0 bands of the picture, `bandRows` rows each (the last may be shorter): m = 0, then the width in
    // bytes and the band's height, each as a low and a high byte, then the rows from the top, eight dots a
    // byte with the leftmost in the high bit. A pixel prints when its grey level is below 128.
    static QByteArray rasterImageBands(const QImage &picture, int bandRows = kRasterBandRows);
    // Small enough for the input buffer of the cheapest printers.
    static constexpr int kRasterBandRows = 128;

private:
    void applyAlignment(Align align);

    QByteArray m_out;
    Style m_style;
};
