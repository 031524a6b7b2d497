/*
 * Supplies the category lists with sorted rows, one of which may be marked as selected.
 * setCategories() sorts a copy, works out the mark for each row and replaces the list; a new
 * selection therefore needs another call. sorted() is static so that other code can use the same
 * order without a model.
 */
#include "pos_categories_model.h"

#include <algorithm>

QList<PosCategory> PosCategoriesModel::sorted(const QList<PosCategory> &categories)
{
    QList<PosCategory> out = categories;
    // Stable, so equal sortOrder values keep their incoming order: A(2), B(1), C(2) becomes B, A,
    // C.
    std::stable_sort(out.begin(), out.end(),
                     [](const PosCategory &a, const PosCategory &b) { return a.sortOrder < b.sortOrder; });
    return out;
}

void PosCategoriesModel::setCategories(const QList<PosCategory> &categories, const std::optional<QString> &selectedId)
{
    QList<PosCategoryRow> next;
    next.reserve(categories.size());
    // Without a selectedId no row is marked, and neither is one when the id matches no category.
    for (const PosCategory &c : sorted(categories))
        next.append(PosCategoryRow{c, selectedId && *selectedId == c.id});
    replaceRows(std::move(next));
}

QString PosCategoriesModel::idAt(int row) const
{
    // Checked here because rowAt() takes a plain row; -1, a usual "no current row", gives an empty
    // id.
    return row >= 0 && row < rowCount() ? rowAt(row).category.id : QString();
}

QVariant PosCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PosCategoryRow &r = rowAt(index.row());
    switch (role) {
    case CategoryIdRole:
        return r.category.id;
    case Qt::DisplayRole:
    case NameRole:
        return r.category.name;
    case ImagePathRole:
        return r.category.imagePath.value_or(QString());
    case SortOrderRole:
        return r.category.sortOrder;
    case SelectedRole:
        return r.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> PosCategoriesModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"},           {Qt::DisplayRole, "display"},
            {ImagePathRole, "imagePath"},   {SortOrderRole, "sortOrder"}, {SelectedRole, "selected"}};
}
