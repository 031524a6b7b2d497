#pragma once

#include "date_time.h"
#include "row_list_model.h"

#include <QString>
#include <optional>

// One POS sale as the sales hub lists it: a "POS Sale" cash entry of the ledger.
struct RecentSaleRow {
    QString entryId;
    qint64 amountPaisas = 0;
    DateTime date; // as stored (local, or UTC from another client)
    std::optional<QString> note;
    qint64 billNumber = 0; // from the receipt kept on this computer; 0 when there is none

    const QString &key() const { return entryId; }
    friend bool operator==(const RecentSaleRow &, const RecentSaleRow &) = default;
};

// The newest sales of the period, newest first.
class RecentSalesModel : public RowListModel<RecentSaleRow> {
    Q_OBJECT
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        AmountTextRole, // "Rs 1,250"; Qt::DisplayRole too
        SubtitleRole,   // "05 Mar, 4:07 PM · POS checkout"
        AmountPaisasRole,
        BillTextRole, // "Bill #12"; empty without a kept number
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    // "05 Mar, 4:07 PM", and " · " and the note when there is one.
    static QString subtitle(const DateTime &date, const std::optional<QString> &note);

    void setSales(QList<RecentSaleRow> sales) { replaceRows(std::move(sales)); }
    std::optional<RecentSaleRow> sale(const QString &entryId) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
