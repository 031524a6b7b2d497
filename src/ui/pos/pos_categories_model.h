#pragma once

#include "pos_records.h"
#include "row_list_model.h"

// The catalog's categories in ascending sortOrder (ties in the order they were added), with the one the
// POS screen shows marked. Used for the categories column, the category chips and the catalog screens.
struct PosCategoryRow {
    PosCategory category;
    bool selected = false;

    const QString &key() const { return category.id; }
    friend bool operator==(const PosCategoryRow &, const PosCategoryRow &) = default;
};

class PosCategoriesModel : public RowListModel<PosCategoryRow> {
    Q_OBJECT
public:
    enum Role {
        CategoryIdRole = Qt::UserRole + 1,
        NameRole,      // Qt::DisplayRole too
        ImagePathRole, // picture reference; "" without a picture
        SortOrderRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    // The categories sorted for display.
    static QList<PosCategory> sorted(const QList<PosCategory> &categories);

    void setCategories(const QList<PosCategory> &categories, const std::optional<QString> &selectedId);
    // The category id of a row; empty out of range.
    Q_INVOKABLE QString idAt(int row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
