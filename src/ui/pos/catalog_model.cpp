/*
 * Feeds the catalog screens and their sheets from PosController's state and sends their edits back
 * to it. refresh() is the one place where both lists are rebuilt: it applies m_filter, replaces
 * the rows and then emits changed. It runs directly after a filter change or an edit made here,
 * and through the coalesced m_refresh when the controller reports a state change. A sheet is
 * filled by categorySheet() or itemSheet() and handed back to saveCategory() or saveItem(), where
 * an empty id means a new record.
 */
#include "catalog_model.h"

#include "money.h"
#include "pos_controller.h"
#include "pos_screen_text.h"
#include "pos_units.h"

namespace {

// Removal wins over a path: with pictureRemoved set, a path still held by the sheet is ignored. An
// empty path also gives none.
std::optional<QString> picture(const QString &imagePath, bool pictureRemoved)
{
    if (pictureRemoved || imagePath.isEmpty())
        return std::nullopt;
    return imagePath;
}

} // namespace

void CatalogItemsModel::setItems(const QList<PosItem> &items)
{
    QList<CatalogItemRow> next;
    next.reserve(items.size());
    for (const PosItem &item : items)
        next.append(CatalogItemRow{item});
    replaceRows(std::move(next));
}

QVariant CatalogItemsModel::data(const QModelIndex &index, int role) const
{
    // Refuses invalid, out-of-range and child indexes before rowAt() uses the row.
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
    case SubtitleRole:
        return PosScreenText::catalogItemLine(item.salePricePaisas(), item.unit());
    case CategoryIdRole:
        return item.categoryId();
    default:
        return {};
    }
}

QHash<int, QByteArray> CatalogItemsModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},       {NameRole, "name"},         {Qt::DisplayRole, "display"},
            {ImagePathRole, "imagePath"}, {SubtitleRole, "subtitle"}, {CategoryIdRole, "categoryId"}};
}

CatalogModel::CatalogModel(PosController &pos, QObject *parent)
    : QObject(parent)
    , m_pos(pos)
    , m_refresh(this, [this] { refresh(); })
{
    // A burst of state changes ends in one queued refresh. The direct call below fills the lists
    // during construction, without waiting for a first signal.
    connect(&m_pos, &PosController::stateChanged, this, [this] { m_refresh.schedule(); });
    refresh();
}

bool CatalogModel::hydrated() const
{
    return m_pos.state().hydrated;
}

void CatalogModel::setFilterCategoryId(const QString &categoryId)
{
    // Setting the same filter again costs no rebuild and emits no changed.
    if (categoryId == m_filter)
        return;
    m_filter = categoryId;
    refresh();
}

bool CatalogModel::hasCategories() const
{
    return !m_pos.state().categories.isEmpty();
}

int CatalogModel::itemCount() const
{
    return int(m_pos.state().items.size());
}

QString CatalogModel::itemCountText() const
{
    return QStringLiteral("Catalog mein ") + QString::number(itemCount());
}

CatalogModel::ItemsBody CatalogModel::itemsBody() const
{
    // Asked first, so without categories the answer is NoCategories even if the state still holds
    // items.
    if (!hasCategories())
        return ItemsBody::NoCategories;
    // Counts the filtered rows, not the whole catalog: with 12 items and none in the chosen
    // category this is NoItems, while itemCount() stays 12.
    return m_items.rowCount() == 0 ? ItemsBody::NoItems : ItemsBody::List;
}

void CatalogModel::refresh()
{
    // Both lists are replaced before changed is emitted, because itemsBody() reads m_items and its
    // bindings are evaluated again on that signal.
    const PosState &s = m_pos.state();
    // On the catalog screens the marked category is the items screen's filter chip.
    m_categories.setCategories(s.categories, m_filter.isEmpty() ? std::nullopt : std::optional<QString>(m_filter));
    if (m_filter.isEmpty()) {
        m_items.setItems(s.items);
    } else {
        QList<PosItem> shown;
        for (const PosItem &item : s.items)
            if (item.categoryId() == m_filter)
                shown.append(item);
        m_items.setItems(shown);
    }
    Q_EMIT changed();
}

QVariantMap CatalogModel::categorySheet(const QString &categoryId) const
{
    for (const PosCategory &c : m_pos.state().categories) {
        // An empty id never matches, even a category whose own id is empty. It falls through to
        // the "Add category" sheet, as does an id that is no longer in the state.
        if (c.id == categoryId && !categoryId.isEmpty())
            return {{QStringLiteral("title"), QStringLiteral("Edit category")},
                    {QStringLiteral("name"), c.name},
                    {QStringLiteral("imagePath"), c.imagePath.value_or(QString())}};
    }
    return {{QStringLiteral("title"), QStringLiteral("Add category")},
            {QStringLiteral("name"), QString()},
            {QStringLiteral("imagePath"), QString()}};
}

bool CatalogModel::saveCategory(const QString &categoryId, const QString &name, const QString &imagePath,
                                bool pictureRemoved)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The update takes pictureRemoved as well as the picture, since an empty path and a pressed
    // "Remove" both give no picture and could not be told apart otherwise.
    if (categoryId.isEmpty())
        m_pos.addCategory(trimmed, picture(imagePath, pictureRemoved));
    else
        m_pos.updateCategory(categoryId, trimmed, pictureRemoved, picture(imagePath, pictureRemoved));
    // Rebuilds now instead of waiting for the event loop, so the lists match the controller's
    // state when this returns. A refresh queued by stateChanged may still follow.
    refresh();
    return true;
}

void CatalogModel::deleteCategory(const QString &categoryId)
{
    m_pos.deleteCategory(categoryId);
    refresh();
}

QVariantMap CatalogModel::itemSheet(const QString &itemId) const
{
    const PosState &s = m_pos.state();
    // Only the new-item sheet below uses this order, to propose the first category; the state's
    // own list need not be sorted.
    const QList<PosCategory> sorted = PosCategoriesModel::sorted(s.categories);
    for (const PosItem &item : s.items) {
        // An empty or unknown id matches nothing and ends in the new-item sheet, with canDelete
        // false.
        if (item.id() != itemId || itemId.isEmpty())
            continue;
        // Normalized once, so that the unit and its label in the sheet belong together.
        const QString unit = PosUnits::normalize(item.unit());
        return {{QStringLiteral("title"), QStringLiteral("Item edit")},
                {QStringLiteral("subtitle"), QStringLiteral("Naam, qeemat aur unit update karein")},
                {QStringLiteral("saveText"), QStringLiteral("Update")},
                {QStringLiteral("categoryId"), item.categoryId()},
                {QStringLiteral("name"), item.name()},
                {QStringLiteral("priceText"), PosScreenText::priceFieldText(item.salePricePaisas())},
                {QStringLiteral("unit"), unit},
                {QStringLiteral("unitLabel"), PosUnits::labelFor(unit)},
                {QStringLiteral("imagePath"), item.imagePath().value_or(QString())},
                {QStringLiteral("canDelete"), true}};
    }
    const QString unit = PosUnits::normalize(QStringLiteral("pcs"));
    return {{QStringLiteral("title"), QStringLiteral("Naya item")},
            {QStringLiteral("subtitle"), QStringLiteral("Apne catalog mein add karein")},
            {QStringLiteral("saveText"), QStringLiteral("Item save karein")},
            {QStringLiteral("categoryId"), sorted.isEmpty() ? QString() : sorted.first().id},
            {QStringLiteral("name"), QString()},
            {QStringLiteral("priceText"), QString()},
            {QStringLiteral("unit"), unit},
            {QStringLiteral("unitLabel"), PosUnits::labelFor(unit)},
            {QStringLiteral("imagePath"), QString()},
            {QStringLiteral("canDelete"), false}};
}

bool CatalogModel::saveItem(const QString &itemId, const QString &categoryId, const QString &name,
                            const QString &priceText, const QString &unit, const QString &imagePath,
                            bool pictureRemoved)
{
    const std::optional<qint64> price = Money::parseToPaisas(priceText);
    // Tests whether a price was read, not its value: "0" is a valid price for a free item, while a
    // text that does not parse is refused.
    if (name.trimmed().isEmpty() || !price)
        return false;
    if (itemId.isEmpty()) {
        m_pos.addItem(categoryId, name, picture(imagePath, pictureRemoved), *price, PosUnits::normalize(unit));
        refresh();
        return true;
    }
    // The stored item is looked up again because the sheet gives only the edited fields;
    // copyWith() carries over the rest.
    for (const PosItem &item : m_pos.state().items) {
        if (item.id() != itemId)
            continue;
        PosItem::Changes changes;
        changes.categoryId = categoryId;
        changes.name = name.trimmed();
        changes.salePricePaisas = *price;
        changes.unit = unit;
        changes.imagePath = picture(imagePath, pictureRemoved);
        // Tells a pressed "Remove" from a sheet that merely has no picture, as imagePath is none
        // in both cases.
        changes.clearImage = pictureRemoved;
        // The copy is complete before the controller is called, and the loop returns right after,
        // so it does not go on over a list the update may have changed.
        m_pos.updateItem(item.copyWith(changes));
        refresh();
        return true;
    }
    // Deleted while its sheet was open (from another page or a sync): nothing to update.
    return true;
}

// Checks run from blank to readable to negative. With "-150" the whole text does not parse but
// "150" does, so the message is about being below 0; "abc" fails both and gets the hint about
// digits.
QString CatalogModel::priceProblem(const QString &priceText, bool saving)
{
    const QString text = priceText.trimmed();
    if (text.isEmpty())
        return saving ? QStringLiteral("Enter the price, like 150 or 150.50 (0 when it is free)") : QString();
    if (Money::parseToPaisas(text))
        return QString();
    if (text.startsWith(QLatin1Char('-')) && Money::parseToPaisas(text.mid(1)))
        return QStringLiteral("The price cannot be below 0");
    return QStringLiteral("Type the price in digits, like 150 or 150.50");
}

QString CatalogModel::itemNameProblem(const QString &name)
{
    return name.trimmed().isEmpty() ? QStringLiteral("Enter the item's name") : QString();
}

QString CatalogModel::categoryNameProblem(const QString &name)
{
    return name.trimmed().isEmpty() ? QStringLiteral("Enter the category's name") : QString();
}

void CatalogModel::deleteItem(const QString &itemId)
{
    m_pos.deleteItem(itemId);
    refresh();
}

QString CatalogModel::unitLabel(const QString &unit)
{
    return PosUnits::labelFor(unit);
}

QString CatalogModel::normalizeUnit(const QString &unit)
{
    return PosUnits::normalize(unit);
}
