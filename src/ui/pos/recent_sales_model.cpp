/*
 * Presents sale rows to a list view, as raw values or as formatted text depending on the role
 * asked for. RowListModel keeps and replaces the rows; the code here only reads them, in the order
 * they were given. Delegates reach the values by the names in roleNames().
 */
#include "recent_sales_model.h"

#include "money.h"
#include "receipt_layout.h"

QString RecentSalesModel::subtitle(const DateTime &date, const std::optional<QString> &note)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime local = receiptLocalTime(date);
    // Midnight and noon both give remainder 0 and are shown as 12: 0:05 is "12:05 AM", 12:05 is
    // "12:05 PM", 16:07 is "4:07 PM".
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    // Months count from 1, so March (3) reads element 2.
    QString text = QString::asprintf("%02d %s, %d:%02d %s", local.day(), months[local.month() - 1], hour12,
                                     local.minute(), local.hour() < 12 ? "AM" : "PM");
    if (note && !note->isEmpty())
        text += QStringLiteral(" · ") + *note;
    return text;
}

// Returns a copy, which stays valid when the rows are replaced later.
std::optional<RecentSaleRow> RecentSalesModel::sale(const QString &entryId) const
{
    for (const RecentSaleRow &row : rows())
        if (row.entryId == entryId)
            return row;
    return std::nullopt;
}

QVariant RecentSalesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecentSaleRow &r = rowAt(index.row());
    switch (role) {
    case EntryIdRole:
        return r.entryId;
    case Qt::DisplayRole:
    case AmountTextRole:
        return Money::formatPaisas(r.amountPaisas);
    case SubtitleRole:
        return subtitle(r.date, r.note);
    case AmountPaisasRole:
        return r.amountPaisas;
    case BillTextRole:
        // Zero means no kept bill number and gives empty text instead of a bill "0".
        return r.billNumber > 0 ? billNumberText(r.billNumber) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentSalesModel::roleNames() const
{
    return {{EntryIdRole, "entryId"},   {AmountTextRole, "amountText"},     {Qt::DisplayRole, "display"},
            {SubtitleRole, "subtitle"}, {AmountPaisasRole, "amountPaisas"}, {BillTextRole, "billText"}};
}
