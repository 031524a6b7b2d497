#pragma once

// What a killed process that made the numbered edit stream (crash_stream.h) must leave in its data
// folder: documents that read, no quarantined copies, books holding a prefix of the edits at least as
// long as the process had reported written, and books and outbox in step once the outbox is replayed.
// Failures are reported through QTest; the caller checks QTest::currentTestFailed().
#include "app_database.h"
#include "crash_stream.h"
#include "database_outbox_writer.h"
#include "fake_clock.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "ledger_journal.h"
#include "pos_codec.h"
#include "pos_controller.h"
#include "sqlite_preference_store.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "test_support.h"

namespace CrashCheck {

// Every key of the preference file, read directly.
inline QStringList storedKeys(const QString &dir)
{
    QStringList keys;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
        db.setDatabaseName(QDir(dir).filePath(SqlitePreferenceStore::defaultFileName()));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT key FROM preferences"), db);
            while (query.next())
                keys << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
    return keys;
}

template <class State>
std::optional<State> decodeText(const std::optional<QByteArray> &text, State (*decode)(const json::object &))
{
    if (!text || text->isEmpty())
        return State{};
    const std::optional<json::value> value = Json::parse(Json::view(*text));
    if (!value || !value->is_object())
        return std::nullopt;
    try {
        return decode(value->get_object());
    } catch (...) {
        return std::nullopt;
    }
}

// Whether `numbers` holds exactly the edits 1..max of the kinds `wanted` picks.
template <class Pred>
bool isPrefix(const QSet<qint64> &numbers, Pred wanted, qint64 *top)
{
    qint64 max = 0;
    for (const qint64 n : numbers)
        max = std::max(max, n);
    *top = max;
    for (qint64 n = 1; n <= max; ++n) {
        if (wanted(n) && !numbers.contains(n))
            return false;
    }
    return true;
}

struct Figures {
    int runs = 0;
    int runsReplayed = 0;
    qint64 editsReplayed = 0;
    qint64 lastWritten = 0;
    qint64 outboxRows = 0;
    // The last edit the books hold once the outbox is replayed (where the next run goes on from).
    qint64 recoveredTop = 0;
};

// Checks the folder as the killed process left it (the loading at the end writes the replayed books
// back, as the application's own next start would).
inline void books(const QString &dir, const QString &tenantId, qint64 lastWritten, Figures &figures)
{
    const QStringList keys = storedKeys(dir);
    for (const QString &key : keys)
        QVERIFY2(!key.contains(QStringLiteral("_unreadable_")), qPrintable(key));

    CrashStream::Tenant tenant(tenantId);
    FakeClock clock;
    SystemUuidSource uuids;
    SqlitePreferenceStore prefs(QDir(dir).filePath(SqlitePreferenceStore::defaultFileName()));

    // As stored: every document reads, and the books are a prefix of each store's edits.
    QSet<qint64> stored;
    QStringList storedIds;
    {
        // The ledger's books are its document with the journal replayed on it, record by record.
        const PreferenceStore::StoredDocument ledgerStored =
            await(prefs.readDocument(tenantScopedKey(LedgerController::storageBaseKey(), tenantId),
                                     tenantScopedKey(LedgerController::backupBaseKey(), tenantId)));
        std::optional<LedgerState> state = decodeText(ledgerStored.primary, &LedgerCodec::stateFromJson);
        QVERIFY2(state, "ledger");
        QVERIFY2(decodeText(ledgerStored.backup, &LedgerCodec::stateFromJson), "ledger backup");
        LedgerJournal::Replayer replay;
        for (const QByteArray &record : ledgerStored.journal) {
            const std::optional<json::value> value = Json::parse(Json::view(record));
            QVERIFY2(value, record.constData());
            try {
                replay(*state, *value);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("journal record %1: %2")
                                     .arg(QString::fromUtf8(record), QString::fromUtf8(e.what()))));
            }
        }
        stored += CrashStream::numbers(*state, PosState{});
        storedIds += CrashStream::recordIds(*state, PosState{});
    }
    for (const QString &base : {PosController::kStorageKey, PosController::kBackupStorageKey}) {
        const auto text = await(prefs.getUtf8(tenantScopedKey(base, tenantId)));
        const std::optional<PosState> state = decodeText(text, &PosCodec::stateFromJson);
        QVERIFY2(state, qPrintable(base));
        if (base == PosController::kStorageKey) {
            stored += CrashStream::numbers(LedgerState{}, *state);
            storedIds += CrashStream::recordIds(LedgerState{}, *state);
        }
    }
    qint64 ledgerTop = 0, posTop = 0;
    QSet<qint64> ledgerNumbers, posNumbers;
    for (const qint64 n : stored)
        (CrashStream::isPosEdit(n) ? posNumbers : ledgerNumbers).insert(n);
    QVERIFY(isPrefix(
        ledgerNumbers, [](qint64 n) { return !CrashStream::isPosEdit(n); }, &ledgerTop));
    QVERIFY(isPrefix(posNumbers, CrashStream::isPosEdit, &posTop));
    for (qint64 n = 1; n <= lastWritten; ++n)
        QVERIFY2(stored.contains(n), qPrintable(QStringLiteral("edit %1 was reported written").arg(n)));

    // The outbox holds every change of the stored books: the books are never ahead of it.
    AppDatabase database(dir, clock);
    QStringList queuedIds;
    for (const Mutation &m : await(database.queuedFor(tenantId)))
        queuedIds << PosCodec::lenientText(m.payload, "id");
    const QSet<QString> queuedSet(queuedIds.cbegin(), queuedIds.cend());
    QCOMPARE(queuedSet.size(), queuedIds.size()); // each change once
    for (const QString &id : storedIds)
        QVERIFY2(queuedSet.contains(id), qPrintable(id));

    // Loading replays what the outbox holds beyond the books: then both hold the same records, and the
    // edits form one prefix of the stream.
    {
        DatabaseOutboxWriter outbox(database, uuids, clock);
        LedgerController ledger(prefs, tenant, clock, uuids, &outbox);
        PosController pos(PosController::Services{prefs, tenant, clock, uuids, &outbox});
        await(ledger.hydrate());
        await(pos.hydrate());
        QCOMPARE(ledger.loadStatus(), DocumentLoadStatus::Loaded);
        QCOMPARE(pos.loadStatus(), DocumentLoadStatus::Loaded);
        // A payment never stands without its cash entry (both rows of its commit land together).
        QSet<QString> linked;
        for (const CashEntry &c : ledger.state().cash) {
            if (c.linkedTxId)
                linked.insert(*c.linkedTxId);
        }
        for (const LedgerEntry &e : ledger.state().entries) {
            if (e.type == TxType::paymentReceived || e.type == TxType::supplierPaid)
                QVERIFY2(linked.contains(e.id), qPrintable(QStringLiteral("payment %1 lost its cash entry").arg(e.id)));
        }
        const QStringList ids = CrashStream::recordIds(ledger.state(), pos.state());
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()), queuedSet);
        QCOMPARE(ids.size(), queuedIds.size());
        const QSet<qint64> recovered = CrashStream::numbers(ledger.state(), pos.state());
        qint64 top = 0;
        QVERIFY(isPrefix(
            recovered, [](qint64) { return true; }, &top));
        QVERIFY(top >= lastWritten);
        if (top > std::max(ledgerTop, posTop) || recovered.size() > stored.size()) {
            ++figures.runsReplayed;
            figures.editsReplayed += recovered.size() - stored.size();
        }
        await(ledger.flush());
        await(pos.flush());
        QCOMPARE(outbox.inFlight(), 0); // the replay queued nothing
        figures.outboxRows = queuedIds.size();
        figures.recoveredTop = top;
    }
    database.close();
    prefs.close();
}

} // namespace CrashCheck
