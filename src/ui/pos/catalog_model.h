#pragma once

#include "coalesced_call.h"
#include "pos_categories_model.h"
#include "row_list_model.h"

#include <QObject>
#include <QVariantMap>

class PosController;

// A catalog row of the items screen: picture, name and "Rs 150 · per kg".
struct CatalogItemRow {
    PosItem item;

    const QString &key() const { return item.id(); }
    friend bool operator==(const CatalogItemRow &, const CatalogItemRow &) = default;
};

class CatalogItemsModel : public RowListModel<CatalogItemRow> {
    Q_OBJECT
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        NameRole,      // Qt::DisplayRole too
        ImagePathRole, // "" without a picture
        SubtitleRole,  // "Rs 150 · per kg"
        CategoryIdRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setItems(const QList<PosItem> &items);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The categories and items screens and their sheets: the lists, the items screen's category filter, what
// a sheet starts with, and saving or deleting through PosController. A sheet's Save that is refused (a
// blank name, a price that does not read) returns false and changes nothing; the page keeps the sheet
// open, without a message.
class CatalogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY changed)
    Q_PROPERTY(PosCategoriesModel *categories READ categories CONSTANT) // in sortOrder
    Q_PROPERTY(CatalogItemsModel *items READ items CONSTANT)            // those passing the filter
    // The category the items screen shows; "" for "All".
    Q_PROPERTY(QString filterCategoryId READ filterCategoryId WRITE setFilterCategoryId NOTIFY changed)
    Q_PROPERTY(bool hasCategories READ hasCategories NOTIFY changed)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)             // all items, whatever the filter
    Q_PROPERTY(QString itemCountText READ itemCountText NOTIFY changed) // "Catalog mein 12"
    Q_PROPERTY(ItemsBody itemsBody READ itemsBody NOTIFY changed)
public:
    // What the items screen's body shows.
    enum class ItemsBody { NoCategories, NoItems, List };
    Q_ENUM(ItemsBody)

    explicit CatalogModel(PosController &pos, QObject *parent = nullptr);

    bool hydrated() const;
    PosCategoriesModel *categories() { return &m_categories; }
    CatalogItemsModel *items() { return &m_items; }
    QString filterCategoryId() const { return m_filter; }
    void setFilterCategoryId(const QString &categoryId);
    bool hasCategories() const;
    int itemCount() const;
    QString itemCountText() const;
    ItemsBody itemsBody() const;

    // The category sheet for an id ("" for a new one): {"title", "name", "imagePath"}.
    Q_INVOKABLE QVariantMap categorySheet(const QString &categoryId) const;
    // Adds ("" id) or updates a category. `imagePath` is the sheet's picture ("" for none);
    // `pictureRemoved` when "Remove" was pressed. False for a blank name.
    Q_INVOKABLE bool saveCategory(const QString &categoryId, const QString &name, const QString &imagePath,
                                  bool pictureRemoved);
    // Removes the category and its items at once.
    Q_INVOKABLE void deleteCategory(const QString &categoryId);

    // The item sheet for an id ("" for a new one): {"title", "subtitle", "saveText", "categoryId", "name",
    // "priceText", "unit", "unitLabel", "imagePath", "canDelete"}. A new item proposes the first category
    // in sortOrder, whatever the filter.
    Q_INVOKABLE QVariantMap itemSheet(const QString &itemId) const;
    // Adds ("" id) or updates an item. False for a blank name or a price that does not read.
    Q_INVOKABLE bool saveItem(const QString &itemId, const QString &categoryId, const QString &name,
                              const QString &priceText, const QString &unit, const QString &imagePath,
                              bool pictureRemoved);
    Q_INVOKABLE void deleteItem(const QString &itemId);
    // Why a sheet cannot save what is typed, said next to the field; "" when it can. A blank price only
    // counts once Save was pressed (`saving`), so an empty new sheet shows no error.
    Q_INVOKABLE static QString priceProblem(const QString &priceText, bool saving);
    Q_INVOKABLE static QString itemNameProblem(const QString &name);
    Q_INVOKABLE static QString categoryNameProblem(const QString &name);
    // "Naya item" does something only while a category exists.
    Q_INVOKABLE bool canAddItem() const { return hasCategories(); }
    Q_INVOKABLE static QString unitLabel(const QString &unit);
    Q_INVOKABLE static QString normalizeUnit(const QString &unit);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    PosController &m_pos;
    PosCategoriesModel m_categories;
    CatalogItemsModel m_items;
    CoalescedCall m_refresh;
    QString m_filter;
};
