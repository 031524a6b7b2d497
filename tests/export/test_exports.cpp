/*
 * Checks the exported files by reading them back and comparing them with the figures the ledger
 * and the party page give for the same records. Two small readers do the decoding: parseCsv turns
 * CSV bytes into rows of fields, and pdfText with pdfPages gets the drawn text and the page count
 * out of a PDF. The statement tests build entries, pass them newest first to
 * Exports::partyStatement and examine the resulting rows, CSV and PDF. The rest covers cash book
 * and sales ranges, writing files, waiting for a ledger that is still loading, and reading stored
 * receipts, where an empty problem text means no error.
 */
#include "csv_text.h"
#include "export_books.h"
#include "exports.h"
#include "khata_fixture.h"
#include "khata_text.h"
#include "ledger_figures.h"
#include "party_detail_model.h"
#include "pos_receipt_store.h"
#include "receipts_document.h"
#include "sale_receipt.h"
#include "sqlite_preference_store.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

namespace {

// Reads CSV back the way a spreadsheet does (RFC 4180), so the tests see fields, not bytes.
QList<QStringList> parseCsv(const QByteArray &bytes)
{
    // Rows are added only when their CRLF is met. A last row without one is left out, so a missing
    // line end shows up as a wrong row count.
    QList<QStringList> rows;
    // Skips the three bytes of the UTF-8 byte order mark, which would otherwise become part of the
    // first field. The caller has to pass bytes that begin with it.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Looks ahead before treating a quote as the closing one: inside quotes two in a row
            // stand for one character, so "5"" pipe" reads as 5" pipe.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Only CRLF outside quotes ends a row. A line break inside quotes, or a lone \n, stays
            // in the field, which lets the note "two\nlines" come back in one piece.
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// The text a PDF draws, one line per text block: content streams inflated, each glyph code mapped back
// through its font's ToUnicode table. Enough for what QPdfWriter writes.
QString pdfText(const QByteArray &pdf)
{
    // Latin-1 maps each byte to one character and back, so binary stream data survives the trip
    // through QString while the regular expressions search it.
    const QString doc = QString::fromLatin1(pdf);
    QHash<QString, QString> streams; // object number -> stream text
    QHash<QString, QString> bodies;
    static const QRegularExpression object(QStringLiteral("(\\d+) 0 obj\\n(.*?)endobj"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (auto it = object.globalMatch(doc); it.hasNext();) {
        const auto m = it.next();
        const QString body = m.captured(2);
        bodies.insert(m.captured(1), body);
        // The first "stream\n" opens the data and the last "endstream" closes it, so bytes within
        // the data that happen to look like the end word do not cut it short. The 7 is the length
        // of "stream\n".
        const qsizetype begin = body.indexOf(QStringLiteral("stream\n"));
        if (begin < 0)
            continue;
        const qsizetype end = body.lastIndexOf(QStringLiteral("endstream"));
        QByteArray raw = body.mid(begin + 7, end - begin - 7).toLatin1();
        if (body.left(begin).contains(QStringLiteral("/FlateDecode"))) {
            // qUncompress wants the expected size as four big-endian bytes before the zlib data,
            // and a PDF stream has none, so a generous guess is put in front. For 1000 bytes it is
            // 1000 × 50 + 65536 = 115536, written 00 01 C3 50.
            const quint32 size = quint32(raw.size()) * 50 + 65536;
            const char prefix[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
            raw = qUncompress(QByteArray(prefix, 4) + raw);
        }
        streams.insert(m.captured(1), QString::fromLatin1(raw));
    }
    // Font resource name -> glyph code -> text.
    QHash<QString, QHash<QString, QString>> fonts;
    static const QRegularExpression resource(QStringLiteral("/(F\\d+) (\\d+) 0 R"));
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    // A table line gives a first code, a last code and a list of texts. From "<0001> <0003>
    // [<0041> <0042> <0043>]" codes 1, 2 and 3 become A, B and C; the last code is not captured,
    // as the length of the list decides.
    static const QRegularExpression range(QStringLiteral("<([0-9A-Fa-f]{4})> <[0-9A-Fa-f]{4}> \\[([^\\]]*)\\]"));
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
    for (auto it = resource.globalMatch(doc); it.hasNext();) {
        const auto m = it.next();
        const auto cmapRef = toUnicode.match(bodies.value(m.captured(2)));
        // The same font name can turn up in the resources of many pages. The first one with a
        // ToUnicode table is kept, which takes a name to mean the same font throughout the
        // document.
        if (fonts.contains(m.captured(1)) || !cmapRef.hasMatch())
            continue;
        QHash<QString, QString> &glyphs = fonts[m.captured(1)];
        for (auto r = range.globalMatch(streams.value(cmapRef.captured(1))); r.hasNext();) {
            const auto rm = r.next();
            // Counts up with each list item in the loop below, since the table names only the
            // first code of a run.
            uint code = rm.captured(1).toUInt(nullptr, 16);
            for (auto items = hex.globalMatch(rm.captured(2)); items.hasNext(); ++code) {
                const QString units = items.next().captured(1);
                QString text;
                // One glyph may stand for several UTF-16 units of four hex digits each, as a
                // ligature or a surrogate pair does, so all of them are joined.
                for (qsizetype i = 0; i + 4 <= units.size(); i += 4)
                    text += QChar(char16_t(units.mid(i, 4).toUInt(nullptr, 16)));
                // The key is four lower-case hex digits, code 26 giving "001a", because the glyph
                // codes are lower-cased and cut into fours when the text is looked up.
                glyphs.insert(QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')), text);
            }
        }
    }
    QString text;
    // Three operators matter here: Tf chooses the font, Tj draws glyph codes in it, and ET ends a
    // text block, which becomes a line break.
    static const QRegularExpression op(QStringLiteral("/(F\\d+) [\\d.]+ Tf|<([0-9A-Fa-f]+)> Tj|\\bET\\b"));
    // A QHash has no fixed order, so the pages' texts may come out in any sequence. Tests can rely
    // on a line being present or on how often a word occurs, not on which page comes first.
    for (const QString &stream : std::as_const(streams)) {
        // Starts empty for each stream, so a font chosen in one never decodes the codes of
        // another. Codes with no entry come out as "?".
        QString font;
        for (auto it = op.globalMatch(stream); it.hasNext();) {
            const auto m = it.next();
            if (!m.captured(1).isEmpty()) {
                font = m.captured(1);
            } else if (!m.captured(2).isEmpty()) {
                const QString codes = m.captured(2).toLower();
                for (qsizetype i = 0; i + 4 <= codes.size(); i += 4)
                    text += fonts.value(font).value(codes.mid(i, 4), QStringLiteral("?"));
                // The space glyph's table entry reads as a tab.
                text.replace(QLatin1Char('\t'), QLatin1Char(' '));
            } else {
                text += QLatin1Char('\n');
            }
        }
    }
    return text;
}

// Counts page objects. The lookahead refuses a following letter, so the page tree's own "/Type
// /Pages" is not taken for a page.
int pdfPages(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

class ExportsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs a slot ending in _data first and then calls the slot of the same name once for
    // each row it added.
    void amounts_data();
    void amounts();
    void textFields_data();
    void textFields();
    void statementCsvFollowsLedger();
    void statementColumnsAreThePagesColumns();
    void runningBalanceSaturatesLikeLedger();
    void statementPdfPagesAndClosing();
    void cashBookAndSalesInRange();
    void fileIsReplacedWhole();
    void waitsForTheBooks_data();
    void waitsForTheBooks();
    void exportsTheReceiptsTheStoreHolds();
    void refusesReceiptsThatCannotBeRead();
};

void ExportsTest::amounts_data()
{
    QTest::addColumn<qint64>("paisas");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0.00";
    QTest::newRow("one paisa") << qint64(1) << "0.01";
    // The whole part of -5 / 100 is 0 and carries no sign, so a minus taken from the quotient
    // alone would be lost.
    QTest::newRow("negative paisas") << qint64(-5) << "-0.05";
    QTest::newRow("half rupee") << qint64(123450) << "1234.50";
    QTest::newRow("negative rupee") << qint64(-100) << "-1.00";
    QTest::newRow("no grouping") << qint64(123456789012) << "1234567890.12";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "92233720368547758.07";
    // The magnitude of the smallest value is one more than the largest qint64 can hold, so it
    // cannot simply be negated before it is written.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
}

void ExportsTest::amounts()
{
    QFETCH(qint64, paisas);
    QFETCH(QString, text);
    QCOMPARE(CsvText::amount(paisas), text);
}

// Two rules act independently. A comma, quote or line break puts the field in quotes with inner
// quotes doubled; a first character of =, +, -, @, tab or carriage return gets an apostrophe in
// front, so that a spreadsheet takes it as text and not as a formula.
void ExportsTest::textFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("csv");
    QTest::newRow("plain") << "Chai"
                           << "Chai";
    QTest::newRow("comma") << "Doodh, dahi"
                           << "\"Doodh, dahi\"";
    QTest::newRow("quote") << "5\" pipe"
                           << "\"5\"\" pipe\"";
    QTest::newRow("newline") << "line1\nline2"
                             << "\"line1\nline2\"";
    // Both rules at once: the apostrophe stands inside the quotes, so it is part of the field a
    // spreadsheet reads.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                             << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("plus") << "+92 300"
                          << "'+92 300";
    QTest::newRow("minus") << "-2+3"
                           << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::newRow("tab") << "\tx"
                         << "'\tx";
    // A leading carriage return needs both treatments, whereas the leading tab above needs the
    // apostrophe alone.
    QTest::newRow("carriage return") << "\rx"
                                     << "\"'\rx\"";
    QTest::newRow("urdu") << QString::fromUtf8("چائے اور دودھ") << QString::fromUtf8("چائے اور دودھ");
    // Only the first character counts; an equals sign further on leaves the field as it is.
    QTest::newRow("formula later") << "a=b"
                                   << "a=b";
}

void ExportsTest::textFields()
{
    QFETCH(QString, field);
    QFETCH(QString, csv);
    QCOMPARE(CsvText::text(field), csv);
}

void ExportsTest::statementCsvFollowsLedger()
{
    KhataFixture f;
    const Party customer =
        f.party(QStringLiteral("Ali, \"Chacha\""), PartyType::customer, QStringLiteral("03001234567"));
    const Party other = f.party(QStringLiteral("Other"), PartyType::customer);
    // Each note tries something the CSV could break on: a comma, quotes, a line break, Urdu
    // letters, a formula and no text at all.
    const QStringList notes = {QStringLiteral("chai, biscuit"), QStringLiteral("said \"kal\""),
                               QStringLiteral("two\nlines"),    QString::fromUtf8("ادھار چینی"),
                               QStringLiteral("=1+2"),          QString()};
    f.entry(customer, TxType::openingBalance, 100050, KhataFixture::at(1), std::nullopt, notes[0]);
    f.entry(customer, TxType::creditGiven, 250025, KhataFixture::at(3), std::nullopt, notes[1]);
    // Another party's entry, dated like one of the customer's; it must appear neither in the rows
    // nor in the balance.
    f.entry(other, TxType::creditGiven, 999, KhataFixture::at(3));
    f.entry(customer, TxType::paymentReceived, 400000, KhataFixture::at(4), std::nullopt, notes[2]);
    f.entry(customer, TxType::creditGiven, 1, KhataFixture::at(5), std::nullopt, notes[3]);
    // Added after the entries of days 3 to 5 but dated day 2, so the statement has to go by date.
    // It lands second, after the opening balance, and brings the running balance from 100050 to
    // 100043.
    f.entry(customer, TxType::paymentReceived, 7, KhataFixture::at(2), std::nullopt, notes[4]);
    f.entry(customer, TxType::creditGiven, 123456789, KhataFixture::at(6), std::nullopt, notes[5]);

    PartyDetailModel model;
    model.setLedger(&f.ledger);
    model.setPartyId(customer.id);
    const Exports::PartyStatement statement =
        Exports::partyStatement(BusinessProfile{}, customer, model.entries(), f.clock.now());
    // The statement adds up its own closing figure, so it is compared with both the page's model
    // and the ledger.
    QCOMPARE(statement.closingPaisas, model.balancePaisas());
    QCOMPARE(statement.closingPaisas, f.ledger.partyBalancePaisas(customer.id));

    const QByteArray bytes = Exports::statementCsv(statement);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = parseCsv(bytes);
    // Two rows come first, the party's name and phone and then the column headings, and one
    // closing row follows the entries: 2 + 6 + 1 = 9.
    QCOMPARE(rows.size(), 2 + model.count() + 1);
    QCOMPARE(rows.at(0).at(0), customer.name);
    QCOMPARE(rows.at(0).at(1), QStringLiteral("03001234567"));
    qint64 running = 0;
    for (int i = 0; i < model.count(); ++i) {
        // The model lists the newest entry first and the file the oldest, so the index is turned
        // round: with six entries, i = 0 reads entry 5.
        const LedgerEntry &e = model.entries().at(model.count() - 1 - i); // oldest first
        const QStringList &row = rows.at(2 + i);
        QCOMPARE(row.size(), 7);
        QCOMPARE(row.at(0), Exports::isoDate(e.date));
        QCOMPARE(row.at(1), QStringLiteral("10:00"));
        const QString note = e.note.value_or(QString());
        // parseCsv undoes quoting but not the apostrophe, which is part of the field, so the
        // expected note has to carry it too.
        QCOMPARE(row.at(3), note.startsWith(QLatin1Char('=')) ? QLatin1Char('\'') + note : note);
        // The column is the page's; the opening balance stands under "Liye" yet adds to what is owed.
        const bool diye = !KhataText::inLiyeColumn(e, PartyType::customer);
        // Recomputes the balance without the exporter's help. The sign rule holds for the entry
        // types used here: opening balance and credit add, a payment takes away. After the payment
        // of 400000 it is 350068 - 400000 = -49932.
        running += e.type != TxType::paymentReceived ? e.amountPaisas : -e.amountPaisas;
        // Exactly one of the two amount columns is filled; the other is an empty cell and not
        // 0.00.
        QCOMPARE(row.at(4), diye ? CsvText::amount(e.amountPaisas) : QString());
        QCOMPARE(row.at(5), diye ? QString() : CsvText::amount(e.amountPaisas));
        QCOMPARE(row.at(6), CsvText::amount(running));
    }
    QCOMPARE(rows.at(2).at(0), QStringLiteral("2024-03-01"));
    QCOMPARE(rows.at(3).at(3), QStringLiteral("'=1+2"));
    QCOMPARE(rows.last().at(6), CsvText::amount(f.ledger.partyBalancePaisas(customer.id)));
}

void ExportsTest::statementColumnsAreThePagesColumns()
{
    // A supplier's payment ("Raqam di") stands under "Liye" on the page; the statement must agree, in
    // the CSV and in the PDF, for every kind of party and entry.
    for (const PartyType type : {PartyType::customer, PartyType::supplier, PartyType::party}) {
        // A fresh ledger for each party type, so the closing balance checked below comes from
        // these five entries alone.
        KhataFixture f;
        const Party party = f.party(QStringLiteral("Rashid Traders"), type);
        // Every type is recorded for every kind of party, even pairings such as a customer with a
        // supplier's bill, because column and title depend on both.
        const TxType types[] = {TxType::creditGiven, TxType::paymentReceived, TxType::supplierBill,
                                TxType::supplierPaid, TxType::openingBalance};
        for (int i = 0; i < 5; ++i)
            f.entry(party, types[i], 1000 * (i + 1), KhataFixture::at(i + 1));
        PartyDetailModel model;
        model.setLedger(&f.ledger);
        model.setPartyId(party.id);
        const Exports::PartyStatement statement =
            Exports::partyStatement(BusinessProfile{}, party, model.entries(), f.clock.now());
        const QList<QStringList> rows = parseCsv(Exports::statementCsv(statement));
        QCOMPARE(rows.at(1).mid(4, 2), (QStringList{QStringLiteral("Diye"), QStringLiteral("Liye")}));
        for (int i = 0; i < model.count(); ++i) {
            // With five entries, statement row 0 is compared with model row 4.
            const int row = model.count() - 1 - i; // the statement runs oldest first
            const QModelIndex index = model.index(row);
            // The page's own answer is the reference here, so a change to its column rule that the
            // exporter does not follow fails the test.
            const bool liye = model.data(index, PartyDetailModel::ColumnRole).toString() == QLatin1String("liye");
            const QString title = model.data(index, PartyDetailModel::TitleRole).toString();
            QCOMPARE(statement.rows.at(i).description, title);
            QCOMPARE(statement.rows.at(i).given, !liye);
            const QStringList &csv = rows.at(2 + i);
            QCOMPARE(csv.at(4).isEmpty(), liye);
            QCOMPARE(csv.at(5).isEmpty(), !liye);
        }
        QCOMPARE(statement.closingPaisas, f.ledger.partyBalancePaisas(party.id));
        const QString pdf = pdfText(Exports::statementPdf(statement));
        QVERIFY(pdf.contains(QStringLiteral("Diye")) && pdf.contains(QStringLiteral("Liye")));
        // The headings are the shop's words in the PDF as well, with no English ones left over.
        QVERIFY(!pdf.contains(QStringLiteral("Given")) && !pdf.contains(QStringLiteral("Received")));
    }
}

void ExportsTest::runningBalanceSaturatesLikeLedger()
{
    // Amounts from the server can be anything: a supplier's balance past the 64-bit range stays at the
    // end of the range, as the ledger shows it, and negative amounts count against their column.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    for (const PartyType type : {PartyType::customer, PartyType::supplier, PartyType::party}) {
        Party party;
        party.id = QStringLiteral("p1");
        party.type = type;
        LedgerState state;
        state.parties.push_back(party);
        // Two bills of the largest amount push a supplier's balance past the range, and the
        // entries after them show whether the sum goes on from the clamped value. The smallest
        // qint64 as a payment is the hard case, since its negative does not fit in the type.
        const TxType types[] = {TxType::openingBalance, TxType::supplierBill,    TxType::supplierBill,
                                TxType::creditGiven,    TxType::paymentReceived, TxType::supplierPaid};
        const qint64 amounts[] = {-500, max, max, -250, std::numeric_limits<qint64>::min(), 3};
        QList<LedgerEntry> newestFirst;
        for (int i = 0; i < 6; ++i) {
            LedgerEntry e;
            e.id = QString::number(i);
            e.partyId = party.id;
            e.type = types[i];
            e.amountPaisas = amounts[i];
            e.date = DateTime::fromParts(2024, 1, 1 + i);
            // Both lists grow at the front, which keeps them newest first as the exporter and the
            // ledger's figures take them.
            newestFirst.prepend(e);
            state.entries.push_front(e);
            // Compared after each entry, not just at the end, because clamping makes the sum
            // depend on order: max + max - max gives 0 when clamped at each step, while max - max
            // + max gives max.
            const Exports::PartyStatement statement =
                Exports::partyStatement(BusinessProfile{}, party, newestFirst, DateTime::fromParts(2024, 2, 1));
            QCOMPARE(statement.closingPaisas, LedgerFigures::partyBalancePaisas(state, party.id));
            QCOMPARE(statement.rows.last().balancePaisas, statement.closingPaisas);
        }
    }
}

void ExportsTest::statementPdfPagesAndClosing()
{
    QTemporaryDir dir;
    const QString logoPath = dir.filePath(QStringLiteral("logo.png"));
    // A real image file, so that the heading is laid out with a logo; the number of rows on the
    // first page depends on the height of that heading.
    QImage logo(64, 64, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QVERIFY(logo.save(logoPath));

    // Serves only to hold the shop, the party and the time; the statements that are printed get
    // their rows from partyStatement below.
    Exports::PartyStatement statement;
    statement.shop.name = QStringLiteral("Bismillah General Store");
    statement.shop.address = QStringLiteral("Shop 4, Anarkali, Lahore");
    statement.shop.logoPath = logoPath;
    statement.party.name = QStringLiteral("Ali");
    statement.party.phone = QStringLiteral("03001234567");
    statement.madeAt = DateTime::fromParts(2024, 3, 5, 14, 7);
    QList<LedgerEntry> newestFirst;
    for (int i = 0; i < 500; ++i) {
        LedgerEntry e;
        e.type = i % 3 == 0 ? TxType::paymentReceived : TxType::creditGiven;
        e.amountPaisas = 10'050 + i;
        // The step is one hour in microseconds, so the 500 entries have distinct, rising times
        // over about 21 days.
        e.date = DateTime(DateTime::fromParts(2023, 1, 1, 9, 0).micros() + qint64(i) * 3'600'000'000, false);
        // Longer than the column, so a note that wrapped instead of being cut would change the row
        // height and with it the page count.
        e.note = QStringLiteral("note %1, with a long tail that is cut to the column").arg(i);
        newestFirst.prepend(e);
    }
    const Exports::PartyStatement full =
        Exports::partyStatement(statement.shop, statement.party, newestFirst, statement.madeAt);

    // The first page holds 37 rows under the shop's heading, each further page 45 under the repeated
    // table heading: 37 + 11 × 45 ≥ 500, with room left for the closing line.
    const QByteArray pdf = Exports::statementPdf(full);
    QVERIFY(pdf.startsWith("%PDF"));
    // Eleven pages would hold only 37 + 10 × 45 = 487 rows; the twelfth takes the remaining 13.
    QCOMPARE(pdfPages(pdf), 12);
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(Exports::closingLine(full)), qPrintable(text.right(400)));
    // One heading for each page shows that the table heading is repeated, and that the word is
    // drawn nowhere else.
    QCOMPARE(text.count(QStringLiteral("Liye")), 12);
    QVERIFY(text.contains(QStringLiteral("Bismillah General Store")));

    // The list is newest first, so mid(499) leaves the single oldest entry, and mid(500 - 37)
    // further down the 37 oldest.
    const Exports::PartyStatement one =
        Exports::partyStatement(statement.shop, statement.party, newestFirst.mid(499), statement.madeAt);
    QCOMPARE(pdfPages(Exports::statementPdf(one)), 1);
    // 37 rows fill the first page; the closing line then needs a page of its own.
    const Exports::PartyStatement filled =
        Exports::partyStatement(statement.shop, statement.party, newestFirst.mid(500 - 37), statement.madeAt);
    const QByteArray filledPdf = Exports::statementPdf(filled);
    QCOMPARE(pdfPages(filledPdf), 2);
    QVERIFY(pdfText(filledPdf).contains(Exports::closingLine(filled)));
}

void ExportsTest::cashBookAndSalesInRange()
{
    // Builds one cash row; the ids tell the rows apart and, for sales, are also the keys of their
    // receipts.
    const auto cash = [](const QString &id, qint64 paisas, bool in, const QString &category, DateTime date,
                         std::optional<QString> note = std::nullopt) {
        CashEntry e;
        e.id = id;
        e.amountPaisas = paisas;
        e.isIn = in;
        e.category = category;
        e.date = date;
        e.note = note;
        return e;
    };
    // Newest first, as the ledger keeps them. The UTC entry is read in the machine's zone.
    CashEntryList list;
    // The dates sit right at the edges of the range: 1 March 00:00 and 10 March 23:59 are in,
    // while 29 February 23:59 and 11 March 00:00 are out by a minute or less. Amounts are in
    // paisas, so 2'000'00 is 2000.00 and 99'99 is 99.99.
    const QList<CashEntry> entries = {
        cash("after", 1, true, "POS Sale", DateTime::fromParts(2024, 3, 11, 0, 0)),
        cash("last", 2'000'00, false, "=Rent", DateTime::fromParts(2024, 3, 10, 23, 59), "March, \"full\""),
        cash("sale2", 45'050, true, "POS Sale", DateTime::fromParts(2024, 3, 5, 12, 0)),
        cash("out", 1'500, false, "Chai", DateTime::fromParts(2024, 3, 5, 12, 0)),
        cash("sale1", 99'99, true, "POS Sale", DateTime::fromParts(2024, 3, 1, 0, 0)),
        cash("before", 5, true, "POS Sale", DateTime::fromParts(2024, 2, 29, 23, 59)),
    };
    for (const CashEntry &e : entries)
        list.push_back(e);
    const QDate from(2024, 3, 1);
    const QDate to(2024, 3, 10);

    // A payment's cash row names its party.
    LedgerState books;
    Party party;
    party.id = QStringLiteral("p1");
    party.name = QStringLiteral("Ali Khan");
    books.parties.push_back(party);
    LedgerEntry payment;
    payment.id = QStringLiteral("e1");
    payment.partyId = party.id;
    payment.type = TxType::paymentReceived;
    books.entries.push_back(payment);
    CashEntry wasooli = cash("wasooli", 300, true, "Wasooli", DateTime::fromParts(2024, 3, 6, 9, 0));
    // The name is reached in two steps, from the cash row to the ledger entry with this id and
    // from that entry to its party.
    wasooli.linkedTxId = payment.id;
    // The payment's row of 6 March goes in between the rows of 10 and 5 March, so that the list
    // stays newest first.
    books.cash.push_back(entries.at(0));
    books.cash.push_back(entries.at(1));
    books.cash.push_back(wasooli);
    for (const CashEntry &e : entries.mid(2))
        books.cash.push_back(e);

    const QList<QStringList> book = parseCsv(Exports::cashBookCsv(books, from, to));
    // A heading and five rows: four of the listed entries lie in the range, and the payment is the
    // fifth.
    QCOMPARE(book.size(), 6);
    QCOMPARE(book.at(1), (QStringList{"2024-03-01", "00:00", "POS Sale", "", "", "99.99", ""}));
    // Same moment: the one added first comes first.
    QCOMPARE(book.at(2).at(2), QStringLiteral("Chai"));
    QCOMPARE(book.at(3).at(2), QStringLiteral("POS Sale"));
    QCOMPARE(book.at(4), (QStringList{"2024-03-06", "09:00", "Wasooli", "Ali Khan", "", "3.00", ""}));
    // Money in and money out have separate columns, the sixth and the seventh, and the one that
    // does not apply is empty.
    QCOMPARE(book.at(5), (QStringList{"2024-03-10", "23:59", "'=Rent", "", "March, \"full\"", "", "2000.00"}));

    SaleReceipt receipt;
    receipt.customerName = QStringLiteral("-Bilal");
    receipt.customerPhone = QStringLiteral("0300");
    SaleReceiptLine line;
    line.name = QStringLiteral("Chai");
    line.qty = 2;
    // Two lines of quantity 2 each, yet the sales row shows 2: it counts lines, not pieces.
    receipt.lines = {line, line};
    receipt.subtotalPaisas = 50'000;
    receipt.discountPaisas = 4'950;
    receipt.netPaisas = 45'050;
    // 500.00 paid against 450.50 due leaves 49.50, the same as the discount, which is why that
    // figure appears twice in the expected row.
    receipt.paidPaisas = 50'000;
    receipt.soldAt = DateTime::fromParts(2024, 3, 5, 12, 0);
    ReceiptsDocument doc;
    const QByteArray receiptJson = Json::writeBytes(receipt.toJson());
    // The view points into receiptJson without copying it, so the byte array has to stay alive
    // during the call.
    doc.set(QStringLiteral("sale2"), std::string_view(receiptJson.constData(), size_t(receiptJson.size())));
    doc.set(QStringLiteral("sale1"), "[1]"); // not a receipt: the sale is listed with blank figures
    FakeClock clock;
    const QList<QStringList> sales = parseCsv(Exports::salesCsv(list, doc, BusinessProfile{}, clock, from, to));
    // The heading and two sales. Rows of other categories are left out, as are the POS sales
    // outside the range.
    QCOMPARE(sales.size(), 3);
    QCOMPARE(sales.at(1), (QStringList{"2024-03-01", "00:00", "sale1", "", "", "", "", "", "", "", "", "99.99", ""}));
    QCOMPARE(sales.at(2), (QStringList{"2024-03-05", "12:00", "sale2", "'-Bilal", "0300", "2", "500.00", "49.50",
                                       "450.50", "500.00", "49.50", "450.50", ""}));
    // With no receipts at all both sales are still listed, since the rows come from the cash
    // entries and receipts only add detail.
    QCOMPARE(parseCsv(Exports::salesCsv(list, std::nullopt, BusinessProfile{}, clock, from, to)).size(), 3);
}

void ExportsTest::fileIsReplacedWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statement.csv"));
    // An empty string means the file was written; otherwise the result is a message.
    QCOMPARE(Exports::writeFile(path, "old"), QString());
    QCOMPARE(Exports::writeFile(path, "new"), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("new"));
    // Nothing else may be left in the folder after two writes, such as a temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("statement.csv")});
    // Two refusals: a folder that does not exist, which is not created, and an export with no
    // bytes.
    QVERIFY(!Exports::writeFile(dir.filePath(QStringLiteral("missing/statement.csv")), "x").isEmpty());
    QVERIFY(!Exports::writeFile(path, QByteArray()).isEmpty());
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), QByteArray("new"));
}

void ExportsTest::waitsForTheBooks_data()
{
    QTest::addColumn<bool>("loaded"); // else the load is never started
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("problem");
    QTest::newRow("read after the wait") << true << false << QString();
    QTest::newRow("the read fails") << true << true << Exports::booksUnreadableMessage;
    QTest::newRow("never loaded") << false << false << Exports::booksNotOpenMessage;
}

void ExportsTest::waitsForTheBooks()
{
    QFETCH(bool, loaded);
    QFETCH(bool, readFails);
    QFETCH(QString, problem);

    // Stored books with a party and a cash entry, read again by a second ledger.
    KhataFixture stored;
    stored.party(QStringLiteral("Asad"), PartyType::customer);
    stored.ledger.addCash(1'000, QStringLiteral("Chai"), false);
    // Has to finish before the keys are copied, or the second ledger might find books without the
    // party or the cash entry.
    await(stored.ledger.flush());
    // A store of its own: the fixture's ledger could write over it.
    MemoryPreferenceStore prefs;
    for (const QString &key : stored.prefs.keys())
        prefs.put(key, *stored.prefs.peek(key));
    // The same tenant as the books were stored under, so that this ledger looks for them under the
    // keys just copied.
    LedgerController ledger{prefs, stored.tenant, stored.clock, stored.uuids, nullptr};

    // Held before the load begins, so that the load is certain to be unfinished when the wait
    // starts.
    prefs.holdReads(true);
    prefs.setFailReads(readFails);
    // Optional because one case never starts a load. A QCoro task runs at once up to its first
    // suspension, so the load is under way as soon as it is created.
    std::optional<QCoro::Task<void>> hydrating;
    if (loaded)
        hydrating.emplace(ledger.hydrate());
    QCoro::Task<QString> waiting = Exports::waitForBooks(ledger);
    // Gives the wait time to end early if it were going to. Where no load was started it must
    // already have its answer, instead of waiting for one that will not come.
    settle(20);
    QCOMPARE(waiting.isReady(), !loaded); // a load under way is waited for
    prefs.holdReads(false);
    QCOMPARE(await(std::move(waiting)), problem);
    if (problem.isEmpty()) {
        // Party and cash entry are both there, so the wait ended after the books were filled in
        // and not merely after the hold was lifted.
        QCOMPARE(ledger.state().parties.size(), 1);
        QCOMPARE(ledger.state().cash.size(), 1);
    }
    // The load is awaited as well, so that it is not still running when the ledger and its store
    // go out of scope.
    if (hydrating)
        await(std::move(*hydrating));
    prefs.setFailReads(false);
    await(ledger.flush());
}

void ExportsTest::exportsTheReceiptsTheStoreHolds()
{
    // A database file and not the memory store, because this test needs the journal that
    // readDocument and appendJournal work on.
    QTemporaryDir dir;
    SqlitePreferenceStore prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
    const NoSessionTenantContext tenant;
    const FakeClock clock;
    PosReceiptStore receipts(prefs, tenant, clock);
    const QString key = receipts.storageKey();
    SaleReceipt receipt;
    // The two receipts differ in their net amount, so the last check can tell that sale2 holds its
    // own figure and not that of sale1.
    receipt.netPaisas = 100;
    await(receipts.saveReceipt(QStringLiteral("sale1"), receipt));
    receipt.netPaisas = 200;
    await(receipts.saveReceipt(QStringLiteral("sale2"), receipt));
    // Both sales are in the journal only; the export takes them as the store holds them.
    QCOMPARE(await(prefs.readDocument(key, QString())).journal.size(), 2);
    const Exports::KeptReceipts kept = await(Exports::readKeptReceipts(receipts, key));
    QVERIFY(kept.problem.isEmpty());
    QVERIFY(kept.text);
    // The text handed over must itself parse as one receipts document, with the journal's records
    // already merged into it.
    const std::optional<ReceiptsDocument> document = ReceiptsDocument::read(*kept.text);
    QVERIFY(document);
    QCOMPARE(document->size(), 2);
    QCOMPARE(document->entry(QStringLiteral("sale2"))->as_object().at("netPaisas").as_int64(), 200);

    // A record that cannot be read: nothing exported, and the user is told.
    await(prefs.appendJournal(key, {QByteArray("{\"sale\":")}));
    // Must be set before the call that logs. It also acts as a check, as QtTest fails the test
    // when the expected warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Receipts of .* not exported")));
    const Exports::KeptReceipts refused = await(Exports::readKeptReceipts(receipts, key));
    QCOMPARE(refused.problem, Exports::receiptsUnreadableMessage);
    // One broken record withholds the two good receipts too, so an export cannot pass for complete
    // when it is not.
    QVERIFY(!refused.text);
}

// Tells three outcomes apart: no text and no problem when nothing is stored, the text when there
// is some, and a problem without text when the read fails. Only the last is an error for the user.
void ExportsTest::refusesReceiptsThatCannotBeRead()
{
    MemoryPreferenceStore prefs;
    const NoSessionTenantContext tenant;
    const FakeClock clock;
    PosReceiptStore receipts(prefs, tenant, clock);
    const QString key = QStringLiteral("rukkabooks_pos_receipts_v1_t1");
    Exports::KeptReceipts none = await(Exports::readKeptReceipts(receipts, key));
    QVERIFY(!none.text && none.problem.isEmpty());
    prefs.put(key, "{}");
    Exports::KeptReceipts kept = await(Exports::readKeptReceipts(receipts, key));
    QCOMPARE(kept.text, std::optional(QByteArray("{}")));
    QVERIFY(kept.problem.isEmpty());
    // The "{}" is still stored under the key, so this shows that a failed read is not mistaken for
    // an empty store.
    prefs.setFailReads(true);
    Exports::KeptReceipts failed = await(Exports::readKeptReceipts(receipts, key));
    QCOMPARE(failed.problem, Exports::receiptsUnreadableMessage);
    QVERIFY(!failed.text);
}

// Not the guiless main used by tests without drawing: Qt's fonts, which the PDF tests need,
// require a GUI application object.
QTEST_MAIN(ExportsTest)
#include "test_exports.moc"
