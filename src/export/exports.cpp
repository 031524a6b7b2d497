/*
 * Turns ledger data into CSV text or PDF bytes and writes such bytes to disk. The exporters build
 * their output in memory and share the date, amount and text helpers, so a moment or a sum reads
 * alike in the CSV files. A party statement is first computed as plain rows with running balances,
 * which the CSV and the PDF then lay out without summing again. Cash book and sales exports
 * instead pick rows from the cash list by local day. An empty byte array stands for a failed
 * export, and writeFile turns it into an error text.
 */
#include "exports.h"

#include "csv_text.h"
#include "khata_text.h"
#include "ledger_figures.h"
#include "logging.h"
#include "money.h"
#include "sale_receipt.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <limits>
#include <vector>

namespace Exports {

namespace {

using Wide = __int128;
using LedgerFigures::saturate;

constexpr qint64 kMicrosPerDay = qint64(86'400) * 1'000'000;

// Division that rounds towards minus infinity, where C++ rounds towards zero. Moments before 1970
// need it: -1 divided by a day gives -1 here, the last day of 1969, while plain division would
// give 0 and put it on 1 January 1970.
qint64 floorDiv(qint64 a, qint64 b)
{
    // The quotient is one too high just when there is a remainder and the signs differ; an exact
    // division such as -6 / 3 stays as it is.
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Positions of `cash` entries dated within [from, to], oldest first; entries of one moment keep the
// order in which they were added.
std::vector<qsizetype> inRange(const CashEntryList &cash, QDate from, QDate to, bool salesOnly)
{
    // Pairs of sort key and position in `cash`. The positions hold only as long as the list is
    // unchanged, so callers use them at once on the same list.
    std::vector<std::pair<qint64, qsizetype>> keyed;
    qsizetype i = 0;
    for (const CashEntry &entry : cash) {
        const QDate day = localDate(entry.date);
        // Both ends count, so from == to selects one day, and from after to selects nothing. Sales
        // are recognised by this exact category text on a cash-in entry.
        if (day >= from && day <= to && (!salesOnly || (entry.isIn && entry.category == QStringLiteral("POS Sale"))))
            keyed.emplace_back(KhataText::sortKey(entry.date), i);
        ++i;
    }
    // The list is newest first, so walking it backwards gives the order of adding within one moment.
    std::reverse(keyed.begin(), keyed.end());
    // Compares the key alone and must stay a stable sort: a plain sort could shuffle entries of
    // one moment and undo the reversal above.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<qsizetype> out;
    out.reserve(keyed.size());
    for (const auto &[key, pos] : keyed)
        out.push_back(pos);
    return out;
}

// Makes text fit a single drawn line. The pair "\r\n" is replaced first, so a Windows line end
// becomes one space and not two.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

// Keeps an empty cell apart from a zero: an amount of 0 that belongs in the column is still
// written, while one that does not belong leaves the cell blank.
QString amountOrBlank(qint64 paisas, bool shown)
{
    return shown ? CsvText::amount(paisas) : QString();
}

} // namespace

// The sort key is read as microseconds counted from 1970-01-01, so whole days are added to that
// date. The floor keeps earlier moments on their own day.
QDate localDate(const DateTime &date)
{
    return QDate(1970, 1, 1).addDays(floorDiv(KhataText::sortKey(date), kMicrosPerDay));
}

QString isoDate(const DateTime &date)
{
    return localDate(date).toString(Qt::ISODate);
}

QString isoTime(const DateTime &date)
{
    // What is left after taking off the whole days, from 0 up to just under one day even for a
    // negative key: -1 gives 86,399,999,999 microseconds, shown as 23:59.
    const qint64 ofDay = KhataText::sortKey(date) - floorDiv(KhataText::sortKey(date), kMicrosPerDay) * kMicrosPerDay;
    // Seconds are cut off, not rounded: 14:07:59 is minute 847 of the day and prints as 14:07.
    const int minutes = int(ofDay / (qint64(60) * 1'000'000));
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

PartyStatement partyStatement(const BusinessProfile &shop, const Party &party, const QList<LedgerEntry> &newestFirst,
                              const DateTime &madeAt)
{
    PartyStatement out;
    out.shop = shop;
    out.party = party;
    out.madeAt = madeAt;
    out.rows.reserve(newestFirst.size());
    // The sum is kept in 128 bits and narrowed only when it is stored in a row. If it goes past
    // the 64-bit range and later comes back, the later balances are exact again; adding to the
    // saturated value would carry the error on.
    Wide running = 0;
    // Walks from the oldest entry to the newest, since a row's balance depends on those before it.
    // An entry of 50000 that adds, then one of 20000 that does not, gives balances of 50000 and
    // 30000.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const LedgerEntry &entry = *it;
        StatementRow row;
        row.date = entry.date;
        row.description = KhataText::entryTitle(entry.type, party.type);
        row.note = entry.note.value_or(QString()).trimmed();
        // The column is the one the party's page shows the entry in; the balance runs by what the
        // entry does to it, which for a supplier is not the same split.
        row.given = !KhataText::inLiyeColumn(entry, party.type);
        if (row.given)
            row.givenPaisas = entry.amountPaisas;
        else
            row.receivedPaisas = entry.amountPaisas;
        if (LedgerFigures::addsToBalance(entry.type, party.type))
            running += entry.amountPaisas;
        else
            running -= entry.amountPaisas;
        row.balancePaisas = saturate(running);
        out.rows.append(row);
    }
    // With no entries the sum is still 0, so an empty statement closes at zero.
    out.closingPaisas = saturate(running);
    return out;
}

// Takes the wording and the amount text from one netHeading call, so the label and the figure
// describe the same balance and party type.
QString closingLine(const PartyStatement &statement)
{
    const KhataText::NetHeading net = KhataText::netHeading(statement.closingPaisas, statement.party.type);
    return QStringLiteral("Closing balance: ") + net.label + QLatin1Char(' ') + net.amountText;
}

// Writes a party line, a heading line, the rows and a closing line. Free text goes through
// CsvText::text and sums through CsvText::amount; dates and times are produced here and go in as
// they are.
QByteArray statementCsv(const PartyStatement &statement)
{
    CsvText::Writer csv;
    csv.row({CsvText::text(statement.party.name), CsvText::text(statement.party.phone.value_or(QString()))});
    csv.row({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Description"), QStringLiteral("Note"),
             QStringLiteral("Diye"), QStringLiteral("Liye"), QStringLiteral("Balance")});
    for (const StatementRow &row : statement.rows) {
        csv.row({isoDate(row.date), isoTime(row.date), CsvText::text(row.description), CsvText::text(row.note),
                 amountOrBlank(row.givenPaisas, row.given), amountOrBlank(row.receivedPaisas, !row.given),
                 CsvText::amount(row.balancePaisas)});
    }
    // Has seven cells like the heading, so the label falls under Description and the figure under
    // Balance.
    csv.row({QString(), QString(), CsvText::text(QStringLiteral("Closing balance")), QString(), QString(), QString(),
             CsvText::amount(statement.closingPaisas)});
    return csv.bytes();
}

namespace {

// The statement's page, in points on A4. Rows have a fixed height and one line of text each, so the
// number of pages follows from the number of rows alone.
constexpr double kMargin = 36;
// 523 points, which is also the sum of the widths in kColumns. Changing a column's width means
// taking the difference from another, or the table no longer ends at the right margin.
constexpr double kPageWidth = 595.0 - 2 * kMargin;
// 770 points. With the foot taken off, rows may reach down to 786, so the first page holds 37 rows
// (from 186) and a later one 45 (from 56).
constexpr double kPageHeight = 842.0 - 2 * kMargin;
constexpr double kHeadHeight = 130; // shop and party, first page only
constexpr double kFootHeight = 20;  // page number
constexpr double kTableHeadHeight = 20;
constexpr double kRowHeight = 16;
constexpr double kClosingHeight = 30;

// One table column: its heading, its width in points, and whether it holds an amount and so is
// aligned right.
struct Column {
    const char *title;
    double width;
    bool amount;
};
// The order here is the order of the cells built in drawRow, which pairs the two by index.
constexpr Column kColumns[] = {
    {"Date", 62, false}, {"Description", 104, false}, {"Note", 132, false},
    {"Diye", 75, true},  {"Liye", 75, true},          {"Balance", 75, true},
};

QString pdfAmount(qint64 paisas)
{
    return Money::formatPaisas(paisas);
}

// Draws one statement from top to bottom. m_y is the top edge of whatever comes next; the table
// parts move it down, and paint checks the space left before drawing. The writer and the statement
// are held by reference and must outlive this object.
class StatementPainter {
public:
    StatementPainter(QPdfWriter &writer, const PartyStatement &statement)
        : m_writer(writer)
        , m_statement(statement)
    {
    }

    // Gives false when painting cannot begin or cannot be finished; the bytes are then not to be
    // used.
    bool paint()
    {
        if (!m_painter.begin(&m_writer))
            return false;
        m_body = QFont(QStringLiteral("Sans Serif"));
        m_body.setPixelSize(9);
        m_painter.setFont(m_body);
        drawHead();
        m_y += kHeadHeight;
        drawTableHead();
        for (const StatementRow &row : m_statement.rows) {
            // The space is checked before a row is drawn, so a row is not split and does not run
            // into the foot. The heading is drawn again because newPage only moves to the top
            // margin.
            if (m_y + kRowHeight > bottom()) {
                newPage();
                drawTableHead();
            }
            drawRow(row);
        }
        // The closing line needs 30 points where a row needs 16, so it can move to a page of its
        // own: after 36 rows m_y is 762, and 792 is past 786. No table heading is drawn there.
        if (m_y + kClosingHeight > bottom())
            newPage();
        QFont bold = m_body;
        bold.setBold(true);
        bold.setPixelSize(11);
        // Set after the possible page break, because drawing the foot switches back to the body
        // font.
        m_painter.setFont(bold);
        m_painter.drawLine(QPointF(kMargin, m_y + 4), QPointF(kMargin + kPageWidth, m_y + 4));
        m_painter.drawText(QRectF(kMargin, m_y + 8, kPageWidth, kClosingHeight - 8), Qt::AlignRight | Qt::AlignTop,
                           closingLine(m_statement));
        // newPage draws the foot of the page being left, so the last page has to get its foot
        // here.
        drawFoot();
        return m_painter.end();
    }

private:
    double bottom() const { return kMargin + kPageHeight - kFootHeight; }

    void newPage()
    {
        // The foot belongs to the page being finished, so it is drawn before the writer moves on
        // and before the number goes up.
        drawFoot();
        m_writer.newPage();
        m_painter.setFont(m_body);
        ++m_page;
        m_y = kMargin;
    }

    void drawFoot()
    {
        m_painter.setFont(m_body);
        m_painter.setPen(Qt::darkGray);
        m_painter.drawText(QRectF(kMargin, kMargin + kPageHeight - kFootHeight, kPageWidth, kFootHeight),
                           Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Page %1").arg(m_page));
        // The other drawing code relies on a black pen, so whoever changes the colour puts it
        // back.
        m_painter.setPen(Qt::black);
    }

    // Draws at fixed offsets from the top margin, inside the 130 points that paint reserves. Long
    // text is cut with an ellipsis and missing parts leave a gap, so the table starts at the same
    // height for any shop or party.
    void drawHead()
    {
        const BusinessProfile &shop = m_statement.shop;
        double x = kMargin;
        // A logo that is not set, or whose file cannot be loaded, is left out, and the shop's text
        // then starts at the margin.
        if (shop.logoPath && !shop.logoPath->isEmpty()) {
            const QImage logo(*shop.logoPath);
            if (!logo.isNull()) {
                // Fits the logo into 56 by 56 points with its proportions kept. It ends at 92 at
                // the latest, above the statement heading at 108, and the text moves 66 to the
                // right, which leaves a gap of at least 10.
                const QImage scaled = logo.scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                m_painter.drawImage(QRectF(kMargin, kMargin, scaled.width(), scaled.height()), scaled);
                x += 66;
            }
        }
        const double width = kMargin + kPageWidth - x;
        QFont title = m_body;
        title.setPixelSize(16);
        title.setBold(true);
        m_painter.setFont(title);
        // Measured for the PDF writer and not for the screen, so that the width used for
        // shortening matches the width drawn.
        const QFontMetricsF titleMetrics(title, &m_writer);
        m_painter.drawText(
            QRectF(x, kMargin, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(oneLine(KhataText::businessTitle(shop.name)), Qt::ElideRight, width));
        m_painter.setFont(m_body);
        const QFontMetricsF metrics(m_body, &m_writer);
        double y = kMargin + 24;
        // An empty line takes no room, so a contact without an address moves up into its place.
        for (const QString &line : {oneLine(shop.address), oneLine(shop.contact)}) {
            if (line.isEmpty())
                continue;
            m_painter.drawText(QRectF(x, y, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                               metrics.elidedText(line, Qt::ElideRight, width));
            y += 14;
        }

        QFont heading = m_body;
        heading.setPixelSize(12);
        heading.setBold(true);
        m_painter.setFont(heading);
        const QFontMetricsF headingMetrics(heading, &m_writer);
        const QString name = QStringLiteral("Statement: ") + oneLine(m_statement.party.name);
        m_painter.drawText(QRectF(kMargin, kMargin + 72, kPageWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                           headingMetrics.elidedText(name, Qt::ElideRight, kPageWidth));
        m_painter.setFont(m_body);
        QString contact = oneLine(m_statement.party.phone.value_or(QString()));
        if (contact.isEmpty())
            contact = QStringLiteral("No phone");
        contact += QStringLiteral("  ·  Made on ") + isoDate(m_statement.madeAt) + QLatin1Char(' ') +
                   isoTime(m_statement.madeAt);
        m_painter.drawText(QRectF(kMargin, kMargin + 92, kPageWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
                           metrics.elidedText(contact, Qt::ElideRight, kPageWidth));
        m_y = kMargin;
    }

    void drawTableHead()
    {
        QFont bold = m_body;
        bold.setBold(true);
        m_painter.setFont(bold);
        m_painter.fillRect(QRectF(kMargin, m_y, kPageWidth, kTableHeadHeight), QColor(0xEE, 0xEE, 0xEE));
        double x = kMargin;
        for (const Column &column : kColumns) {
            m_painter.drawText(QRectF(x + 3, m_y, column.width - 6, kTableHeadHeight),
                               (column.amount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                               QString::fromLatin1(column.title));
            x += column.width;
        }
        m_painter.setFont(m_body);
        m_y += kTableHeadHeight;
    }

    // Draws one row at m_y and moves m_y down by the row height. It does not check for space;
    // paint does that first.
    void drawRow(const StatementRow &row)
    {
        const QFontMetricsF metrics(m_body, &m_writer);
        // Six cells in the order of kColumns. One of Diye and Liye is left empty, as decided by
        // `given` and not by the amount, so an entry of zero still shows in its column.
        const QString cells[] = {
            isoDate(row.date),
            oneLine(row.description),
            oneLine(row.note),
            row.given ? pdfAmount(row.givenPaisas) : QString(),
            row.given ? QString() : pdfAmount(row.receivedPaisas),
            pdfAmount(row.balancePaisas),
        };
        double x = kMargin;
        for (size_t i = 0; i < std::size(kColumns); ++i) {
            // Three points stay free on each side, so the text of two neighbouring columns does
            // not touch: Description has 98 of its 104 points.
            const double width = kColumns[i].width - 6;
            m_painter.drawText(QRectF(x + 3, m_y, width, kRowHeight),
                               (kColumns[i].amount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                               metrics.elidedText(cells[i], Qt::ElideRight, width));
            x += kColumns[i].width;
        }
        m_painter.setPen(QColor(0xDD, 0xDD, 0xDD));
        m_painter.drawLine(QPointF(kMargin, m_y + kRowHeight), QPointF(kMargin + kPageWidth, m_y + kRowHeight));
        m_painter.setPen(Qt::black);
        m_y += kRowHeight;
    }

    QPdfWriter &m_writer;
    const PartyStatement &m_statement;
    QPainter m_painter;
    QFont m_body;
    double m_y = kMargin;
    // A fresh PDF already has its first page when painting begins, so counting starts at 1 without
    // a call to newPage.
    int m_page = 1;
};

} // namespace

// Draws into memory. The inner block ends the painter and the writer before the buffer is read,
// and the painter, declared last, goes before the writer it draws on.
QByteArray statementPdf(const PartyStatement &statement)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The writer adds no margin of its own; kMargin is the only one, and the coordinates count
        // from the edge of the paper.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72); // one unit is one point
        writer.setTitle(QStringLiteral("Statement: ") + oneLine(statement.party.name));
        writer.setCreator(QStringLiteral("Rukka Books"));
        StatementPainter painter(writer, statement);
        if (!painter.paint())
            return {};
    }
    return buffer.data();
}

// Collects the linked entry ids of the chosen rows first, then fills in the party names in one
// pass over the ledger's entries, so the entries are not searched again for each row.
QByteArray cashBookCsv(const LedgerState &ledger, QDate from, QDate to)
{
    const std::vector<qsizetype> rows = inRange(ledger.cash, from, to, false);
    // The party of a payment's cash entry, found through its entry; only the linked rows are looked up.
    QHash<QString, QString> partyOfEntry;
    for (const qsizetype pos : rows) {
        if (const std::optional<QString> &linked = ledger.cash.at(pos).linkedTxId)
            partyOfEntry.insert(*linked, QString());
    }
    if (!partyOfEntry.isEmpty()) {
        QHash<QString, QString> names;
        for (const Party &party : ledger.parties)
            names.insert(party.id, party.name);
        for (const LedgerEntry &entry : ledger.entries) {
            const auto it = partyOfEntry.find(entry.id);
            // A link whose entry or party is not found keeps an empty name, and the row is still
            // written.
            if (it != partyOfEntry.end())
                *it = names.value(entry.partyId);
        }
    }
    CsvText::Writer csv;
    csv.row({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Category"), QStringLiteral("Party"),
             QStringLiteral("Note"), QStringLiteral("Cash in"), QStringLiteral("Cash out")});
    for (const qsizetype pos : rows) {
        const CashEntry &entry = ledger.cash.at(pos);
        const QString party = entry.linkedTxId ? partyOfEntry.value(*entry.linkedTxId) : QString();
        // The amount goes into either Cash in or Cash out, and the other cell stays blank.
        csv.row({isoDate(entry.date), isoTime(entry.date), CsvText::text(entry.category), CsvText::text(party),
                 CsvText::text(entry.note.value_or(QString())), amountOrBlank(entry.amountPaisas, entry.isIn),
                 amountOrBlank(entry.amountPaisas, !entry.isIn)});
    }
    return csv.bytes();
}

// The cash entry decides that a sale is listed and gives its date, note and cash received. The
// receipt, looked up under the entry's id, only adds the customer and the figures.
QByteArray salesCsv(const CashEntryList &cash, const std::optional<ReceiptsDocument> &receipts,
                    const BusinessProfile &shop, const Clock &clock, QDate from, QDate to)
{
    CsvText::Writer csv;
    csv.row({QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Sale id"), QStringLiteral("Customer"),
             QStringLiteral("Phone"), QStringLiteral("Items"), QStringLiteral("Subtotal"), QStringLiteral("Discount"),
             QStringLiteral("Net"), QStringLiteral("Paid"), QStringLiteral("Change"), QStringLiteral("Cash received"),
             QStringLiteral("Note")});
    for (const qsizetype pos : inRange(cash, from, to, true)) {
        const CashEntry &entry = cash.at(pos);
        std::optional<SaleReceipt> receipt;
        if (receipts) {
            // Caught for each sale on its own, so one bad receipt does not end the export for the
            // others.
            try {
                const std::optional<json::value> value = receipts->entry(entry.id);
                if (value && value->is_object())
                    receipt = SaleReceipt::fromJsonWithBusiness(value->get_object(), shop, clock);
            } catch (...) {
                // A receipt that cannot be read leaves its figures blank; the sale itself is still listed.
                qCWarning(lcExport, "A kept receipt could not be read for the sales export: %s",
                          qPrintable(Logging::reason(std::current_exception())));
            }
        }
        // Tells a missing receipt from one with zeros. The default receipt below merely gives the
        // row something to read, and `has` keeps its figures out of the file.
        const bool has = receipt.has_value();
        const SaleReceipt r = receipt.value_or(SaleReceipt{});
        csv.row({isoDate(entry.date), isoTime(entry.date), CsvText::text(entry.id), CsvText::text(r.customerName),
                 CsvText::text(r.customerPhone), has ? QString::number(r.lines.size()) : QString(),
                 amountOrBlank(r.subtotalPaisas, has), amountOrBlank(r.discountPaisas, has),
                 amountOrBlank(r.netPaisas, has), amountOrBlank(r.paidPaisas, has),
                 amountOrBlank(r.changePaisas(), has), CsvText::amount(entry.amountPaisas),
                 CsvText::text(entry.note.value_or(QString()))});
    }
    return csv.bytes();
}

// An empty text means success, so callers must test for emptiness. An existing file at `path` is
// replaced only by the commit; any earlier return leaves it as it was.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("The file could not be made.");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting, which sets an error of its own and would hide the real cause.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // The rename happens here and can fail even after every byte was accepted, so its result
    // counts as much as that of the write.
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace Exports
