/*
 * Turns text lines and pictures into printer commands appended to m_out. m_style mirrors what the
 * printer was last told, so style commands go out on a change alone; reset() belongs first,
 * because the mirror starts at the defaults and the printer may not. Pictures become one-bit dots
 * in two forms: rasterBands() packs them column by column, rasterImageBands() row by row. Both are
 * static, and image() and rasterImage() append their result.
 */
#include "escpos_generator.h"

#include <algorithm>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;

char alignmentCode(EscPosGenerator::Align align)
{
    switch (align) {
    case EscPosGenerator::Align::Left:
        return '0';
    case EscPosGenerator::Align::Center:
        return '1';
    case EscPosGenerator::Align::Right:
        return '2';
    }
    return '0';
}

char32_t substitute(char32_t c)
{
    switch (c) {
    case U'\u2019': // ’
    case U'\u00B4': // ´
        return U'\'';
    case U'\u00BB': // »
        return U'"';
    case U'\u00A0': // no-break space
        return U' ';
    case U'\u2022': // •
        return U'.';
    }
    // A control character in a name would be read by the printer as part of a command.
    if (c < 0x20)
        return U' ';
    return c;
}

} // namespace

QByteArray EscPosGenerator::encodeText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // A surrogate pair is joined so that an emoji is reported as one character. A lone
        // surrogate stays as it is and is refused below, being above 0xFF.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        c = substitute(c);
        if (c > 0xFF) {
            const QString code = QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            throw ReceiptTextError(
                QStringLiteral("\"%1\" (U+%2) cannot be printed: the printer takes Latin-1 text only")
                    .arg(QString::fromUcs4(&c, 1), code));
        }
        out.append(char(uchar(c)));
    }
    return out;
}

void EscPosGenerator::reset()
{
    m_out.append(ESC).append('@');
    m_style = Style{};
}

void EscPosGenerator::applyAlignment(Align align)
{
    if (m_style.align != align) {
        m_out.append(ESC).append('a').append(alignmentCode(align));
        m_style.align = align;
    }
}

void EscPosGenerator::text(const QString &line, const Style &style)
{
    // Encode first, so a line that cannot be printed leaves the stream as it was.
    const QByteArray encoded = encodeText(line);
    // m_style keeps the clamped sizes, so a width of 9 after one of 8 sends no new command.
    const int width = std::clamp(style.width, 1, 8);
    const int height = std::clamp(style.height, 1, 8);
    // Moves the print position to the start of the line.
    m_out.append(ESC).append('$').append('\0').append('\0');
    applyAlignment(style.align);
    if (m_style.bold != style.bold) {
        m_out.append(ESC).append('E').append(style.bold ? '\x01' : '\0');
        m_style.bold = style.bold;
    }
    if (m_style.width != width || m_style.height != height) {
        // Width goes in the high four bits and height in the low four, each less one: double width
        // and height give 16 * 1 + 1 = 0x11.
        m_out.append(GS).append('!').append(char(16 * (width - 1) + (height - 1)));
        m_style.width = width;
        m_style.height = height;
    }
    // Leaves the double-byte character mode, in which a Latin-1 byte above 0x7F could be taken for
    // half of a Chinese or Japanese character.
    m_out.append(FS).append('.');
    m_out.append(encoded);
    m_out.append(LF);
}

void EscPosGenerator::rule(int columns)
{
    text(QString(std::max(columns, 0), QLatin1Char('-')), Style{});
}

void EscPosGenerator::feed(int lines)
{
    // The count is a single byte, so 300 lines become 255 rather than wrapping to 44.
    m_out.append(ESC).append('d').append(char(std::clamp(lines, 0, 255)));
}

void EscPosGenerator::cut()
{
    // The cutter sits beyond the print head, so the last lines must be fed past it before the cut.
    m_out.append(5, LF);
    m_out.append(GS).append('V').append('0');
}

void EscPosGenerator::image(const QImage &picture)
{
    // Goes through the mirror, so the next left-aligned text knows that it has to switch back.
    applyAlignment(Align::Center);
    m_out.append(FS).append('.');
    m_out.append(ESC).append('3').append('\0'); // no gap between bands
    m_out.append(rasterBands(picture));
    m_out.append(ESC).append('2'); // back to the default line spacing
}

QByteArray EscPosGenerator::rasterBands(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = std::min(grey.width(), 0xFFFF);
    const int height = grey.height();
    // Rounded up, so 30 rows need (30 + 23) / 24 = 2 bands.
    const int bands = (height + 23) / 24;
    QByteArray out;
    out.reserve(bands * (6 + 3 * width));
    QByteArray columns(3 * width, '\0');
    for (int band = 0; band < bands; ++band) {
        // The buffer is reused; without clearing it, a short last band would repeat dots of the
        // band above.
        columns.fill('\0');
        char *dots = columns.data();
        for (int dy = 0; dy < 24; ++dy) {
            const int y = band * 24 + dy;
            if (y >= height)
                break;
            const uchar *row = grey.constScanLine(y);
            // Each column is three bytes from the top down: dy = 10 lands in byte 1 with bit 0x80
            // >> 2 = 0x20.
            const int byteInColumn = dy / 8;
            const char bit = char(0x80 >> (dy % 8));
            for (int x = 0; x < width; ++x)
                if (row[x] < 128)
                    dots[3 * x + byteInColumn] |= bit;
        }
        // The width is sent low byte first: 384 dots give 0x80, 0x01.
        out.append(ESC).append('*').append('\x21').append(char(width & 0xFF)).append(char(width >> 8));
        out.append(columns);
        out.append(LF);
    }
    return out;
}

void EscPosGenerator::rasterImage(const QImage &picture, int bandRows)
{
    m_out.append(rasterImageBands(picture, bandRows));
}

QByteArray EscPosGenerator::rasterImageBands(const QImage &picture, int bandRows)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // Rounded up to whole bytes: 100 pixels take 13 bytes, and the last 4 bits stay blank.
    const int widthBytes = std::min((grey.width() + 7) / 8, 0xFFFF);
    const int width = std::min(grey.width(), widthBytes * 8);
    const int height = grey.height();
    const int rowsPerBand = std::clamp(bandRows, 1, 0xFFFF);
    QByteArray out;
    if (widthBytes == 0 || height == 0)
        return out;
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    out.reserve(bands * 8 + qsizetype(widthBytes) * height);
    // With 128 rows per band, a picture of 300 rows goes out as 128, 128 and 44.
    for (int top = 0; top < height; top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, height - top);
        out.append(GS).append('v').append('0').append('\0');
        out.append(char(widthBytes & 0xFF)).append(char(widthBytes >> 8));
        out.append(char(rows & 0xFF)).append(char(rows >> 8));
        QByteArray band(qsizetype(widthBytes) * rows, '\0');
        for (int dy = 0; dy < rows; ++dy) {
            const uchar *row = grey.constScanLine(top + dy);
            char *dots = band.data() + qsizetype(widthBytes) * dy;
            for (int x = 0; x < width; ++x)
                if (row[x] < 128)
                    dots[x / 8] |= char(0x80 >> (x % 8));
        }
        out.append(band);
    }
    return out;
}
