/*
 * Checks sale receipts drawn as pictures, from the drawing down to the bytes a thermal printer
 * receives. The tests build a receipt, pass it to ReceiptRaster or buildPrinterReceipt, and decode
 * the byte stream with parseRaster, so that it can be compared pixel by pixel with the drawing
 * reduced to black and white by oneBit. They also cover the choice between text and picture,
 * delivery over a local TCP socket, and the height cap, which has to end in an error.
 */
#include "escpos_generator.h"
#include "escpos_receipt.h"
#include "network_thermal_printer.h"
#include "receipt_print.h"
#include "receipt_raster.h"

#include <QRawFont>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "test_support.h"

namespace {

// parseRaster requires this exact tail and subtracts its length to find where the bands end, so a
// changed feed or cut fails there before a pixel is looked at.
const QByteArray kFeedAndCut = QByteArray::fromHex("1b64020a0a0a0a0a1d5630");

// A shop that writes its name and its goods in Urdu.
SaleReceipt urduReceipt(bool paperMm58)
{
    // The amounts agree with each other: 2.5 x 24000 is 60000, and 12550 more gives the subtotal
    // of 72550. Paying 80000 leaves 7450 in change.
    SaleReceipt r;
    r.business.name = QString::fromUtf8("علی کریانہ سٹور");
    r.business.address = QString::fromUtf8("مین بازار، لاہور");
    r.business.paperMm58 = paperMm58;
    r.business.receiptAsPicture = true;
    r.lines = {SaleReceiptLine{QString::fromUtf8("چینی"), 2.5, QString::fromUtf8("کلو"), 24000, 60000},
               SaleReceiptLine{QStringLiteral("Tapal Danedar"), 1.0, QStringLiteral("pkt"), 12550, 12550}};
    r.subtotalPaisas = 72550;
    r.netPaisas = 72550;
    r.paidPaisas = 80000;
    r.soldAt = DateTime::fromParts(2025, 3, 5, 15, 7, 0);
    return r;
}

// What a printer makes of a picture receipt: ESC @, GS v 0 bands stacked from the top, the feed and the
// cut. Anything else in the stream is an error.
struct ParsedRaster {
    QImage picture; // dark pixels black
    int bands = 0;
    int tallestBand = 0;
    QString error;
};

// Returns at the first fault with only the error filled in, so callers check error before they use
// the picture.
ParsedRaster parseRaster(const QByteArray &bytes)
{
    ParsedRaster parsed;
    if (!bytes.startsWith("\x1b@"))
        return ParsedRaster{{}, 0, 0, QStringLiteral("no reset at the start")};
    if (!bytes.endsWith(kFeedAndCut))
        return ParsedRaster{{}, 0, 0, QStringLiteral("no feed and cut at the end")};
    const qsizetype end = bytes.size() - kFeedAndCut.size();
    QList<QByteArray> rows;
    int widthBytes = -1;
    // Starts past the two reset bytes. Each round skips an 8-byte header and then moves on row by
    // row, which leaves the position on the next header or exactly on end.
    for (qsizetype at = 2; at < end;) {
        // Without the explicit length 4 the constructor would stop at the zero byte, and three
        // bytes would be compared with four.
        if (end - at < 8 || bytes.mid(at, 4) != QByteArray("\x1dv0\0", 4))
            return ParsedRaster{{}, 0, 0, QStringLiteral("not a raster band at byte %1").arg(at)};
        const auto u = [&](qsizetype i) { return int(uchar(bytes.at(at + i))); };
        // Both sizes come low byte first. A 384-dot row is 48 bytes, sent as 48 and 0; a height of
        // 300 would be 44 and 1.
        const int xBytes = u(4) + 256 * u(5);
        const int yRows = u(6) + 256 * u(7);
        if (widthBytes >= 0 && xBytes != widthBytes)
            return ParsedRaster{{}, 0, 0, QStringLiteral("bands of different widths")};
        widthBytes = xBytes;
        at += 8;
        if (end - at < qsizetype(xBytes) * yRows)
            return ParsedRaster{{}, 0, 0, QStringLiteral("a band cut short")};
        for (int y = 0; y < yRows; ++y, at += xBytes)
            rows.append(bytes.mid(at, xBytes));
        ++parsed.bands;
        parsed.tallestBand = std::max(parsed.tallestBand, yRows);
    }
    if (rows.isEmpty())
        return ParsedRaster{{}, 0, 0, QStringLiteral("no picture")};
    parsed.picture = QImage(widthBytes * 8, int(rows.size()), QImage::Format_Grayscale8);
    for (int y = 0; y < parsed.picture.height(); ++y) {
        uchar *line = parsed.picture.scanLine(y);
        // The leftmost dot is the highest bit: x = 10 reads byte 1 with the mask 0x80 >> 2, which
        // is 0x20. A set bit is ink and becomes 0.
        for (int x = 0; x < parsed.picture.width(); ++x)
            line[x] = (uchar(rows[y].at(x / 8)) & (0x80 >> (x % 8))) ? 0 : 255;
    }
    return parsed;
}

// The picture as the printer burns it: dark where the grey level is below 128.
QImage oneBit(const QImage &picture)
{
    // The same format as the parsed picture, because QImage counts images of different formats as
    // unequal.
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = line[x] < 128 ? 0 : 255;
    }
    return grey;
}

// Expects an 8-bit grey image and an area that lies inside it. Only exact zeros count, so the
// image has to be reduced to 0 and 255 first.
int darkPixels(const QImage &grey, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += grey.constScanLine(y)[x] == 0;
    return n;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data, so the two have to be
// renamed together.
class ReceiptRasterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bundlesAnUrduFont();
    void parsesBackAtThePrinterWidth_data();
    void parsesBackAtThePrinterWidth();
    void textFormUnlessAsked();
    void urduReceiptPrintsToANetworkPrinter();
    void refusesAPictureTooLongToPrint();
};

void ReceiptRasterTest::bundlesAnUrduFont()
{
    ReceiptRaster::registerFonts();
    // From the resources, so a machine without the font package draws Urdu, not empty boxes.
    const QRawFont nastaliq(QStringLiteral(":/receipts/fonts/NotoNastaliqUrdu-Regular.ttf"), 24);
    QVERIFY(nastaliq.isValid());
    QVERIFY(nastaliq.supportsCharacter(QChar(0x0639)));
    QVERIFY(nastaliq.supportsCharacter(QChar(0x06D2)));
}

void ReceiptRasterTest::parsesBackAtThePrinterWidth_data()
{
    QTest::addColumn<bool>("paperMm58");
    QTest::addColumn<bool>("withLogo");
    QTest::addColumn<int>("dots");
    // Both widths are whole bytes, 48 x 8 and 72 x 8, so the width decoded from a band header
    // equals the drawn width without padding.
    QTest::newRow("58 mm") << true << false << 384;
    QTest::newRow("80 mm") << false << false << 576;
    QTest::newRow("58 mm with logo") << true << true << 384;
    QTest::newRow("80 mm with logo") << false << true << 576;
}

void ReceiptRasterTest::parsesBackAtThePrinterWidth()
{
    QFETCH(bool, paperMm58);
    QFETCH(bool, withLogo);
    QFETCH(int, dots);
    SaleReceipt receipt = urduReceipt(paperMm58);
    // Enough lines for several bands.
    for (int i = 0; i < 12; ++i)
        receipt.lines.append(
            SaleReceiptLine{QString::fromUtf8("دودھ %1").arg(i), 1.0, QStringLiteral("L"), 22000, 22000});
    std::optional<QImage> logo;
    if (withLogo) {
        // Solid black makes the logo countable: every one of its pixels has to be found dark
        // below.
        logo = QImage(paperMm58 ? 140 : 180, paperMm58 ? 140 : 180, QImage::Format_RGB32);
        logo->fill(Qt::black);
    }

    const QImage drawn = ReceiptRaster::render(receipt, logo);
    QCOMPARE(drawn.width(), dots);
    const ParsedRaster parsed = parseRaster(ReceiptRaster::buildBytes(receipt, logo));
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(parsed.picture.width(), dots);
    QCOMPARE(parsed.picture.height(), drawn.height());
    QVERIFY(parsed.bands > 1);
    // Up to 255 rows, the high byte of a band's height stays zero.
    QVERIFY(parsed.tallestBand <= 255);
    QCOMPARE(parsed.picture, oneBit(drawn));

    // Ink where the text is, nothing along the unprintable edges.
    const QImage &paper = parsed.picture;
    QVERIFY(darkPixels(paper, paper.rect()) > 2000);
    QCOMPARE(darkPixels(paper, QRect(0, 0, 4, paper.height())), 0);
    QCOMPARE(darkPixels(paper, QRect(dots - 4, 0, 4, paper.height())), 0);
    if (withLogo) {
        const int side = logo->width();
        // Half of the width left over: (384 - 140) / 2 is 122 and (576 - 180) / 2 is 198. The
        // counts hold only if the logo is centred, unscaled and starts at the top row.
        const int left = (dots - side) / 2;
        QCOMPARE(darkPixels(paper, QRect(left, 0, side, side)), side * side);
        QCOMPARE(darkPixels(paper, QRect(0, 0, left, side)), 0);
    }
}

void ReceiptRasterTest::textFormUnlessAsked()
{
    SaleReceipt latin = urduReceipt(true);
    latin.business.name = QStringLiteral("Ali Traders");
    latin.business.address.clear();
    latin.lines = {SaleReceiptLine{QStringLiteral("Cheeni"), 2.5, QStringLiteral("kg"), 24000, 60000}};
    latin.business.receiptAsPicture = false;
    QCOMPARE(await(buildPrinterReceipt(latin)), await(buildEscPosReceipt(latin)));

    SaleReceipt urdu = urduReceipt(true);
    urdu.business.receiptAsPicture = false;
    try {
        await(buildPrinterReceipt(urdu));
        QFAIL("an Urdu name went out as text");
    } catch (const ReceiptTextError &e) {
        // The message names the character that stopped the text form, here the ain that begins the
        // shop name.
        QVERIFY2(e.message().startsWith(QString::fromUtf8("\"ع\" (U+0639) cannot be printed")),
                 qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("Print receipts as a picture")));
    }
}

void ReceiptRasterTest::urduReceiptPrintsToANetworkPrinter()
{
    QTcpServer shop;
    // Port 0 lets the system pick a free port, which serverPort() then reports for the printer
    // address.
    QVERIFY(shop.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    // One receipt can arrive in several chunks, so they are appended. The socket is captured by
    // value because the loop variable is gone when the signal fires.
    QObject::connect(&shop, &QTcpServer::newConnection, &shop, [&] {
        while (QTcpSocket *socket = shop.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { received += socket->readAll(); });
    });
    SaleReceipt receipt = urduReceipt(false);
    receipt.business.printerMac = QStringLiteral("tcp://127.0.0.1:%1").arg(shop.serverPort());

    const QByteArray bytes = await(buildPrinterReceipt(receipt));
    QCOMPARE(bytes, ReceiptRaster::buildBytes(receipt, std::nullopt));
    NetworkThermalPrinter printer;
    QVERIFY(await(printEscPos(printer, bytes, receipt.business.printerMac)));
    // The print call may finish before the server side has read everything; this keeps the event
    // loop running until the sizes match or time runs out.
    QTRY_COMPARE(received.size(), bytes.size());
    QCOMPARE(received, bytes);
    const ParsedRaster parsed = parseRaster(received);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(parsed.picture.width(), 576);
}

// A receipt whose picture would pass the cap fails with a message instead of allocating it (a failed
// allocation printed a blank receipt); one just under it still draws.
void ReceiptRasterTest::refusesAPictureTooLongToPrint()
{
    SaleReceipt receipt = urduReceipt(true);
    const SaleReceiptLine line{QStringLiteral("Doodh"), 1.0, QStringLiteral("L"), 22000, 22000};
    const int before = ReceiptRaster::render(receipt, std::nullopt).height();
    receipt.lines.append(QList<SaleReceiptLine>(10, line));
    const int tenMore = ReceiptRaster::render(receipt, std::nullopt).height();
    // The difference between two drawings leaves out the parts that do not grow with the number of
    // lines.
    const int perLine = (tenMore - before) / 10;
    QVERIFY(perLine > 0);
    // Leaves room for at least one line but less than two. With a cap of 1000, a height of 300 and
    // 30 per line, 700 / 30 - 1 adds 22 lines and reaches 960; two more make 1020 and pass the
    // cap.
    receipt.lines.append(QList<SaleReceiptLine>((ReceiptRaster::kMaxHeightDots - tenMore) / perLine - 1, line));
    QVERIFY(ReceiptRaster::render(receipt, std::nullopt).height() <= ReceiptRaster::kMaxHeightDots);
    receipt.lines.append(QList<SaleReceiptLine>(2, line));
    QVERIFY_THROWS_EXCEPTION(ReceiptRaster::TooLongError, ReceiptRaster::render(receipt, std::nullopt));
    try {
        await(buildPrinterReceipt(receipt));
        QFAIL("a picture past the cap was built");
    } catch (const ReceiptRaster::TooLongError &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("too long to print")));
    }
}

// Fonts and text drawing need a GUI application object, so the guiless main would not do here.
QTEST_MAIN(ReceiptRasterTest)
#include "test_receipt_raster.moc"
