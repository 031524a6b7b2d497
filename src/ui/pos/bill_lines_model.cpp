/*
 * Turns the cart's lines into rows for the bill panel. setLines() wraps each CartLine in a row and
 * replaces the whole list, keeping cart order; data() then works out the texts on each read from
 * the stored line. Position and title come from the row index and are not stored.
 */
#include "bill_lines_model.h"

#include "money.h"
#include "pos_screen_text.h"
#include "receipt_layout.h"

void BillLinesModel::setLines(const QList<CartLine> &lines)
{
    QList<BillLineRow> next;
    next.reserve(lines.size());
    for (const CartLine &line : lines)
        next.append(BillLineRow{line});
    replaceRows(std::move(next));
}

// Scans from the top and stops at the first match, so with a repeated item id the upper line wins.
int BillLinesModel::rowOf(const QString &itemId) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (rowAt(i).line.itemId == itemId)
            return i;
    return -1;
}

QVariant BillLinesModel::data(const QModelIndex &index, int role) const
{
    // Has to come before rowAt(): an invalid index, one outside the rows or one with a parent
    // gives an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CartLine &line = rowAt(index.row()).line;
    switch (role) {
    case ItemIdRole:
        return line.itemId;
    case PositionRole:
        return index.row() + 1;
    case TitleRole:
        // Rows count from 0 and the shown numbers from 1, so row 0 holding Sugar reads "1. Sugar".
        return QString::number(index.row() + 1) + QStringLiteral(". ") + line.name;
    case Qt::DisplayRole:
    case NameRole:
        return line.name;
    case QtyRole:
        return line.qty;
    case QtyTextRole:
        return fmtQty(line.qty);
    case UnitRole:
        return line.unit;
    case RateTextRole:
        return PosScreenText::lineRateLabel(line.qty, line.unit, line.unitPricePaisas);
    case TotalTextRole:
        return Money::formatPaisas(line.lineTotalPaisas());
    case UnitPricePaisasRole:
        return line.unitPricePaisas;
    case LineTotalPaisasRole:
        return line.lineTotalPaisas();
    default:
        return {};
    }
}

QHash<int, QByteArray> BillLinesModel::roleNames() const
{
    // Names by which QML reads the roles. Each needs a case in data(), or its value is empty.
    return {{ItemIdRole, "itemId"},
            {PositionRole, "position"},
            {TitleRole, "title"},
            {Qt::DisplayRole, "display"},
            {NameRole, "name"},
            {QtyRole, "qty"},
            {QtyTextRole, "qtyText"},
            {UnitRole, "unit"},
            {RateTextRole, "rateText"},
            {TotalTextRole, "totalText"},
            {UnitPricePaisasRole, "unitPricePaisas"},
            {LineTotalPaisasRole, "lineTotalPaisas"}};
}
