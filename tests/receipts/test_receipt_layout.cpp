/*
 * Pins down how a sale receipt turns into display lines, copied text, printer bytes and a saved
 * picture, by comparing each with a literal expected result. Two fixtures, one with the optional
 * lines and one without, feed the builders, and tests change single fields of a copy to reach an
 * edge case. Expected printer bytes are put together from small hex helpers, so a change of
 * wording, style or line order shows up as a byte difference. Logo tests use plain coloured
 * pictures whose pixels and dots can be worked out by hand. The tests share no changing state and
 * can run in any order.
 */
#include "escpos_generator.h"
#include "escpos_receipt.h"
#include "receipt_layout.h"
#include "receipt_logo.h"
#include "receipt_png.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"

namespace {

// A shop's receipt with every optional line present.
SaleReceipt fullReceipt()
{
    // The amounts agree with each other, in paisas: 2 x 12550 = 25100 and 2.5 x 24000 = 60000 make
    // 85100, less 5100 is 80000, and 100000 paid leaves 20000 to return. The blanks around the
    // business and customer names must be gone from the output.
    SaleReceipt r;
    r.business.name = QStringLiteral("  Ali Traders ");
    r.business.contact = QStringLiteral("0300-1234567");
    r.business.address = QStringLiteral("Main Bazar, Lahore");
    r.lines = {SaleReceiptLine{QStringLiteral("Tapal Danedar"), 2.0, QStringLiteral("pkt"), 12550, 25100},
               SaleReceiptLine{QStringLiteral("Cheeni"), 2.5, QStringLiteral("kg"), 24000, 60000}};
    r.subtotalPaisas = 85100;
    r.discountPaisas = 5100;
    r.netPaisas = 80000;
    r.paidPaisas = 100000;
    r.soldAt = DateTime::fromParts(2025, 3, 5, 15, 7, 42);
    r.customerName = QStringLiteral(" Bilal ");
    r.customerPhone = QStringLiteral("0311-7654321");
    return r;
}

// Only what every receipt has.
SaleReceipt bareReceipt()
{
    SaleReceipt r;
    // A name of blanks counts as no name, so the receipt is headed by the fallback name.
    r.business.name = QStringLiteral("   ");
    r.lines = {SaleReceiptLine{QStringLiteral("Doodh"), 1.0, QStringLiteral("L"), 22000, 22000}};
    r.subtotalPaisas = 22000;
    r.netPaisas = 22000;
    r.paidPaisas = 22000;
    // 9:05 has one-digit hour and minute, which shows where a zero is added: "9:05 AM" on the
    // receipt, "0905" in the file name.
    r.soldAt = DateTime::fromParts(2025, 3, 5, 9, 5, 0);
    return r;
}

// Commands are written as hex because many hold zero bytes, which would end a plain C string
// early. The QByteArray made here carries its own length and keeps them.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// A printed text line: print position 0, the given style commands, cancel Kanji mode, text, LF.
QByteArray line(const char *styleHex, const QByteArray &text)
{
    return hex("1b240000") + hex(styleHex) + hex("1c2e") + text + '\n';
}

// n is the paper's width in characters: 32 on 58 mm paper, 48 on 80 mm.
QByteArray dashes(int n)
{
    return QByteArray(n, '-');
}

// What closes the stream after the last text line: feed two lines, five bare line feeds, then the
// cut command. The feeds come first so that the last printed line is moved on before the cut.
const QByteArray kEnd = hex("1b6402") + QByteArray(5, '\n') + hex("1d5630");

// The constructor leaves the pixels uninitialised, so the fill is what makes the picture's content
// predictable.
QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Encodes in memory: the buffer writes straight into the returned array, so no temporary file is
// needed.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
QString dataUrl(const QImage &image)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(image).toBase64());
}

} // namespace

// The receipt as display lines, as copied text and as the printer's byte stream, with its logo.
class ReceiptLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesFollowTheReceiptInOrder();
    void optionalLinesAppearOnlyWhenNeeded();
    void plainTextIsCentredOn32Columns();
    // Qt Test finds the rows for a slot through the slot of the same name ending in _data and runs
    // the test once per row. The two must be renamed together.
    void quantitiesAreShortest_data();
    void quantitiesAreShortest();
    void datesAreShownOnTheLocalClock_data();
    void datesAreShownOnTheLocalClock();

    void streamWithoutLogoIsExact();
    void eightyMillimetreRulesAre48Dashes();
    void streamWithLogoStartsWithTheBands_data();
    void streamWithLogoStartsWithTheBands();
    void logoIsTheCentredSquareMadeRound();
    void bandsCoverEveryRow_data();
    void bandsCoverEveryRow();
    void textIsLatin1WithSubstitutions();
    void textOutsideLatin1FailsWithNoStream();
    void logoIsLoadedOnlyFromDataOrLocalFiles();
    void asyncBuildLoadsTheLogo();

    void pictureHasAWhiteMarginAndTheSaleTimeInItsName();
};

// The expected list fixes the wording as well as the order. Whole rupees lose their decimals and
// others keep two (25100 is "Rs 251", 12550 is "Rs 125.50"), thousands get a comma, and the return
// is worked out from paid less net.
void ReceiptLayoutTest::linesFollowTheReceiptInOrder()
{
    // A rule travels through the list as a five-character marker that begins with U+0000, so it
    // can be told from ordinary text. Each output then draws it in its own way: equals signs in
    // the copied text, dashes on the printer.
    const QString rule = kReceiptRuleMarker;
    QCOMPARE(rule.size(), 5);
    QCOMPARE(rule.at(0).unicode(), 0);
    QCOMPARE(buildReceiptLines(fullReceipt()), (QStringList{"Ali Traders",
                                                            "0300-1234567",
                                                            "Customer: Bilal",
                                                            "Phone: 0311-7654321",
                                                            "Main Bazar, Lahore",
                                                            rule,
                                                            "Sale Receipt",
                                                            "05 Mar 2025, 3:07 PM",
                                                            rule,
                                                            "Tapal Danedar",
                                                            "2 pkt x Rs 125.50 = Rs 251",
                                                            "Cheeni",
                                                            "2.5 kg x Rs 240 = Rs 600",
                                                            rule,
                                                            "Subtotal  Rs 851",
                                                            "Discount  -Rs 51",
                                                            "TOTAL  Rs 800",
                                                            "Paid  Rs 1,000",
                                                            "Return  Rs 200",
                                                            rule,
                                                            "Shukriya! Dobara aayein.",
                                                            kReceiptWebAddress}));
}

// Contact, customer, phone, address, discount and return lines vanish altogether when there is
// nothing to show, leaving no empty line behind.
void ReceiptLayoutTest::optionalLinesAppearOnlyWhenNeeded()
{
    const QString rule = kReceiptRuleMarker;
    const QStringList expected{"Rukka Books",
                               rule,
                               "Sale Receipt",
                               "05 Mar 2025, 9:05 AM",
                               rule,
                               "Doodh",
                               "1 L x Rs 220 = Rs 220",
                               rule,
                               "Subtotal  Rs 220",
                               "TOTAL  Rs 220",
                               "Paid  Rs 220",
                               rule,
                               "Shukriya! Dobara aayein.",
                               kReceiptWebAddress};
    QCOMPARE(buildReceiptLines(bareReceipt()), expected);
    // 10000 paid against 22000 leaves the customer 12000 short. That must not appear as a negative
    // return, and a customer name of blanks must not produce a "Customer:" line, so only the paid
    // amount differs from the list above.
    SaleReceipt underpaid = bareReceipt();
    underpaid.paidPaisas = 10000;
    underpaid.customerName = QStringLiteral("   ");
    QStringList withUnderpaid = expected;
    // Index 10 is the "Paid" line; it moves if a line is added to or taken from the list above.
    withUnderpaid[10] = QStringLiteral("Paid  Rs 100");
    QCOMPARE(buildReceiptLines(underpaid), withUnderpaid);
}

// The left padding is half of the free columns, rounded down, and nothing is added on the right.
// "Ali Traders" has 11 characters, so (32 - 11) / 2 gives 10 blanks; the 26-character quantity
// line gets 3.
void ReceiptLayoutTest::plainTextIsCentredOn32Columns()
{
    const QStringList lines = buildPlainReceiptText(fullReceipt()).split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QString()); // the last line is ended too
    QCOMPARE(lines.at(0), QStringLiteral("          Ali Traders"));
    QCOMPARE(lines.at(5), QString(32, QLatin1Char('=')));
    QCOMPARE(lines.at(6), QStringLiteral("          Sale Receipt"));
    QCOMPARE(lines.at(10), QStringLiteral("   2 pkt x Rs 125.50 = Rs 251"));

    SaleReceipt wide = bareReceipt();
    // One character more than the 32 columns: the free width is negative, and the line is passed
    // on whole, without padding, cutting or wrapping.
    wide.business.name = QString(33, QLatin1Char('W'));
    wide.business.contact = QString(31, QLatin1Char('C'));
    const QStringList wideLines = buildPlainReceiptText(wide).split(QLatin1Char('\n'));
    QCOMPARE(wideLines.at(0), QString(33, QLatin1Char('W')));
    QCOMPARE(wideLines.at(1), QString(31, QLatin1Char('C'))); // (32 - 31) / 2 rounds down to none
}

// Expects the fewest digits that still read back as the same double. 0.1 + 0.2 therefore needs 17
// digits, 100000 must not turn into exponent form, and the exponent of 1e-7 has no leading zero.
void ReceiptLayoutTest::quantitiesAreShortest_data()
{
    QTest::addColumn<double>("qty");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 3.0 << "3";
    QTest::newRow("fraction") << 0.75 << "0.75";
    QTest::newRow("eighth") << 0.125 << "0.125";
    QTest::newRow("large whole") << 100000.0 << "100000";
    QTest::newRow("negative") << -2.0 << "-2";
    QTest::newRow("sum that is not a tenth") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("tiny") << 1e-7 << "1e-7";
}

void ReceiptLayoutTest::quantitiesAreShortest()
{
    QFETCH(double, qty);
    QTEST(fmtQty(qty), "text");
}

// The displayed time uses a 12-hour clock on which both midnight and noon are 12, so 0:30 is
// "12:30 AM" and 12:00 is "12:00 PM". The file name keeps the 24-hour clock with two digits each,
// so names sort by time.
void ReceiptLayoutTest::datesAreShownOnTheLocalClock_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("afternoon") << 15 << 7 << "05 Mar 2025, 3:07 PM"
                               << "pos-receipt-20250305-1507.png";
    QTest::newRow("morning") << 9 << 5 << "05 Mar 2025, 9:05 AM"
                             << "pos-receipt-20250305-0905.png";
    QTest::newRow("after midnight") << 0 << 30 << "05 Mar 2025, 12:30 AM"
                                    << "pos-receipt-20250305-0030.png";
    QTest::newRow("noon") << 12 << 0 << "05 Mar 2025, 12:00 PM"
                          << "pos-receipt-20250305-1200.png";
}

void ReceiptLayoutTest::datesAreShownOnTheLocalClock()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    SaleReceipt r = bareReceipt();
    // The last instant of the minute: seconds and their fraction are dropped, not rounded, so
    // 15:07:59 still reads 3:07.
    r.soldAt = DateTime::fromParts(2025, 3, 5, hour, minute, 59, 999999);
    QTEST(formatReceiptDate(r.soldAt), "text");
    QTEST(receiptPngFileName(r), "fileName");
    // The same instant stored in UTC by another client reads the same on this machine.
    const DateTime utc = r.soldAt.toUtc();
    QTEST(formatReceiptDate(utc), "text");
}

// Compares the whole stream, so a redundant style command fails as surely as a missing one.
void ReceiptLayoutTest::streamWithoutLogoIsExact()
{
    // A line carries commands only for what differs from the line before, in the order alignment,
    // bold, size. The title sets all three: centred, bold, double size. The contact line then
    // switches off bold and size but stays centred, and the next three lines need nothing. Moving
    // or inserting a line here can therefore change the commands of the line after it.
    const QByteArray expected = hex("1b40") +                                   //
                                line("1b61311b45011d2111", "Ali Traders") +     // title
                                line("1b45001d2100", "0300-1234567") +          //
                                line("", "Customer: Bilal") +                   // same style: no commands
                                line("", "Phone: 0311-7654321") +               //
                                line("", "Main Bazar, Lahore") +                //
                                line("1b6130", dashes(32)) +                    //
                                line("1b61311b4501", "Sale Receipt") +          //
                                line("1b4500", "05 Mar 2025, 3:07 PM") +        //
                                line("1b6130", dashes(32)) +                    //
                                line("1b61311b4501", "Tapal Danedar") +         //
                                line("", "2 pkt x Rs 125.50 = Rs 251") +        //
                                line("", "Cheeni") +                            //
                                line("", "2.5 kg x Rs 240 = Rs 600") +          //
                                line("1b61301b4500", dashes(32)) +              //
                                line("1b6131", "Subtotal  Rs 851") +            //
                                line("", "Discount  -Rs 51") +                  //
                                line("1b4501", "TOTAL  Rs 800") +               //
                                line("1b4500", "Paid  Rs 1,000") +              //
                                line("1b4501", "Return  Rs 200") +              //
                                line("1b61301b4500", dashes(32)) +              //
                                line("1b6131", "Shukriya! Dobara aayein.") +    //
                                line("", kReceiptWebAddress.toLatin1()) + kEnd; //
    // Spaced hex on both sides makes a failure readable, since the raw streams hold control bytes.
    QCOMPARE(buildEscPosBytes(fullReceipt(), std::nullopt).toHex(' '), expected.toHex(' '));

    const QByteArray bare = buildEscPosBytes(bareReceipt(), std::nullopt);
    // With no contact line in between, the rule straight after the title has to undo alignment,
    // bold and size by itself.
    QVERIFY(bare.startsWith(hex("1b40") + line("1b61311b45011d2111", "Rukka Books") +
                            line("1b61301b45001d2100", dashes(32))));
    QVERIFY(!bare.contains("Discount"));
    QVERIFY(!bare.contains("Return"));
    // The four lines are matched as one run, which proves that nothing stands between them. The
    // rule after "Paid" changes alignment alone; in the full receipt the bold "Return" line comes
    // before it, and bold must be switched off as well.
    QVERIFY(bare.contains(line("1b6131", "Subtotal  Rs 220") + line("1b4501", "TOTAL  Rs 220") +
                          line("1b4500", "Paid  Rs 220") + line("1b6130", dashes(32))));
    QVERIFY(bare.endsWith(kEnd));
}

// The full receipt has four rules. Two follow plain lines and need only the left alignment; the
// other two follow the bold quantity and return lines and also switch bold off. Hence two counts
// of two.
void ReceiptLayoutTest::eightyMillimetreRulesAre48Dashes()
{
    SaleReceipt r = fullReceipt();
    r.business.paperMm58 = false;
    const QByteArray bytes = buildEscPosBytes(r, std::nullopt);
    QCOMPARE(bytes.count(line("1b6130", dashes(48))), 2);
    QCOMPARE(bytes.count(line("1b61301b4500", dashes(48))), 2);
    // 48 dashes would also be found inside a longer run, so this rules out a rule that is too
    // wide.
    QVERIFY(!bytes.contains(dashes(49)));
    // The copied text keeps its 32 columns whatever the paper.
    QVERIFY(
        buildPlainReceiptText(r).contains(QStringLiteral("\n") + QString(32, QLatin1Char('=')) + QStringLiteral("\n")));
}

// A band is 24 rows high and the count is rounded up: 140 rows need 6 bands (144 rows), 180 rows
// need 8 (192 rows).
void ReceiptLayoutTest::streamWithLogoStartsWithTheBands_data()
{
    QTest::addColumn<bool>("paperMm58");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("bands");
    QTest::newRow("58 mm") << true << 140 << 6;
    QTest::newRow("80 mm") << false << 180 << 8;
}

void ReceiptLayoutTest::streamWithLogoStartsWithTheBands()
{
    QFETCH(bool, paperMm58);
    QFETCH(int, side);
    QFETCH(int, bands);
    SaleReceipt r = bareReceipt();
    r.business.name = QStringLiteral("Ali Traders");
    r.business.paperMm58 = paperMm58;
    // The picture is wider than high, so the loader has to crop it before scaling to the side
    // asked for.
    const std::optional<QImage> logo = ReceiptLogo::loadSquaredLogo(dataUrl(filled(300, 200, Qt::black)), side);
    QVERIFY(logo);
    QCOMPARE(logo->size(), QSize(side, side));
    const QByteArray bytes = buildEscPosBytes(r, logo);

    // Reset, centre, cancel Kanji mode, then line spacing 0. With any spacing the line feed after
    // each band would leave a white stripe across the logo.
    const QByteArray head = hex("1b40") + hex("1b6131") + hex("1c2e") + hex("1b3300");
    QVERIFY(bytes.startsWith(head));
    // A band is a 5-byte header, three bytes for each column and a line feed: 426 bytes for a side
    // of 140.
    const qsizetype bandBytes = 5 + 3 * side + 1;
    qsizetype pos = head.size();
    for (int band = 0; band < bands; ++band, pos += bandBytes) {
        // The header ends with the width in two bytes, low byte first. Both sides fit in one byte,
        // so the high byte is zero.
        QCOMPARE(bytes.mid(pos, 5), hex("1b2a21") + char(side) + '\0');
        QCOMPARE(bytes.at(pos + bandBytes - 1), '\n');
    }
    // After the bands the default line spacing comes back, or the text lines would be printed on
    // top of each other, and one line is fed to set the logo apart from the name.
    QCOMPARE(bytes.mid(pos, 5), hex("1b32") + hex("1b6401"));
    // Already centred: the name line carries no alignment.
    QVERIFY(bytes.mid(pos + 5).startsWith(line("1b45011d2111", "Ali Traders")));

    // The disc is black in the middle, white in the corners, and the padding rows are blank: in the last
    // band only the rows that belong to the logo can hold dots.
    const qsizetype lastBand = head.size() + (bands - 1) * bandBytes + 5;
    // 6 x 24 - 140 leaves 4 blank rows on 58 mm paper, 8 x 24 - 180 leaves 12 on 80 mm.
    const int paddingRows = bands * 24 - side;
    // Columns run from left to right, three bytes each, and bandStart must point past the band's
    // header.
    const auto column = [&](qsizetype bandStart, int x) { return bytes.mid(bandStart + 3 * x, 3); };
    const int centre = side / 2;
    QByteArray lastCentre = column(lastBand, centre);
    // Joins the three bytes into one 24-bit number with the top row in the highest bit, so the
    // padding rows are the lowest bits. The casts through uchar stop a byte above 0x7F from being
    // sign-extended.
    const quint32 dots =
        (quint32(uchar(lastCentre[0])) << 16) | (quint32(uchar(lastCentre[1])) << 8) | uchar(lastCentre[2]);
    QCOMPARE(dots & ((1u << paddingRows) - 1), 0u);
    QVERIFY(dots >> paddingRows != 0);                         // rows just above the padding, inside the disc
    QCOMPARE(column(head.size() + 5, 0), QByteArray(3, '\0')); // top-left corner outside the disc
    // The third band covers rows 48 to 71, which lie well inside the disc for both sides, so its
    // middle column is black from top to bottom.
    QCOMPARE(column(head.size() + 2 * bandBytes + 5, centre), QByteArray(3, '\xff'));
}

void ReceiptLayoutTest::logoIsTheCentredSquareMadeRound()
{
    // Black bars left and right of a white centred square: a centred crop leaves nothing to print.
    QImage bars = filled(300, 200, Qt::black);
    {
        // The crop takes the middle 200 x 200 pixels, x from 50 to 249, which is exactly the white
        // area. The block ends the painter before the picture is read.
        QPainter painter(&bars);
        painter.fillRect(50, 0, 200, 200, Qt::white);
    }
    const QImage squared = ReceiptLogo::squareLogo(bars, 140);
    QCOMPARE(EscPosGenerator::rasterBands(squared), EscPosGenerator::rasterBands(filled(140, 140, Qt::white)));

    // A transparent picture prints white; the disc's edge is smoothed, not cut.
    QImage clear(100, 100, QImage::Format_ARGB32);
    // Transparent pixels hold a colour value of black, so unless the picture is laid over white
    // first they would print as a solid disc.
    clear.fill(Qt::transparent);
    QCOMPARE(ReceiptLogo::squareLogo(clear, 180).pixelColor(90, 90), QColor(Qt::white));
    const QImage round = ReceiptLogo::squareLogo(filled(1000, 1000, Qt::black), 180);
    QCOMPARE(round.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(round.pixelColor(90, 90), QColor(Qt::black));
    QCOMPARE(round.pixelColor(90, 0), QColor(Qt::black)); // the circle touches the top edge
    // Looks for one pixel that is neither black nor white; both loops stop at the first. A
    // hard-edged circle has none.
    bool smoothed = false;
    for (int x = 0; x < 180 && !smoothed; ++x)
        for (int y = 0; y < 180 && !smoothed; ++y) {
            const int grey = qGray(round.pixel(x, y));
            smoothed = grey > 0 && grey < 255;
        }
    QVERIFY(smoothed);
}

// Heights lie on both sides of the 8-row byte and 24-row band limits. Width 384 is the one that
// needs the header's high byte: 384 is 0x0180, sent as 80 01.
void ReceiptLayoutTest::bandsCoverEveryRow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (int width : {1, 7, 8, 384})
        for (int height : {1, 8, 16, 23, 24, 25})
            QTest::addRow("%dx%d", width, height) << width << height;
}

// Works out the bands independently for an all-black rectangle. Unlike the logo code, rasterBands
// takes pictures of any shape and neither crops nor rounds them.
void ReceiptLayoutTest::bandsCoverEveryRow()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const QByteArray bytes = EscPosGenerator::rasterBands(filled(width, height, Qt::black));
    const int bands = (height + 23) / 24;
    QByteArray expected;
    for (int band = 0; band < bands; ++band) {
        const int rows = std::min(24, height - 24 * band);
        // A partly filled band has its dots at the top. For height 25 the second band has one row,
        // so 0xFFFFFF shifted left by 23 and masked to 24 bits is 0x800000, and each column is 80
        // 00 00.
        const quint32 dots = rows == 24 ? 0xFFFFFFu : (0xFFFFFFu << (24 - rows)) & 0xFFFFFFu;
        QByteArray columnBytes;
        columnBytes.append(char(dots >> 16)).append(char((dots >> 8) & 0xFF)).append(char(dots & 0xFF));
        expected += hex("1b2a21") + char(width & 0xFF) + char(width >> 8) + columnBytes.repeated(width) + '\n';
    }
    QCOMPARE(bytes.toHex(), expected.toHex());

    // Only dark pixels print: grey below 128.
    QCOMPARE(EscPosGenerator::rasterBands(filled(width, height, QColor(128, 128, 128))),
             EscPosGenerator::rasterBands(filled(width, height, Qt::white)));
    QCOMPARE(EscPosGenerator::rasterBands(filled(width, height, QColor(127, 127, 127))), bytes);
}

void ReceiptLayoutTest::textIsLatin1WithSubstitutions()
{
    // Typographic quotes, the bullet and the no-break space become plain ASCII look-alikes, while
    // é stays a single byte, E9.
    QCOMPARE(EscPosGenerator::encodeText(QString::fromUtf8("It’s ´café´ »ok« a\u00A0b • c")),
             QByteArray("It's 'caf\xE9' \"ok\xAB a b . c"));
    // Nothing in a name can become a printer command.
    QCOMPARE(EscPosGenerator::encodeText(QStringLiteral("A\x1B@B\x1DV0\n")), QByteArray("A @B V0 "));
}

// One character that cannot be encoded fails the whole receipt instead of printing a gap or a
// question mark. The message names the first such character and its code point.
void ReceiptLayoutTest::textOutsideLatin1FailsWithNoStream()
{
    SaleReceipt r = fullReceipt();
    r.lines[1].name = QString::fromUtf8("Chai عمر");
    try {
        buildEscPosBytes(r, std::nullopt);
        QFAIL("a name outside Latin-1 was printed");
    } catch (const ReceiptTextError &e) {
        QCOMPARE(e.message(),
                 QString::fromUtf8("\"ع\" (U+0639) cannot be printed: the printer takes Latin-1 text only"));
    }
    // The cup is a surrogate pair in UTF-16. The error has to join both halves and report U+1F375,
    // not one half.
    r.lines[1].name = QString::fromUtf8("Tea 🍵");
    QVERIFY_THROWS_EXCEPTION(ReceiptTextError, buildEscPosBytes(r, std::nullopt));
    try {
        EscPosGenerator::encodeText(r.lines[1].name);
    } catch (const ReceiptTextError &e) {
        QVERIFY(e.message().contains(QStringLiteral("U+1F375")));
    }

    // A line that fails leaves the generator's stream and style as they were.
    EscPosGenerator generator;
    generator.reset();
    generator.text(QStringLiteral("ok"), EscPosGenerator::Style{EscPosGenerator::Align::Right, true, 2, 1});
    const QByteArray before = generator.bytes();
    // The failing call also asks for another alignment. Had the generator noted Left without
    // sending it, a later left-aligned line would omit the command and print on the right.
    QVERIFY_THROWS_EXCEPTION(
        ReceiptTextError, generator.text(QString::fromUtf8("ع"), EscPosGenerator::Style{EscPosGenerator::Align::Left}));
    QCOMPARE(generator.bytes(), before);
    QCOMPARE(generator.currentStyle(), (EscPosGenerator::Style{EscPosGenerator::Align::Right, true, 2, 1}));
    // The size byte holds width less one in its high half and height less one in its low half, so
    // width 2 and height 1 give 0x10.
    QVERIFY(before.endsWith(hex("1b240000") + hex("1b6132") + hex("1b4501") + hex("1d2110") + hex("1c2e") + "ok\n"));
}

void ReceiptLayoutTest::logoIsLoadedOnlyFromDataOrLocalFiles()
{
    QTemporaryDir dir;
    const QByteArray picture = png(filled(10, 10, Qt::black));
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    {
        // The inner block closes the file, which flushes it to disk before the loader opens it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(picture);
    }
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile out(text);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("not a picture");
    }
    using ReceiptLogo::loadLogoBytes;
    QCOMPARE(loadLogoBytes(std::nullopt), std::nullopt);
    QCOMPARE(loadLogoBytes(QString()), std::nullopt);
    // Whatever follows the comma is decoded as Base64, even when the header does not say so.
    // Without a comma, or with characters outside the Base64 alphabet, there is no logo.
    QCOMPARE(loadLogoBytes(QStringLiteral("data:,") + QString::fromLatin1(picture.toBase64())), picture);
    QCOMPARE(loadLogoBytes(QStringLiteral("data:image/png;base64")), std::nullopt);
    QCOMPARE(loadLogoBytes(QStringLiteral("data:image/png;base64,***")), std::nullopt);
    // Web and blob addresses give no logo, so a receipt does not wait for a download.
    QCOMPARE(loadLogoBytes(QStringLiteral("http://example.com/logo.png")), std::nullopt);
    QCOMPARE(loadLogoBytes(QStringLiteral("https://example.com/logo.png")), std::nullopt);
    QCOMPARE(loadLogoBytes(QStringLiteral("blob:1234")), std::nullopt);
    QCOMPARE(loadLogoBytes(file), picture);
    QCOMPARE(loadLogoBytes(dir.filePath(QStringLiteral("missing.png"))), std::nullopt);
    QCOMPARE(loadLogoBytes(dir.path()), std::nullopt);
    QVERIFY(ReceiptLogo::loadSquaredLogo(file, 140));
    // Reading and decoding are separate steps: the bytes of a text file load, but they make no
    // picture. The next line does the same with Base64 that is valid and decodes to three zero
    // bytes.
    QCOMPARE(ReceiptLogo::loadSquaredLogo(text, 140), std::nullopt);
    QCOMPARE(ReceiptLogo::loadSquaredLogo(QStringLiteral("data:image/png;base64,AAAA"), 140), std::nullopt);
}

void ReceiptLayoutTest::asyncBuildLoadsTheLogo()
{
    SaleReceipt r = fullReceipt();
    r.business.logoPath = dataUrl(filled(300, 200, Qt::black));
    const QByteArray bytes = await(buildEscPosReceipt(r));
    // The side of 140 belongs to 58 mm paper, which is what a receipt has when nothing else is
    // set.
    QCOMPARE(bytes, buildEscPosBytes(r, ReceiptLogo::loadSquaredLogo(r.business.logoPath, 140)));
    // The comparison above would also hold if both sides had lost the logo; this prefix, with its
    // zero line spacing, shows that bands were really sent.
    QVERIFY(bytes.startsWith(hex("1b401b61311c2e1b3300")));

    // A logo that cannot be had is left out; the receipt prints without it.
    r.business.logoPath = QStringLiteral("http://example.com/logo.png");
    QCOMPARE(await(buildEscPosReceipt(r)), buildEscPosBytes(r, std::nullopt));

    r.lines[0].name = QString::fromUtf8("Chai عمر");
    // A text error must come out of the awaited task; unlike a failed logo it is not passed over.
    QVERIFY_THROWS_EXCEPTION(ReceiptTextError, await(buildEscPosReceipt(r)));
}

void ReceiptLayoutTest::pictureHasAWhiteMarginAndTheSaleTimeInItsName()
{
    // A 280-unit card at 3 pixels per unit.
    const QImage card = filled(840, 300, Qt::red);
    const QImage canvas = ReceiptPng::onWhiteCanvas(card);
    // The margin is 72 pixels on each side: 840 + 144 = 984 and 300 + 144 = 444. The card
    // therefore covers x 72 to 911 and y 72 to 371, and the checks below sit on both sides of
    // those edges.
    QCOMPARE(canvas.size(), QSize(984, 444));
    QCOMPARE(canvas.pixelColor(71, 71), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(72, 72), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(911, 371), QColor(Qt::red));
    QCOMPARE(canvas.pixelColor(912, 372), QColor(Qt::white));

    // A grab with a device pixel ratio is still placed pixel for pixel.
    QImage grabbed = card;
    // With a ratio of 3, a painter would treat the picture as 280 x 100 units and draw it at a
    // third of its size.
    grabbed.setDevicePixelRatio(3);
    const QImage decoded = QImage::fromData(ReceiptPng::encode(grabbed), "PNG");
    QCOMPARE(decoded.size(), QSize(984, 444));
    QCOMPARE(decoded.pixelColor(911, 371), QColor(Qt::red));
    // No card gives no bytes, not a picture made of margin alone.
    QVERIFY(ReceiptPng::encode(QImage()).isEmpty());
}

// No window is opened; painting on a QImage works without a window system.
QTEST_GUILESS_MAIN(ReceiptLayoutTest)
#include "test_receipt_layout.moc"
