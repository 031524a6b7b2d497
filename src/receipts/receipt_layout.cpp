/*
 * Turns a sale receipt into an ordered list of styled rows, then into simpler forms of those rows.
 * buildReceiptRows decides content and order, buildReceiptLines flattens its rows to strings with
 * a marker where a rule stands, and buildPlainReceiptText centres those strings as 32-column text.
 * New rows or changed wording therefore belong in buildReceiptRows, from where they reach the
 * other two.
 */
#include "receipt_layout.h"

#include "money.h"

#include <cmath>

namespace {

constexpr int kPlainColumns = 32;

} // namespace

DateTime receiptLocalTime(const DateTime &soldAt)
{
    // A time not marked UTC is taken as already local and returned unchanged.
    return soldAt.isUtc() ? DateTime::fromQDateTime(soldAt.toQDateTime().toLocalTime()) : soldAt;
}

QString fmtQty(double qty)
{
    // Infinity and NaN have no JSON number form, so they bypass the JSON writer.
    if (!std::isfinite(qty))
        return QString::number(qty);
    std::string text;
    Json::appendDouble(text, qty);
    // The writer keeps ".0" on whole numbers; a receipt says 2, not 2.0.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return QString::fromStdString(text);
}

QString formatReceiptDate(const DateTime &soldAt)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime local = receiptLocalTime(soldAt);
    // Hours 0 and 12 both leave remainder 0 and show as 12: 00:07 gives 12:07 AM, while 15:07
    // gives 3:07 PM.
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    return QString::asprintf("%02d %s %04d, %d:%02d %s", local.day(), months[local.month() - 1], local.year(), hour12,
                             local.minute(), local.hour() < 12 ? "AM" : "PM");
}

QString billNumberText(qint64 billNumber)
{
    return QStringLiteral("Bill #") + QString::number(billNumber);
}

QList<ReceiptRow> buildReceiptRows(const SaleReceipt &r)
{
    using Style = ReceiptRow::Style;
    QList<ReceiptRow> rows;
    // Only a size hint: 12 to 19 rows surround the items, and the list grows when it needs to.
    rows.reserve(16 + 2 * r.lines.size());
    const auto add = [&rows](Style style, const QString &text) { rows.append(ReceiptRow{style, text}); };
    const auto rule = [&rows] { rows.append(ReceiptRow{Style::Rule, QString()}); };

    const QString name = r.business.name.trimmed();
    add(Style::Title, name.isEmpty() ? kReceiptFallbackName : name);
    if (const QString contact = r.business.contact.trimmed(); !contact.isEmpty())
        add(Style::Normal, contact);
    if (const QString customer = r.customerName.trimmed(); !customer.isEmpty())
        add(Style::Normal, QStringLiteral("Customer: ") + customer);
    if (const QString phone = r.customerPhone.trimmed(); !phone.isEmpty())
        add(Style::Normal, QStringLiteral("Phone: ") + phone);
    if (const QString address = r.business.address.trimmed(); !address.isEmpty())
        add(Style::Normal, address);
    rule();
    add(Style::Bold, QStringLiteral("Sale Receipt"));
    if (r.billNumber > 0)
        add(Style::Normal, billNumberText(r.billNumber));
    add(Style::Normal, formatReceiptDate(r.soldAt));
    rule();
    for (const SaleReceiptLine &line : r.lines) {
        add(Style::Bold, line.name);
        // The line total is printed as stored, not multiplied out here from quantity and price.
        add(Style::Bold, fmtQty(line.qty) + QLatin1Char(' ') + line.unit + QStringLiteral(" x ") +
                             Money::formatPaisas(line.unitPricePaisas) + QStringLiteral(" = ") +
                             Money::formatPaisas(line.lineTotalPaisas));
    }
    rule();
    add(Style::Normal, QStringLiteral("Subtotal  ") + Money::formatPaisas(r.subtotalPaisas));
    // The minus sign belongs to the label, so a discount is held as a positive amount; 0 leaves
    // the row out.
    if (r.discountPaisas > 0)
        add(Style::Normal, QStringLiteral("Discount  -") + Money::formatPaisas(r.discountPaisas));
    add(Style::Bold, QStringLiteral("TOTAL  ") + Money::formatPaisas(r.netPaisas));
    add(Style::Normal, QStringLiteral("Paid  ") + Money::formatPaisas(r.paidPaisas));
    if (const qint64 change = r.changePaisas(); change > 0)
        add(Style::Bold, QStringLiteral("Return  ") + Money::formatPaisas(change));
    rule();
    add(Style::Normal, QStringLiteral("Shukriya! Dobara aayein."));
    add(Style::Normal, kReceiptWebAddress);
    return rows;
}

QStringList buildReceiptLines(const SaleReceipt &receipt)
{
    QStringList lines;
    // A rule's own text is empty, so without the marker a plain string could not tell a rule from
    // a blank line.
    for (const ReceiptRow &row : buildReceiptRows(receipt))
        lines.append(row.style == ReceiptRow::Style::Rule ? kReceiptRuleMarker : row.text);
    return lines;
}

QString buildPlainReceiptText(const SaleReceipt &receipt)
{
    QString out;
    for (const QString &line : buildReceiptLines(receipt)) {
        if (line == kReceiptRuleMarker) {
            out += QString(kPlainColumns, QLatin1Char('='));
        } else {
            // Columns are characters, so a letter outside the basic plane counts once.
            const qsizetype length = line.toUcs4().size();
            // Only the left side is padded, and an odd space is dropped: "Sale Receipt" has 12
            // characters and gets (32 - 12) / 2 = 10 spaces, a 15-character line gets 8.
            if (length < kPlainColumns)
                out += QString((kPlainColumns - length) / 2, QLatin1Char(' '));
            out += line;
        }
        out += QLatin1Char('\n');
    }
    return out;
}
