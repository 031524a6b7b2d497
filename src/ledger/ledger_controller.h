#pragma once

#include "document_store.h"
#include "ledger_figures.h"
#include "ledger_journal.h"
#include "ledger_records.h"
#include "mutation.h"
#include "record_index.h"
#include "uuid_source.h"

#include <QObject>
#include <optional>

// The one owner of the current business's ledger: parties, ledger entries and cash entries. Every change
// replaces the state whole, is written as the business's ledger document and, unless it came from the
// server, is queued record by record as mutations for the outbox.
//
// Operations build their records and mutations at call time (ids, dates, version stamps); the change
// handed to the document store is a function of the state, because a change made before the first load
// has finished is applied again on top of the loaded document.
class LedgerController : public QObject {
    Q_OBJECT
public:
    static QString storageBaseKey() { return QStringLiteral("rukkabooks_ledger_v1"); }
    static QString backupBaseKey() { return QStringLiteral("rukkabooks_ledger_v1_backup"); }
    static QString wasooliCategory() { return QStringLiteral("Wasooli"); }
    static QString supplierPaidCategory() { return QStringLiteral("Supplier Paid"); }

    // Nothing is loaded until hydrate() runs. Without an outbox, mutations are dropped.
    LedgerController(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock, UuidSource &uuids,
                     OutboxWriter *outbox, QObject *parent = nullptr);

    const LedgerState &state() const { return m_store.state(); }
    bool hydrated() const { return m_store.hydrated(); }
    // Failed: the stored ledger could not be read (not "no books yet"); the store keeps trying.
    DocumentLoadStatus loadStatus() const { return m_store.loadStatus(); }
    QString loadError() const { return m_store.loadError(); }
    // Why the ledger could not be saved, empty once a write has landed.
    QString saveProblem() const { return m_store.writer().problem(); }
    QString storageKey() const { return m_store.storageKey(); }
    QString backupStorageKey() const { return m_store.backupStorageKey(); }
    // The version stamp the next mutation gets.
    qint64 nextVersion() const { return m_stamper.nextVersion(); }
    // The clock the ledger dates its records by; screens use it for "now" and "today" as well.
    const Clock &clock() const { return m_clock; }

    Party addParty(const QString &name, PartyType type, const std::optional<QString> &phone = std::nullopt,
                   const std::optional<QString> &city = std::nullopt,
                   const std::optional<QString> &imagePath = std::nullopt);
    void addEntry(const QString &partyId, TxType type, qint64 amountPaisas, const DateTime &date,
                  const std::optional<DateTime> &recoveryAt, const QString &note);
    // Does nothing when no entry has the id.
    void updateEntry(const QString &id, TxType type, qint64 amountPaisas, const DateTime &date,
                     const std::optional<DateTime> &recoveryAt, const QString &note);
    // What one delete took away: the entry, its linked cash entries and, with its last entry, the party
    // (each with the place it had in its list).
    struct Removed {
        LedgerEntry entry;
        qsizetype entryAt = 0;
        QList<CashEntry> cash;
        QList<qsizetype> cashAt;
        std::optional<Party> party;
        qsizetype partyAt = 0;
    };

    // Queues the delete even when no entry has the id; removes the party with its last entry. What went
    // is kept until the books are reloaded, so that restoreDeleted() can put it back.
    void deleteEntry(const QString &id);
    // Puts back what deleting the entry took away, with the same ids and content, and queues it again so
    // that other devices get it back too. False when there is nothing to put back (not deleted here,
    // restored already, or the books were reloaded since).
    Q_INVOKABLE bool restoreDeleted(const QString &entryId);
    // Whether deleting the entry took its party along, so the notice can say so.
    Q_INVOKABLE bool deleteTookParty(const QString &entryId) const;
    CashEntry addCash(qint64 amountPaisas, const QString &category, bool isIn,
                      const std::optional<QString> &note = std::nullopt);

    // Changes pulled from the server: stored, never queued again. A payload that does not read as the
    // record is ignored.
    void applyRemoteParty(const json::object &payload);
    void applyRemoteEntry(const json::object &payload);
    void applyRemoteCash(const json::object &payload);

    QCoro::Task<void> hydrate();
    QCoro::Task<void> reloadForCurrentTenant();
    // The books leave memory until the next load (the session ended).
    void unload() { m_store.unload(); }
    // Before a business's documents are removed: its waiting writes are dropped.
    QCoro::Task<void> forgetTenant(QString tenantId) { return m_store.forgetTenant(std::move(tenantId)); }
    // Completes when a running load and every queued document write have landed; throws
    // DocumentStorageError when they cannot.
    QCoro::Task<void> flush() { return m_store.flush(); }
    // Writes the whole ledger now if its journal holds changes (at exit, before a backup), then flushes.
    QCoro::Task<void> checkpoint() { return m_store.checkpoint(); }
    // Changes appended to the journal since the ledger was last written whole.
    qsizetype journalRecords() const { return m_store.journalRecords(); }
    void setJournalRecordLimit(qsizetype records) { m_store.setJournalRecordLimit(records); }
    // Businesses whose changes wait for their books to be read; their queued rows are not sent yet.
    QStringList unsettledTenants() const { return m_store.unsettledTenants(); }
    DocumentWriter &writer() { return m_store.writer(); }

    // Derived figures of the current state, computed once per state.
    qint64 partyBalancePaisas(const QString &partyId) const;
    qint64 totalReceivablePaisas() const;
    qint64 totalPayablePaisas() const;
    qint64 cashInHandPaisas() const;
    // Over the cash entries dated today by the clock's local date.
    qint64 todayCashNetPaisas() const;

Q_SIGNALS:
    void stateChanged();
    void loadStatusChanged();
    void saveProblemChanged();

private:
    using Change = DocumentStore<LedgerState>::Change;

    // At load: applies the queued ledger mutations that the loaded books lack (a crash came between
    // the outbox and the document write), from the first one the books do not reflect on.
    static bool replayQueued(LedgerState &s, const QList<Mutation> &queued, QList<Mutation> &restored);
    // The cash entry a payment received or a supplier paid brings with it, under the given id.
    static CashEntry linkedCashFor(const LedgerEntry &entry, const QString &cashId);
    void commit(const LedgerChange &change, const QList<Mutation> &mutations = {}, bool fromRemote = false);
    void onStoreChanged();
    void dropIndexes();
    const LedgerFigures::Balances &balances() const;
    CashEntry linkedCash(const LedgerEntry &entry);
    // The same id, sharing the listed party's text when there is one (see LedgerFigures::sharePartyIds).
    QString sharedPartyId(const QString &partyId);

    const Clock &m_clock;
    UuidSource &m_uuids;
    MutationStamper m_stamper;
    RecordIndex<Party> m_partyIndex;
    RecordIndex<LedgerEntry> m_entryIndex;
    RecordIndex<CashEntry> m_cashIndex;
    bool m_committing = false;
    mutable std::optional<LedgerFigures::Balances> m_balances;
    mutable std::optional<qint64> m_cashInHand;
    // Recent deletes by entry id, oldest first; only a few are kept.
    QList<Removed> m_removed;
    DocumentStore<LedgerState> m_store;
};
