#pragma once

#include "pos_records.h"
#include "row_list_model.h"

// Item tiles: picture, name and "Rs 120 / kg". The POS screen fills it with the items of the selected
// category, or with the search matches while a search is typed.
struct PosItemRow {
    PosItem item;

    const QString &key() const { return item.id(); }
    friend bool operator==(const PosItemRow &, const PosItemRow &) = default;
};

class PosItemsModel : public RowListModel<PosItemRow> {
    Q_OBJECT
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        NameRole,      // Qt::DisplayRole too
        ImagePathRole, // picture reference; "" without a picture
        PriceTextRole, // "Rs 120 / kg"
        UnitRole,
        PricePaisasRole,
        CategoryIdRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setItems(const QList<PosItem> &items);
    // The item of a row; no value out of range.
    std::optional<PosItem> itemAt(int row) const;
    Q_INVOKABLE QString idAt(int row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
