#pragma once

#include "pos_records.h"
#include "row_list_model.h"

// The bill's lines in cart order, as the bill panel shows them: "1. Sugar", the chip "2.5 kg × Rs 240",
// the quantity and the line total.
struct BillLineRow {
    CartLine line;

    const QString &key() const { return line.itemId; }
    friend bool operator==(const BillLineRow &, const BillLineRow &) = default;
};

class BillLinesModel : public RowListModel<BillLineRow> {
    Q_OBJECT
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        PositionRole, // 1 for the first line
        TitleRole,    // "1. Sugar"
        NameRole,     // Qt::DisplayRole too (a row's display text never depends on its position)
        QtyRole,      // the quantity as a number
        QtyTextRole,  // "2.5", "3"
        UnitRole,
        RateTextRole, // "2.5 kg × Rs 240"
        TotalTextRole,
        UnitPricePaisasRole,
        LineTotalPaisasRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setLines(const QList<CartLine> &lines);
    // The row of the line of an item; -1 when the bill has none.
    Q_INVOKABLE int rowOf(const QString &itemId) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
