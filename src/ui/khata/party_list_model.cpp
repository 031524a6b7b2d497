/*
 * Shows one side's parties as rows that are indexes into a shared, read-only catalog. show() is
 * the one way in: it compares the new rows with the current ones by party id, moves to the new
 * catalog and reports the smallest block of change to the views. data() then reads through the
 * index, so a row is valid only together with the catalog it was made for.
 */
#include "party_list_model.h"

#include "khata_text.h"
#include "money.h"

PartyListModel::PartyListModel(Side side, QObject *parent)
    : QAbstractListModel(parent)
    , m_side(side)
    , m_catalog(std::make_shared<PartyCatalog>())
{
}

int PartyListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PartyListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PartyCatalog::Item &it = item(index.row());
    const Party &p = it.party;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return p.name;
    case PartyIdRole:
        return p.id;
    case PhoneRole:
        return p.phone.value_or(QString());
    case CityRole:
        return p.city.value_or(QString());
    case ImagePathRole:
        return p.imagePath.value_or(QString());
    case AvatarLetterRole: {
        // " lahore" gives "L"; a blank name gives "?".
        const QString name = p.name.trimmed();
        return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    }
    case PartyTypeRole:
        return partyTypeName(p.type);
    case TypeWordRole:
        return KhataText::typeWord(p.type);
    case BalancePaisasRole:
        return it.balancePaisas;
    case BalanceTextRole:
        return Money::formatPaisas(it.balancePaisas);
    case BalanceToneRole:
        return KhataText::balanceTone(it.balancePaisas);
    default:
        return {};
    }
}

QHash<int, QByteArray> PartyListModel::roleNames() const
{
    return {
        {PartyIdRole, "partyId"},
        {NameRole, "name"},
        {PhoneRole, "phone"},
        {CityRole, "city"},
        {ImagePathRole, "imagePath"},
        {AvatarLetterRole, "avatarLetter"},
        {PartyTypeRole, "partyType"},
        {TypeWordRole, "typeWord"},
        {BalancePaisasRole, "balancePaisas"},
        {BalanceTextRole, "balanceText"},
        {BalanceToneRole, "balanceTone"},
    };
}

QString PartyListModel::side() const
{
    return m_side == Side::customers ? QStringLiteral("customers") : QStringLiteral("suppliers");
}

QString PartyListModel::emptyHeading() const
{
    return m_side == Side::customers ? QStringLiteral("Abhi koi customer nahi")
                                     : QStringLiteral("Abhi koi supplier nahi");
}

QString PartyListModel::emptyLine() const
{
    return QStringLiteral("Khata shuru karne ke liye pehla naam add karein.");
}

QString PartyListModel::emptyButtonLabel() const
{
    return m_side == Side::customers ? QStringLiteral("Customer add karein…") : QStringLiteral("Supplier add karein…");
}

QString PartyListModel::addType() const
{
    return m_side == Side::customers ? QStringLiteral("customer") : QStringLiteral("supplier");
}

bool PartyListModel::lists(PartyType type) const
{
    // Two yes-or-no answers are compared: a supplier on the suppliers' side gives false == false,
    // so it is listed, while a customer there gives true == false and is not.
    return type == PartyType::party || (type == PartyType::customer) == (m_side == Side::customers);
}

void PartyListModel::show(std::shared_ptr<const PartyCatalog> catalog, std::vector<int> rows, bool catalogChanged)
{
    // Rows that stay at the front and at the back are kept, the rest is one removal and one insertion:
    // a party added (in front) or removed is one row, and views keep their place.
    const auto sameParty = [&](size_t oldRow, size_t newRow) {
        // Ids are compared because an index can mean another party in the new catalog. This reads
        // `catalog`, so it must not be called after the move below.
        return m_catalog->items[size_t(m_rows[oldRow])].party.id == catalog->items[size_t(rows[newRow])].party.id;
    };
    // Taken while the old rows and the old catalog still belong together.
    const QString firstBefore = firstPartyId();
    const size_t oldSize = m_rows.size();
    const size_t newSize = rows.size();
    size_t front = 0;
    while (front < oldSize && front < newSize && sameParty(front, front))
        ++front;
    size_t back = 0;
    // The limits leave out the rows matched from the front, so the two kept blocks cannot overlap
    // in a shorter list.
    while (back < oldSize - front && back < newSize - front && sameParty(oldSize - 1 - back, newSize - 1 - back))
        ++back;

    const int removeCount = int(oldSize - front - back);
    const int insertCount = int(newSize - front - back);
    if (removeCount > 0) {
        // The removal comes before the catalog is exchanged, as views may still read the old rows
        // while they are told of it.
        beginRemoveRows({}, int(front), int(front) + removeCount - 1);
        m_rows.erase(m_rows.begin() + qptrdiff(front), m_rows.begin() + qptrdiff(front) + removeCount);
        endRemoveRows();
    }
    // Kept rows now point into the new catalog.
    m_catalog = std::move(catalog);
    // Only kept rows are left now, and they need their new indexes before the insertion is
    // announced. If B C at 0 1 become A B C at 0 1 2, back is 2: the kept rows turn into 1 2, and
    // then 0 is inserted in front.
    for (size_t i = 0; i < front; ++i)
        m_rows[i] = rows[i];
    for (size_t i = 0; i < back; ++i)
        m_rows[m_rows.size() - 1 - i] = rows[newSize - 1 - i];
    if (insertCount > 0) {
        beginInsertRows({}, int(front), int(front) + insertCount - 1);
        m_rows.insert(m_rows.begin() + qptrdiff(front), rows.begin() + qptrdiff(front),
                      rows.begin() + qptrdiff(front) + insertCount);
        endInsertRows();
    }
    // Inserted rows are read afresh by views, so just the two kept blocks are reported: with front
    // 2 and back 3 in six rows, these are rows 0 to 1 and 3 to 5. After a keystroke the kept rows'
    // data is unchanged and nothing is sent.
    if (catalogChanged && !m_rows.empty()) {
        if (front > 0)
            Q_EMIT dataChanged(index(0), index(int(front) - 1));
        if (back > 0)
            Q_EMIT dataChanged(index(int(m_rows.size() - back)), index(int(m_rows.size()) - 1));
    }
    if (removeCount != insertCount)
        Q_EMIT countChanged();
    // Checked apart from the count, since replacing the first party with another leaves the count
    // equal, and adding one at the end leaves the first party.
    if (firstPartyId() != firstBefore)
        Q_EMIT firstPartyIdChanged();
}
