#include "ledger_controller.h"

#include "ledger_codec.h"
#include "ledger_journal.h"

#include <QHash>
#include <QUuid>

namespace {

const QString kParty = QStringLiteral("party");
const QString kLedgerTx = QStringLiteral("ledger_tx");
const QString kCashEntry = QStringLiteral("cash_entry");
const QString kUpsert = QStringLiteral("UPSERT");
const QString kDelete = QStringLiteral("DELETE");
const QString kSoftDelete = QStringLiteral("SOFT_DELETE");

// Trimmed text, or none when absent or blank.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The document reader, with the entries' party ids sharing their party's text.
LedgerState decodeLedger(const json::object &document)
{
    LedgerState state = LedgerCodec::stateFromJson(document);
    LedgerFigures::sharePartyIds(state);
    return state;
}

// The same read straight from the stored text: a load never holds the whole ledger as JSON values.
LedgerState readLedger(const QByteArray &text)
{
    LedgerState state = LedgerCodec::readDocument(Json::view(text));
    LedgerFigures::sharePartyIds(state);
    return state;
}

// Position of the first record with the id, or the list's size.
template <class T>
qsizetype indexOf(const ChunkedList<T> &list, const QString &id)
{
    qsizetype i = 0;
    for (const T &record : list) {
        if (record.id == id)
            return i;
        ++i;
    }
    return i;
}

bool makesLinkedCash(TxType type)
{
    return type == TxType::paymentReceived || type == TxType::supplierPaid;
}

} // namespace

LedgerController::LedgerController(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock,
                                   UuidSource &uuids, OutboxWriter *outbox, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_uuids(uuids)
    , m_stamper(tenant)
    , m_store(
          DocumentStore<LedgerState>::Definition{storageBaseKey(),
                                                 backupBaseKey(),
                                                 LedgerState{},
                                                 decodeLedger,
                                                 LedgerCodec::encodeDocument,
                                                 replayQueued,
                                                 [] {
                                                     return [replayer = std::make_shared<LedgerJournal::Replayer>()](
                                                                LedgerState &s, const json::value &record) {
                                                         (*replayer)(s, record);
                                                     };
                                                 },
                                                 {},
                                                 readLedger},
          DocumentStoreServices{prefs, tenant, clock, outbox}, [this] { onStoreChanged(); },
          [this] { Q_EMIT loadStatusChanged(); })
{
    connect(&m_store.writer(), &DocumentWriter::problemChanged, this, &LedgerController::saveProblemChanged);
}

namespace {

// One queued ledger mutation, read back.
struct QueuedChange {
    enum class Kind { Party, PartyDeleted, Entry, EntryDeleted, Cash } kind;
    Party party;
    LedgerEntry entry;
    CashEntry cash;
    QString id;
    json::object stamps; // the row's tenant and version, for a record made up in its name
};

std::optional<QueuedChange> readQueued(const Mutation &m)
{
    try {
        QueuedChange c{};
        if (m.entityType == kParty) {
            c.party = LedgerCodec::partyFromJson(m.payload);
            c.kind = m.operation == kUpsert ? QueuedChange::Kind::Party : QueuedChange::Kind::PartyDeleted;
            c.id = c.party.id;
        } else if (m.entityType == kLedgerTx && m.operation == kUpsert) {
            c.entry = LedgerCodec::entryFromJson(m.payload);
            c.kind = QueuedChange::Kind::Entry;
            c.id = c.entry.id;
        } else if (m.entityType == kLedgerTx) {
            const json::value *id = m.payload.if_contains("id");
            if (!id || !id->is_string())
                return std::nullopt;
            c.kind = QueuedChange::Kind::EntryDeleted;
            c.id = Json::toQString(id->get_string());
        } else if (m.entityType == kCashEntry && m.operation == kUpsert) {
            c.cash = LedgerCodec::cashFromJson(m.payload);
            c.kind = QueuedChange::Kind::Cash;
            c.id = c.cash.id;
        } else {
            return std::nullopt;
        }
        for (const char *stamp : {"tenantId", "version"}) {
            if (const json::value *v = m.payload.if_contains(stamp))
                c.stamps[stamp] = *v;
        }
        return c;
    } catch (const std::exception &) {
        return std::nullopt; // a row this store cannot read is the server's business, not the books'
    }
}

} // namespace

CashEntry LedgerController::linkedCashFor(const LedgerEntry &entry, const QString &cashId)
{
    CashEntry cash;
    cash.id = cashId;
    cash.amountPaisas = entry.amountPaisas;
    cash.isIn = entry.type == TxType::paymentReceived;
    cash.category = cash.isIn ? wasooliCategory() : supplierPaidCategory();
    cash.date = entry.date;
    cash.note = entry.note;
    cash.linkedTxId = entry.id;
    return cash;
}

bool LedgerController::replayQueued(LedgerState &s, const QList<Mutation> &queued, QList<Mutation> &restored)
{
    QList<QueuedChange> changes;
    for (const Mutation &m : queued) {
        if (std::optional<QueuedChange> c = readQueued(m))
            changes.append(std::move(*c));
    }
    RecordIndex<Party> parties;
    RecordIndex<LedgerEntry> entries;
    RecordIndex<CashEntry> cash;
    const auto reflected = [&](const QueuedChange &c) {
        switch (c.kind) {
        case QueuedChange::Kind::Party: {
            const Party *p = parties.first(s.parties, c.id);
            return p && *p == c.party;
        }
        case QueuedChange::Kind::PartyDeleted:
            return !parties.first(s.parties, c.id);
        case QueuedChange::Kind::Entry: {
            const LedgerEntry *e = entries.first(s.entries, c.id);
            return e && *e == c.entry;
        }
        case QueuedChange::Kind::EntryDeleted:
            return !entries.first(s.entries, c.id);
        case QueuedChange::Kind::Cash: {
            const CashEntry *e = cash.first(s.cash, c.id);
            return e && *e == c.cash;
        }
        }
        return true;
    };
    // The books hold a prefix of the queued changes: from the first one they do not reflect, every
    // change is applied again in order, the way the local operation made it.
    const auto firstMissing = std::find_if_not(changes.cbegin(), changes.cend(), reflected);
    if (firstMissing == changes.cend())
        return false;
    // Where the last queued cash entry linked to each entry sits.
    QHash<QString, qsizetype> lastLinkedCash;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (changes[i].kind == QueuedChange::Kind::Cash && changes[i].cash.linkedTxId)
            lastLinkedCash.insert(*changes[i].cash.linkedTxId, i);
    }
    for (auto it = firstMissing; it != changes.cend(); ++it) {
        const QueuedChange &c = *it;
        switch (c.kind) {
        case QueuedChange::Kind::Party:
            if (!parties.replaceAll(s.parties, c.party))
                parties.prepend(s.parties, c.party);
            break;
        case QueuedChange::Kind::PartyDeleted:
            parties.removeIf(s.parties, [&](const Party &p) { return p.id == c.id; });
            entries.removeIf(s.entries, [&](const LedgerEntry &e) { return e.partyId == c.id; });
            break;
        case QueuedChange::Kind::Entry: {
            if (!entries.replaceAll(s.entries, c.entry))
                entries.prepend(s.entries, c.entry);
            // Its linked cash entry, if it still has one, follows as a change of its own.
            const bool cashFollows = lastLinkedCash.value(c.id, -1) > (it - changes.cbegin());
            if (cashFollows || !makesLinkedCash(c.entry.type)) {
                cash.removeIf(s.cash, [&](const CashEntry &e) { return e.linkedTxId == c.id; });
                break;
            }
            // Queued before a commit's rows went in together, a crash could keep the payment and lose
            // its cash row: the cash book would be short by it here and everywhere else. It is made
            // again (under an id the entry determines, so a second replay makes the same one) and sent.
            const CashEntry made = linkedCashFor(
                c.entry,
                QUuid::createUuidV5(QUuid(), QStringLiteral("linked-cash:") + c.id).toString(QUuid::WithoutBraces));
            cash.removeIf(s.cash, [&](const CashEntry &e) { return e.linkedTxId == c.id; });
            cash.prepend(s.cash, made);
            json::object payload = LedgerCodec::cashPayload(made);
            for (const auto &stamp : c.stamps)
                payload[stamp.key()] = stamp.value();
            restored.append(Mutation{kCashEntry, kUpsert, std::move(payload)});
            break;
        }
        case QueuedChange::Kind::EntryDeleted: {
            const LedgerEntry *e = entries.first(s.entries, c.id);
            const std::optional<QString> partyId = e ? std::optional<QString>(e->partyId) : std::nullopt;
            entries.removeIf(s.entries, [&](const LedgerEntry &x) { return x.id == c.id; });
            cash.removeIf(s.cash, [&](const CashEntry &x) { return x.linkedTxId == c.id; });
            if (partyId && std::none_of(s.entries.cbegin(), s.entries.cend(),
                                        [&](const LedgerEntry &x) { return x.partyId == *partyId; }))
                parties.removeIf(s.parties, [&](const Party &p) { return p.id == *partyId; });
            break;
        }
        case QueuedChange::Kind::Cash:
            if (!cash.replaceAll(s.cash, c.cash))
                cash.prepend(s.cash, c.cash);
            break;
        }
    }
    return true;
}

// Every change operation ends here, once: the lists change through the same function the journal is
// replayed with.
void LedgerController::commit(const LedgerChange &change, const QList<Mutation> &mutations, bool fromRemote)
{
    const bool wasCommitting = m_committing;
    m_committing = true;
    m_store.commit(
        [this, change](LedgerState s) {
            LedgerJournal::apply(s, change, LedgerJournal::Indexes{m_partyIndex, m_entryIndex, m_cashIndex});
            return s;
        },
        mutations, fromRemote, [change] { return LedgerJournal::encode(change); });
    m_committing = wasCommitting;
}

void LedgerController::onStoreChanged()
{
    // Our own changes keep the indexes in step; a load or reload replaced the lists from outside.
    if (!m_committing) {
        dropIndexes();
        // Deletes of books no longer shown cannot be undone into these.
        m_removed.clear();
    }
    m_balances.reset();
    m_cashInHand.reset();
    Q_EMIT stateChanged();
}

void LedgerController::dropIndexes()
{
    m_partyIndex.drop();
    m_entryIndex.drop();
    m_cashIndex.drop();
}

QString LedgerController::sharedPartyId(const QString &partyId)
{
    // Not a check: an entry may name a party that is not (or no longer) listed.
    const Party *party = m_partyIndex.first(state().parties, partyId);
    return party ? party->id : partyId;
}

CashEntry LedgerController::linkedCash(const LedgerEntry &entry)
{
    return linkedCashFor(entry, m_uuids.newId());
}

Party LedgerController::addParty(const QString &name, PartyType type, const std::optional<QString> &phone,
                                 const std::optional<QString> &city, const std::optional<QString> &imagePath)
{
    Party party;
    party.id = m_uuids.newId();
    party.type = type;
    party.name = name.trimmed();
    party.phone = trimmedOrNone(phone);
    party.city = trimmedOrNone(city);
    party.imagePath = trimmedOrNone(imagePath);
    party.createdAt = m_clock.now();

    const QList<Mutation> mutations{m_stamper.make(kParty, kUpsert, LedgerCodec::partyPayload(party))};
    // Every add puts its record by id: a change made while the books load may also come back from the
    // outbox at the end of that load, and must not make a second record.
    LedgerChange change;
    change.party = party;
    commit(change, mutations);
    return party;
}

void LedgerController::addEntry(const QString &partyId, TxType type, qint64 amountPaisas, const DateTime &date,
                                const std::optional<DateTime> &recoveryAt, const QString &note)
{
    LedgerEntry entry;
    entry.id = m_uuids.newId();
    entry.partyId = sharedPartyId(partyId);
    entry.amountPaisas = amountPaisas;
    entry.type = type;
    entry.date = date;
    entry.recoveryAt = recoveryAt;
    entry.note = trimmedOrNone(note);
    std::optional<CashEntry> cash;
    if (makesLinkedCash(type))
        cash = linkedCash(entry);

    QList<Mutation> mutations{m_stamper.make(kLedgerTx, kUpsert, LedgerCodec::entryPayload(entry))};
    if (cash)
        mutations.append(m_stamper.make(kCashEntry, kUpsert, LedgerCodec::cashPayload(*cash)));
    LedgerChange change;
    change.kind = LedgerChange::Kind::PutEntry;
    change.entry = entry;
    change.cash = cash;
    commit(change, mutations);
}

void LedgerController::updateEntry(const QString &id, TxType type, qint64 amountPaisas, const DateTime &date,
                                   const std::optional<DateTime> &recoveryAt, const QString &note)
{
    const LedgerEntry *found = m_entryIndex.first(state().entries, id);
    if (!found)
        return;
    const std::optional<QString> trimmedNote = trimmedOrNone(note);
    LedgerEntry::Changes changes;
    changes.type = type;
    changes.amountPaisas = amountPaisas;
    changes.date = date;
    changes.recoveryAt = recoveryAt;
    changes.clearRecoveryAt = !recoveryAt;
    changes.note = trimmedNote;
    changes.clearNote = !trimmedNote;
    const LedgerEntry updated = found->copyWith(changes);
    std::optional<CashEntry> cash;
    if (makesLinkedCash(type))
        cash = linkedCash(updated);

    // The cash entries this replaces are not queued: the server replaces them by the new one.
    QList<Mutation> mutations{m_stamper.make(kLedgerTx, kUpsert, LedgerCodec::entryPayload(updated))};
    if (cash)
        mutations.append(m_stamper.make(kCashEntry, kUpsert, LedgerCodec::cashPayload(*cash)));
    LedgerChange change;
    change.kind = LedgerChange::Kind::UpdateEntry;
    change.entry = updated;
    change.cash = cash;
    commit(change, mutations);
}

void LedgerController::deleteEntry(const QString &id)
{
    const LedgerState &current = state();
    const LedgerEntry *found = m_entryIndex.first(current.entries, id);

    QList<Mutation> mutations{m_stamper.make(kLedgerTx, kDelete, LedgerCodec::entryDeletePayload(id))};
    if (found) {
        Removed removed;
        removed.entry = *found;
        removed.entryAt = indexOf(current.entries, id);
        qsizetype at = 0;
        for (const CashEntry &c : current.cash) {
            if (c.linkedTxId == id) {
                removed.cash.append(c);
                removed.cashAt.append(at);
            }
            ++at;
        }
        const QString partyId = found->partyId;
        const bool partyKeepsEntries =
            std::any_of(current.entries.cbegin(), current.entries.cend(),
                        [&](const LedgerEntry &e) { return e.partyId == partyId && e.id != id; });
        if (!partyKeepsEntries) {
            if (const Party *party = m_partyIndex.first(current.parties, partyId)) {
                mutations.append(m_stamper.make(kParty, kSoftDelete, LedgerCodec::partyDeletedPayload(*party)));
                removed.party = *party;
                removed.partyAt = indexOf(current.parties, partyId);
            }
        }
        m_removed.removeIf([&](const Removed &r) { return r.entry.id == id; });
        m_removed.append(removed);
        constexpr qsizetype kKept = 16;
        if (m_removed.size() > kKept)
            m_removed.remove(0, m_removed.size() - kKept);
    }
    LedgerChange change;
    change.kind = LedgerChange::Kind::DeleteEntry;
    change.id = id;
    commit(change, mutations);
}

bool LedgerController::deleteTookParty(const QString &entryId) const
{
    for (const Removed &r : m_removed) {
        if (r.entry.id == entryId)
            return r.party.has_value();
    }
    return false;
}

bool LedgerController::restoreDeleted(const QString &entryId)
{
    const auto at =
        std::find_if(m_removed.cbegin(), m_removed.cend(), [&](const Removed &r) { return r.entry.id == entryId; });
    if (at == m_removed.cend())
        return false;
    const Removed removed = *at;
    m_removed.erase(at);

    // The party first, so that the server has it before its entry.
    QList<Mutation> mutations;
    if (removed.party)
        mutations.append(m_stamper.make(kParty, kUpsert, LedgerCodec::partyPayload(*removed.party)));
    mutations.append(m_stamper.make(kLedgerTx, kUpsert, LedgerCodec::entryPayload(removed.entry)));
    for (const CashEntry &c : removed.cash)
        mutations.append(m_stamper.make(kCashEntry, kUpsert, LedgerCodec::cashPayload(c)));
    // Back in their places; put by id, so that a second run of this change changes nothing.
    LedgerChange change;
    change.kind = LedgerChange::Kind::Restore;
    change.party = removed.party;
    change.partyAt = removed.partyAt;
    change.entry = removed.entry;
    change.entryAt = removed.entryAt;
    change.restoredCash = removed.cash;
    change.restoredCashAt = removed.cashAt;
    commit(change, mutations);
    return true;
}

CashEntry LedgerController::addCash(qint64 amountPaisas, const QString &category, bool isIn,
                                    const std::optional<QString> &note)
{
    CashEntry cash;
    cash.id = m_uuids.newId();
    cash.amountPaisas = amountPaisas;
    cash.isIn = isIn;
    cash.category = category;
    cash.date = m_clock.now();
    cash.note = note;

    const QList<Mutation> mutations{m_stamper.make(kCashEntry, kUpsert, LedgerCodec::cashPayload(cash))};
    LedgerChange change;
    change.kind = LedgerChange::Kind::PutCash;
    change.cash = cash;
    commit(change, mutations);
    return cash;
}

void LedgerController::applyRemoteParty(const json::object &payload)
{
    Party party;
    try {
        party = LedgerCodec::partyFromJson(payload);
    } catch (const std::exception &) {
        return;
    }
    const json::value *deleted = payload.if_contains("isDeleted");
    if (deleted && deleted->is_bool() && deleted->get_bool()) {
        // Its entries go with it; cash entries stay, linked ones included.
        LedgerChange change;
        change.kind = LedgerChange::Kind::DeleteParty;
        change.id = party.id;
        commit(change, {}, true);
        return;
    }
    LedgerChange change;
    change.party = party;
    commit(change, {}, true);
}

void LedgerController::applyRemoteEntry(const json::object &payload)
{
    LedgerEntry entry;
    try {
        entry = LedgerCodec::entryFromJson(payload);
    } catch (const std::exception &) {
        return;
    }
    entry.partyId = sharedPartyId(entry.partyId);
    // Linked cash entries arrive as cash entries of their own.
    LedgerChange change;
    change.kind = LedgerChange::Kind::PutEntry;
    change.entry = entry;
    commit(change, {}, true);
}

void LedgerController::applyRemoteCash(const json::object &payload)
{
    CashEntry cash;
    try {
        cash = LedgerCodec::cashFromJson(payload);
    } catch (const std::exception &) {
        return;
    }
    LedgerChange change;
    change.kind = LedgerChange::Kind::PutCash;
    change.cash = cash;
    commit(change, {}, true);
}

QCoro::Task<void> LedgerController::hydrate()
{
    // Changes made before this load finishes are replayed on the loaded lists, which the indexes have
    // not seen.
    dropIndexes();
    co_await m_store.hydrate();
}

QCoro::Task<void> LedgerController::reloadForCurrentTenant()
{
    co_await m_store.reloadForCurrentTenant();
}

const LedgerFigures::Balances &LedgerController::balances() const
{
    if (!m_balances)
        m_balances = LedgerFigures::balances(state());
    return *m_balances;
}

qint64 LedgerController::partyBalancePaisas(const QString &partyId) const
{
    return balances().byParty.value(partyId, 0);
}

qint64 LedgerController::totalReceivablePaisas() const
{
    return balances().totalReceivablePaisas;
}

qint64 LedgerController::totalPayablePaisas() const
{
    return balances().totalPayablePaisas;
}

qint64 LedgerController::cashInHandPaisas() const
{
    if (!m_cashInHand)
        m_cashInHand = LedgerFigures::cashInHandPaisas(state());
    return *m_cashInHand;
}

qint64 LedgerController::todayCashNetPaisas() const
{
    return LedgerFigures::todayCashNetPaisas(state(), m_clock.now());
}
