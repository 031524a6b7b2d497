/*
 * Holds the item tiles in the order given. setItems() replaces the list as a whole, data() serves
 * the views by role, and itemAt() and idAt() serve callers that know only a row number. No sorting
 * or filtering happens here, so the caller passes exactly the items to show.
 */
#include "pos_items_model.h"

#include "pos_screen_text.h"

void PosItemsModel::setItems(const QList<PosItem> &items)
{
    QList<PosItemRow> next;
    next.reserve(items.size());
    for (const PosItem &item : items)
        next.append(PosItemRow{item});
    replaceRows(std::move(next));
}

std::optional<PosItem> PosItemsModel::itemAt(int row) const
{
    // Out of range gives none, so a stale row number is harmless; otherwise the caller gets its
    // own copy, which outlives the next setItems().
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return rowAt(row).item;
}

QString PosItemsModel::idAt(int row) const
{
    return row >= 0 && row < rowCount() ? rowAt(row).item.id() : QString();
}

QVariant PosItemsModel::data(const QModelIndex &index, int role) const
{
    // rowAt() is reached only with a valid top-level index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PosItem &item = rowAt(index.row()).item;
    switch (role) {
    case ItemIdRole:
        return item.id();
    case Qt::DisplayRole:
    case NameRole:
        return item.name();
    case ImagePathRole:
        return item.imagePath().value_or(QString());
    case PriceTextRole:
        return PosScreenText::itemTilePrice(item.salePricePaisas(), item.unit());
    case UnitRole:
        return item.unit();
    case PricePaisasRole:
        return item.salePricePaisas();
    case CategoryIdRole:
        return item.categoryId();
    default:
        return {};
    }
}

QHash<int, QByteArray> PosItemsModel::roleNames() const
{
    // Qt::DisplayRole is listed too, since this map replaces the default role names.
    return {{ItemIdRole, "itemId"},           {NameRole, "name"},
            {Qt::DisplayRole, "display"},     {ImagePathRole, "imagePath"},
            {PriceTextRole, "priceText"},     {UnitRole, "unit"},
            {PricePaisasRole, "pricePaisas"}, {CategoryIdRole, "categoryId"}};
}
