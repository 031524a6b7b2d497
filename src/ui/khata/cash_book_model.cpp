#include "cash_book_model.h"

#include "khata_text.h"
#include "money.h"

#include <algorithm>

namespace {
// Beyond this many rows added or removed at once, sorting afresh is cheaper than moving rows one by one.
constexpr qsizetype kMaxDiff = 256;
} // namespace

CashBookModel::CashBookModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_watch(this, [this] { refresh(); })
{
}

int CashBookModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CashBookModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CashEntry &cash = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case CategoryRole:
        return cash.category;
    case EntryIdRole:
        return cash.id;
    case DateTextRole:
        return KhataText::shortDate(cash.date);
    case AmountTextRole:
        // Signs sit after "Rs" everywhere in the cash book, as in the cash in hand ("Rs -150").
        return Money::formatPaisasSigned(cash.amountPaisas, cash.isIn ? QStringLiteral("+") : QStringLiteral("-"));
    case NoteRole:
        return cash.note.value_or(QString()).trimmed();
    case AmountPaisasRole:
        return cash.amountPaisas;
    case IsInRole:
        return cash.isIn;
    case LinkedRole:
        return cash.linkedTxId.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> CashBookModel::roleNames() const
{
    return {
        {EntryIdRole, "entryId"},
        {CategoryRole, "category"},
        {DateTextRole, "dateText"},
        {AmountTextRole, "amountText"},
        {AmountPaisasRole, "amountPaisas"},
        {IsInRole, "isIn"},
        {LinkedRole, "linked"},
        {NoteRole, "note"},
    };
}

void CashBookModel::setLedger(LedgerController *ledger)
{
    if (!m_watch.setLedger(ledger))
        return;
    refresh();
    Q_EMIT ledgerChanged();
}

QString CashBookModel::cashInHandText() const
{
    return Money::formatPaisas(m_cashInHand);
}

QString CashBookModel::todayText() const
{
    // The magnitude with its sign after "Rs", like every other amount here; also the most negative one.
    return Money::formatPaisasSigned(m_todayNet, m_todayNet < 0 ? QStringLiteral("-") : QStringLiteral("+"));
}

void CashBookModel::refresh()
{
    m_watch.cancel();
    const int before = count();
    const LedgerController *ledger = m_watch.ledger();
    const CashEntryList next = m_watch.state().cash;
    if (!applyDiff(next))
        rebuild(next);
    m_cashInHand = ledger ? ledger->cashInHandPaisas() : 0;
    m_todayNet = ledger ? ledger->todayCashNetPaisas() : 0;
    Q_EMIT figuresChanged();
    if (count() != before)
        Q_EMIT countChanged();
}

void CashBookModel::rebuild(const CashEntryList &next)
{
    std::vector<Row> rows;
    rows.reserve(size_t(next.size()));
    qsizetype pos = 0;
    for (const CashEntry &cash : next)
        rows.push_back(Row{KhataText::sortKey(cash.date), pos++});
    std::sort(rows.begin(), rows.end(), before);
    beginResetModel();
    m_cash = next;
    m_rows = std::move(rows);
    endResetModel();
}

// Reads `next` as some entries put in front of the current list with some of its entries removed, by
// matching the two lists from the back. Entries of chunks the change did not touch are the same
// objects in both lists, so most are matched by address.
bool CashBookModel::applyDiff(const CashEntryList &next)
{
    if (m_rows.empty() && next.size() > kMaxDiff)
        return false;
    const CashEntryList &old = m_cash;
    std::vector<qsizetype> removed; // positions in `old`, descending
    qsizetype i = next.size() - 1;
    qsizetype j = old.size() - 1;
    auto a = next.end();
    auto b = old.end();
    if (j >= 0)
        --b;
    if (i >= 0)
        --a;
    while (j >= 0) {
        if (i >= 0 && (&*a == &*b || *a == *b)) {
            if (--i >= 0)
                --a;
        } else {
            removed.push_back(j);
            if (qsizetype(removed.size()) > kMaxDiff)
                return false;
        }
        if (--j >= 0)
            --b;
    }
    const qsizetype added = i + 1;
    if (added > kMaxDiff)
        return false;
    if (added == 0 && removed.empty()) {
        m_cash = next; // same entries; hold the new list so the old chunks can go
        return true;
    }

    // Removals first, while the rows still point into the old list.
    for (const qsizetype pos : removed) {
        const Row probe{KhataText::sortKey(old.at(pos).date), pos};
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), probe, before);
        if (it == m_rows.end() || it->pos != pos)
            return false; // cannot happen while rows and list agree; start afresh rather than guess
        const int row = int(it - m_rows.begin());
        beginRemoveRows({}, row, row);
        m_rows.erase(it);
        endRemoveRows();
    }
    // Positions move by the entries added in front and removed before them; order among them stays.
    std::vector<qsizetype> removedAscending(removed.rbegin(), removed.rend());
    for (Row &row : m_rows) {
        const qsizetype shift =
            std::lower_bound(removedAscending.begin(), removedAscending.end(), row.pos) - removedAscending.begin();
        row.pos = row.pos - shift + added;
    }
    m_cash = next;
    for (qsizetype pos = added - 1; pos >= 0; --pos) {
        const Row row{KhataText::sortKey(next.at(pos).date), pos};
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, before);
        const int at = int(it - m_rows.begin());
        beginInsertRows({}, at, at);
        m_rows.insert(it, row);
        endInsertRows();
    }
    return true;
}
