/*
 * Shows one party's header and entries as a list model over copies taken from the ledger. A new
 * ledger, a new party id or a queued ledger change leads to refresh(), which finds the party,
 * collects and sorts its entries, and hands them to showEntries() to be turned into row changes.
 * The header getters read the stored party and balance, so headerChanged is sent once these and
 * the rows are up to date.
 */
#include "party_detail_model.h"

#include "khata_text.h"
#include "money.h"

#include <algorithm>

namespace {
// Without a party the customer type stands in, so the action buttons' types and captions still
// have a value.
PartyType typeOf(const std::optional<Party> &party)
{
    return party ? party->type : PartyType::customer;
}
} // namespace

PartyDetailModel::PartyDetailModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_watch(this, [this] { refresh(); })
{
}

int PartyDetailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PartyDetailModel::data(const QModelIndex &index, int role) const
{
    // A row outside the list or an index with a parent gets an empty value, so at() below stays
    // within range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LedgerEntry &entry = m_entries.at(index.row());
    const PartyType partyType = typeOf(m_party);
    // The column depends on the party's type as well as on the entry, so the same entry can change
    // sides when the type changes. One of the two column texts is empty in each row.
    const bool liye = KhataText::inLiyeColumn(entry, partyType);
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return KhataText::entryTitle(entry.type, partyType);
    case EntryIdRole:
        return entry.id;
    case SubtitleRole:
        return KhataText::entrySubtitle(entry, partyType);
    case EntryTypeRole:
        return txTypeName(entry.type);
    case AmountPaisasRole:
        return entry.amountPaisas;
    case ColumnRole:
        return liye ? QStringLiteral("liye") : QStringLiteral("diye");
    case DiyeTextRole:
        return liye ? QString() : Money::formatPaisasSigned(entry.amountPaisas, QStringLiteral("-"));
    case LiyeTextRole:
        return liye ? Money::formatPaisasSigned(entry.amountPaisas, QStringLiteral("+")) : QString();
    case OpensReceiptRole:
        return KhataText::opensReceipt(entry.type, partyType);
    default:
        return {};
    }
}

QHash<int, QByteArray> PartyDetailModel::roleNames() const
{
    return {
        {EntryIdRole, "entryId"},           {TitleRole, "title"},
        {SubtitleRole, "subtitle"},         {EntryTypeRole, "entryType"},
        {AmountPaisasRole, "amountPaisas"}, {ColumnRole, "column"},
        {DiyeTextRole, "diyeText"},         {LiyeTextRole, "liyeText"},
        {OpensReceiptRole, "opensReceipt"},
    };
}

void PartyDetailModel::setLedger(LedgerController *ledger)
{
    if (!m_watch.setLedger(ledger))
        return;
    refresh();
    Q_EMIT ledgerChanged();
}

void PartyDetailModel::setPartyId(const QString &id)
{
    if (id == m_partyId)
        return;
    m_partyId = id;
    // The new party's data is in place before partyIdChanged, so a handler of that signal does not
    // read the previous party.
    refresh();
    Q_EMIT partyIdChanged();
}

QString PartyDetailModel::name() const
{
    return m_party ? m_party->name : QString();
}

QString PartyDetailModel::partyType() const
{
    return m_party ? partyTypeName(m_party->type) : QString();
}

QString PartyDetailModel::typeWord() const
{
    return m_party ? KhataText::typeWord(m_party->type) : QString();
}

QString PartyDetailModel::contactLine() const
{
    if (!m_party)
        return {};
    QString line = m_party->phone.value_or(QString());
    // A phone stored as empty text counts as missing. With no phone but a city the line reads "No
    // phone · Lahore".
    if (line.isEmpty())
        line = QStringLiteral("No phone");
    if (const QString city = m_party->city.value_or(QString()); !city.isEmpty())
        line += QStringLiteral(" · ") + city;
    return line;
}

QString PartyDetailModel::bothTabsNote() const
{
    return m_party && m_party->type == PartyType::party ? QStringLiteral("Appears in Customers and Suppliers")
                                                        : QString();
}

QString PartyDetailModel::netLabel() const
{
    return m_party ? KhataText::netHeading(m_balance, m_party->type).label : QString();
}

QString PartyDetailModel::netAmountText() const
{
    return m_party ? KhataText::netHeading(m_balance, m_party->type).amountText : QString();
}

QString PartyDetailModel::netTone() const
{
    if (!m_party)
        return {};
    return KhataText::netHeading(m_balance, m_party->type).positive ? QStringLiteral("positive")
                                                                    : QStringLiteral("negative");
}

QString PartyDetailModel::diyaType() const
{
    return txTypeName(KhataText::actionTypes(typeOf(m_party)).diya);
}

QString PartyDetailModel::liyaType() const
{
    return txTypeName(KhataText::actionTypes(typeOf(m_party)).liya);
}

QString PartyDetailModel::diyaCaption() const
{
    // Takes its words from the same entryTitle() as the rows, so a button and the entry it records
    // have the same title.
    return KhataText::entryTitle(KhataText::actionTypes(typeOf(m_party)).diya, typeOf(m_party));
}

QString PartyDetailModel::liyaCaption() const
{
    return KhataText::entryTitle(KhataText::actionTypes(typeOf(m_party)).liya, typeOf(m_party));
}

QString PartyDetailModel::ledgerText() const
{
    return m_party ? KhataText::ledgerText(*m_party, m_balance, m_entries) : QString();
}

QString PartyDetailModel::whatsAppUrl() const
{
    return KhataText::whatsAppUrl(ledgerText(), m_party ? m_party->phone.value_or(QString()) : QString());
}

QString PartyDetailModel::entryIdAt(int row) const
{
    // Rows outside the list, such as -1 for no selection, give an empty id.
    return row >= 0 && row < count() ? m_entries.at(row).id : QString();
}

void PartyDetailModel::refresh()
{
    m_watch.cancel();
    // Both values must be read before m_party is reset: they tell below whether the party went
    // away and whether its type changed.
    const bool existed = m_party.has_value();
    const PartyType typeBefore = typeOf(m_party);
    const LedgerState &state = m_watch.state();
    m_party.reset();
    if (!m_partyId.isEmpty()) {
        for (const Party &party : state.parties) {
            if (party.id == m_partyId) {
                // A copy, so the header getters do not depend on the ledger's own list after this
                // run.
                m_party = party;
                break;
            }
        }
    }
    m_balance = m_party && m_watch.ledger() ? m_watch.ledger()->partyBalancePaisas(m_party->id) : 0;

    QList<LedgerEntry> entries;
    if (m_party) {
        // Entries loaded or added share their party's id text, so most are matched by address.
        const QString &id = m_party->id;
        for (const LedgerEntry &entry : state.entries) {
            if (entry.partyId.constData() == id.constData() || entry.partyId == id)
                entries.append(entry);
        }
        // Each date is turned into its key once, rather than at each comparison of the sort. The
        // second value is the entry's place: keys 5, 9, 5 at places 0, 1, 2 sort to places 1, 0,
        // 2.
        std::vector<std::pair<qint64, qsizetype>> order;
        order.reserve(size_t(entries.size()));
        for (qsizetype i = 0; i < entries.size(); ++i)
            order.emplace_back(KhataText::sortKey(entries.at(i).date), i);
        // Newest first; entries of the same moment keep the ledger's order (the later added first).
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QList<LedgerEntry> sorted;
        sorted.reserve(entries.size());
        for (const auto &[key, i] : order)
            sorted.append(entries.at(i));
        entries = std::move(sorted);
    }
    showEntries(std::move(entries), typeOf(m_party) != typeBefore);
    Q_EMIT headerChanged();
    // Comes last, when the rows are already empty and the header is blank, and is sent when a
    // party that was found before is no longer found. An id that has not matched yet does not send
    // it.
    if (existed && !m_party)
        Q_EMIT partyGone();
}

// Finds the equal entries at both ends and replaces what lies between, so that a view keeps its
// untouched rows. With old rows A B C D and new rows A X C D, front is 1 and back is 2: one row is
// removed and one inserted at row 1. An entry added before B C gives front 0, back 2 and a single
// insertion.
void PartyDetailModel::showEntries(QList<LedgerEntry> entries, bool typeChanged)
{
    // The party's type decides every row's title and column: when it changed, every kept row changed.
    const qsizetype oldSize = m_entries.size();
    const qsizetype newSize = entries.size();
    qsizetype front = 0;
    while (front < oldSize && front < newSize && m_entries.at(front) == entries.at(front))
        ++front;
    qsizetype back = 0;
    // Counts only what the front scan left over, so no row is kept twice. From A A to A, front is
    // 1 and nothing is left in the new list: back stays 0 and one row is removed.
    while (back < oldSize - front && back < newSize - front &&
           m_entries.at(oldSize - 1 - back) == entries.at(newSize - 1 - back))
        ++back;
    const int removeCount = int(oldSize - front - back);
    const int insertCount = int(newSize - front - back);
    if (removeCount > 0) {
        // The last row is inclusive, hence the -1. The list must change between the begin and end
        // calls, or views lose track of their rows.
        beginRemoveRows({}, int(front), int(front) + removeCount - 1);
        m_entries.remove(front, removeCount);
        endRemoveRows();
    }
    if (insertCount > 0) {
        beginInsertRows({}, int(front), int(front) + insertCount - 1);
        // Opens the whole gap at once and then fills it, so the rows behind it move one time. The
        // blank entries are replaced before endInsertRows() lets views read them.
        m_entries.insert(front, insertCount, LedgerEntry());
        for (int i = 0; i < insertCount; ++i)
            m_entries[front + i] = entries.at(front + i);
        endInsertRows();
    }
    if (typeChanged && !m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
    // As many rows removed as inserted leaves the count as it was.
    if (removeCount != insertCount)
        Q_EMIT countChanged();
}
