/*
 * Runs a LedgerController through Qt Test with a fixed clock, a counting id source and a settable
 * tenant, so that ids, dates and versions can be written out in the expectations. A test makes
 * local changes or applies remote payloads, then compares what comes out: the record lists in the
 * state, the mutations handed to the outbox, the stored document and the computed balances. Small
 * tests record the outbox in memory, while others run over a real sync database or a SQLite
 * preference file. Two tests run long random sequences, one against a plain model and one against
 * a reload from disk. Stores, clock and id sources must outlive the ledger that refers to them,
 * and pending writes are flushed before it goes.
 */
#include "app_database.h"
#include "database_outbox_writer.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"
#include "sqlite_preference_store.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <random>

#include "fake_tenant.h"
#include "test_support.h"

namespace {

// Keeps queued mutations in memory in the order they were queued. Tests clear rows after their
// setup, so that what remains belongs to the change under test.
class RecordingOutbox final : public OutboxWriter {
public:
    QList<Mutation> rows;
    void enqueue(const Mutation &m) override { rows.append(m); }
};

// Pads n with zeros to twelve decimal digits, so uuid(3) ends in 000000000003. The expectations
// rely on the fake id source handing out uuid(1), uuid(2) and so on, one for each new record.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// "ledger_tx UPSERT {...payload...}"
QString describe(const Mutation &m)
{
    // The payload is compared as text, so a missing key, an extra key or another key order fails a
    // test just as a wrong value does.
    return m.entityType + ' ' + m.operation + ' ' + QString::fromStdString(Json::write(m.payload));
}

QStringList describe(const QList<Mutation> &mutations)
{
    QStringList out;
    for (const Mutation &m : mutations)
        out << describe(m);
    return out;
}

// Gives payloads the same text form as describe, so that the two sides of a comparison differ only
// where the content does.
QString text(const json::object &o)
{
    return QString::fromStdString(Json::write(o));
}

// The payload as the server gets it: the record's keys, then the stamps.
QString stamped(json::object payload, qint64 version, const QString &tenant = {})
{
    // An empty tenant, the default, adds no tenantId key at all rather than an empty one. That
    // matches the rows queued while no tenant is set.
    if (!tenant.isEmpty())
        payload["tenantId"] = Json::fromQString(tenant);
    // The version goes in last because the text comparison depends on key order. The payload was
    // taken by value, so the caller's object stays unstamped.
    payload["version"] = version;
    return text(payload);
}

// Works on parties, entries and cash alike, since each has an id. The list order is kept, so
// comparing ids also checks where a record was inserted or replaced.
QStringList ids(const auto &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.id;
    return out;
}

// With the offset of 300 minutes that the fixtures give the clock, 14:07:09 local is 09:07:09 UTC
// on the same day. Tests that expect UTC times depend on that pair.
const DateTime kNow = DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000); // local, UTC+5
// Differs from kNow, so a test can tell a date passed in by the caller from one taken off the
// clock.
const DateTime kEntryDate = DateTime::fromParts(2024, 3, 5, 10, 0);

// A ledger over in-memory parts, for tests that need neither database nor files. The ledger is
// declared last because it is built from the members above it and must be destroyed before them.
struct Fixture {
    MemoryPreferenceStore prefs;
    FakeTenant tenant;
    FakeClock clock{kNow, 300};
    // Hands out ids for parties, entries and cash from one sequence. A party, then a payment, then
    // its linked cash therefore get uuid(1), uuid(2) and uuid(3).
    FakeUuidSource uuids;
    RecordingOutbox outbox;
    LedgerController ledger{prefs, tenant, clock, uuids, &outbox};

    // Pass false to put a document in the preference store, or to hold its reads, before the
    // ledger hydrates. The test then has to call hydrate itself.
    explicit Fixture(bool load = true)
    {
        if (load)
            await(ledger.hydrate());
    }
    // The store's writes refer to the preference store: let them land first.
    ~Fixture() { await(ledger.flush()); }
    // Describes the whole outbox since it was last cleared, oldest row first.
    QStringList queued() const { return describe(outbox.rows); }
};

// Books of business "T1" over a real sync database, for the tests of what lands in the outbox file.
struct DatabaseShop {
    // The directory comes first because the database file lives in it: members are destroyed in
    // reverse order, so the database goes before its directory is removed.
    QTemporaryDir dir;
    MemoryPreferenceStore prefs;
    FakeTenant tenant = [] {
        FakeTenant t;
        t.tenantId = QStringLiteral("T1");
        return t;
    }();
    FakeClock clock{kNow, 300};
    // Record ids and idempotency keys come from separate sources, so each counts from 1 on its
    // own. With one shared source, the expected ids would depend on how many rows had been queued.
    FakeUuidSource recordIds;
    FakeUuidSource keys;
    AppDatabase db{dir.path(), clock};

    // std::tie yields references, so a structured binding of the result names the shop's own
    // objects. Resetting the tenant through such a binding is therefore seen by the ledger built
    // on it.
    auto parts() { return std::tie(prefs, tenant, clock, recordIds, keys, db); }
};

// Sets only id, type and name. The other fields keep their defaults, so a test that expects a
// phone or a creation time has to fill it in.
Party party(const QString &id, PartyType type, const QString &name = QStringLiteral("P"))
{
    Party p;
    p.id = id;
    p.type = type;
    p.name = name;
    return p;
}

// Builds an entry with no recovery date and no note, dated kEntryDate. Tests that pass other
// values to the ledger change the copy before comparing.
LedgerEntry entry(const QString &id, const QString &partyId, TxType type, qint64 amount)
{
    LedgerEntry e;
    e.id = id;
    e.partyId = partyId;
    e.type = type;
    e.amountPaisas = amount;
    e.date = kEntryDate;
    return e;
}

// Without a linkedTxId this is a standalone cash entry. With one, it is the cash side of a ledger
// entry, and the ledger removes it when that entry is deleted or updated.
CashEntry cash(const QString &id, qint64 amount, bool isIn, const DateTime &date = kEntryDate,
               std::optional<QString> linkedTxId = std::nullopt)
{
    CashEntry c;
    c.id = id;
    c.amountPaisas = amount;
    c.isIn = isIn;
    c.category = QStringLiteral("Sale");
    c.date = date;
    c.linkedTxId = linkedTxId;
    return c;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row and reads it with QFETCH.
class LedgerControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsPartiesTrimmed();
    void addEntryLinksCash_data();
    void addEntryLinksCash();
    void outboxRowsLandInTheDatabaseFile();
    void updateEntry_data();
    void updateEntry();
    void deleteEntry_data();
    void deleteEntry();
    void undoPutsBackWhatTheDeleteTook_data();
    void undoPutsBackWhatTheDeleteTook();
    void undoIsForgottenWithTheBooks();
    void appliesRemoteChanges_data();
    void appliesRemoteChanges();
    void balancesAndTotals_data();
    void balancesAndTotals();
    void onePassBalancesMatchThePerPartyRule();
    void todayCashNetCountsEachDateInItsOwnZone();
    void earlyChangesLandOnTopOfTheLoadedLedger();
    void remoteAppliesAfterASwitchUseTheNewLedger();
    void aChangeMadeDuringTheLoadIsAppliedOnce();
    void replayMakesUpALostLinkedCashEntry();
    void indexesStayInStepWithTheLists();
    void theJournalReplaysToTheBooksInMemory();
};

void LedgerControllerTest::addsPartiesTrimmed()
{
    Fixture f;
    // The spy is attached after hydration, so it counts only signals caused by the calls below.
    QSignalSpy changed(&f.ledger, &LedgerController::stateChanged);
    const Party p = f.ledger.addParty(QStringLiteral("  Ali Traders "), PartyType::supplier, QStringLiteral(" 0300 1 "),
                                      QStringLiteral("   "), std::nullopt);
    // The city was passed as three spaces, so the expected party has none: text that is blank
    // after trimming becomes no value, not an empty string.
    Party expected = party(uuid(1), PartyType::supplier, QStringLiteral("Ali Traders"));
    expected.phone = QStringLiteral("0300 1");
    expected.createdAt = kNow;
    QCOMPARE(p, expected);
    QCOMPARE(f.ledger.state().parties.toList(), QList<Party>{expected});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(f.queued(), QStringList{"party UPSERT " + stamped(LedgerCodec::partyPayload(expected), 1)});

    // The second change of the session takes version 2, so parties and cash share one version
    // counter. Its date comes from the clock, as none is passed in.
    const CashEntry c = f.ledger.addCash(500, QStringLiteral("POS Sale"), true, QStringLiteral("POS checkout"));
    QCOMPARE(f.ledger.state().cash.first(), c);
    QCOMPARE(c.date, kNow);
    QCOMPARE(c.linkedTxId, std::nullopt);
    QCOMPARE(f.queued().last(), "cash_entry UPSERT " + stamped(LedgerCodec::cashPayload(c), 2));

    await(f.ledger.flush());
    // The key ends in "default" because no tenant is set; with a tenant it ends in the tenant's
    // id. After a flush, the main and the backup key hold the same document.
    QCOMPARE(f.prefs.peek(QStringLiteral("rukkabooks_ledger_v1_default")),
             LedgerCodec::encodeDocument(f.ledger.state()));
    QCOMPARE(f.prefs.peek(QStringLiteral("rukkabooks_ledger_v1_backup_default")),
             LedgerCodec::encodeDocument(f.ledger.state()));
}

void LedgerControllerTest::addEntryLinksCash_data()
{
    // Only the two types that move money, paymentReceived and supplierPaid, make a linked cash
    // entry. Received money counts as cash in and paid money as cash out. For the other types isIn
    // and category are placeholders that the test does not read.
    QTest::addColumn<TxType>("type");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("isIn");
    QTest::addColumn<QString>("category");
    QTest::newRow("payment received") << TxType::paymentReceived << true << true << "Wasooli";
    QTest::newRow("supplier paid") << TxType::supplierPaid << true << false << "Supplier Paid";
    QTest::newRow("credit given") << TxType::creditGiven << false << false << "";
    QTest::newRow("supplier bill") << TxType::supplierBill << false << false << "";
    QTest::newRow("opening balance") << TxType::openingBalance << false << false << "";
}

void LedgerControllerTest::addEntryLinksCash()
{
    QFETCH(TxType, type);
    QFETCH(bool, linked);
    QFETCH(bool, isIn);
    QFETCH(QString, category);
    Fixture f;
    const Party p = f.ledger.addParty(QStringLiteral("Ali"), PartyType::customer);
    const DateTime recovery = DateTime::fromParts(2024, 4, 1);
    f.ledger.addEntry(p.id, type, 50000, kEntryDate, recovery, QStringLiteral("  chai  "));

    // The party took uuid(1), so the entry is uuid(2) and its cash, if there is one, uuid(3). The
    // entry's id is drawn before the cash id.
    LedgerEntry expected = entry(uuid(2), p.id, type, 50000);
    expected.recoveryAt = recovery;
    expected.note = QStringLiteral("chai");
    QCOMPARE(f.ledger.state().entries.toList(), QList<LedgerEntry>{expected});
    QStringList queued{f.queued().first(), "ledger_tx UPSERT " + stamped(LedgerCodec::entryPayload(expected), 2)};
    if (linked) {
        // The cash entry copies the amount, the date and the trimmed note of its ledger entry and
        // points back to it by id. The recovery date stays with the ledger entry.
        CashEntry c = cash(uuid(3), 50000, isIn, kEntryDate, expected.id);
        c.category = category;
        c.note = QStringLiteral("chai");
        QCOMPARE(f.ledger.state().cash.toList(), QList<CashEntry>{c});
        queued << "cash_entry UPSERT " + stamped(LedgerCodec::cashPayload(c), 3);
    } else {
        QVERIFY(f.ledger.state().cash.isEmpty());
    }
    QCOMPARE(f.queued(), queued);
    // Each queued row uses up one version: party 1, entry 2, cash 3. The next is therefore 4 with
    // linked cash and 3 without.
    QCOMPARE(f.ledger.nextVersion(), linked ? 4 : 3);
}

void LedgerControllerTest::outboxRowsLandInTheDatabaseFile()
{
    DatabaseShop shop;
    auto [prefs, tenant, clock, recordIds, keys, db] = shop.parts();
    DatabaseOutboxWriter writer(db, keys, clock);
    LedgerController ledger(prefs, tenant, clock, recordIds, &writer);
    await(ledger.hydrate());
    // Declared after the ledger so that it runs before the ledger is destroyed, also when a
    // failing QCOMPARE returns from the test early.
    const auto flushAtEnd = qScopeGuard([&] { await(ledger.flush()); });

    const Party p = ledger.addParty(QStringLiteral("Ali"), PartyType::customer, QStringLiteral("0300"));
    ledger.addEntry(p.id, TxType::paymentReceived, 50000, kEntryDate, std::nullopt, QStringLiteral("cash"));
    tenant.tenantId.reset(); // signed out: no tenant stamp
    // Ali's only entry goes, and the party goes with it, so one call queues two rows, versions 4
    // and 5. The linked cash entry also goes, but no row is queued for it.
    ledger.deleteEntry(uuid(2));

    // Wait for the queued rows to reach the database before reading it back, because enqueueing
    // does not wait for the insert.
    await(writer.landed());
    const QList<SyncOutboxData> rows = await(db.pendingOutbox());
    QStringList got;
    // The three texts go into a single arg call, which fills its markers in one pass. Chained
    // calls would take a percent marker inside a payload for a placeholder.
    for (const SyncOutboxData &row : rows)
        got << QStringLiteral("%1 %2 %3 %4").arg(row.id).arg(row.entityType, row.operation, row.payloadJson);
    const QString id1 = uuid(1), id2 = uuid(2), id3 = uuid(3);
    // The inner parentheses keep the commas of the braced list from splitting the macro's
    // arguments. Rows 1 to 3 carry tenantId T1. Rows 4 and 5 have none, since the tenant is read
    // when the change is made and not when the row is written.
    QCOMPARE(got,
             (QStringList{
                 QStringLiteral(R"(1 party UPSERT {"id":"%1","type":"customer","name":"Ali","phone":"0300",)"
                                R"("city":null,"createdAt":"2024-03-05T14:07:09.123","tenantId":"T1","version":1})")
                     .arg(id1),
                 QStringLiteral(R"(2 ledger_tx UPSERT {"id":"%1","partyId":"%2","amountPaisas":50000,)"
                                R"("type":"paymentReceived","date":"2024-03-05T10:00:00.000","recoveryAt":null,)"
                                R"("note":"cash","tenantId":"T1","version":2})")
                     .arg(id2, id1),
                 QStringLiteral(R"(3 cash_entry UPSERT {"id":"%1","amountPaisas":50000,"isIn":true,)"
                                R"("category":"Wasooli","date":"2024-03-05T10:00:00.000","note":"cash",)"
                                R"("linkedTxId":"%2","tenantId":"T1","version":3})")
                     .arg(id3, id2),
                 QStringLiteral(R"(4 ledger_tx DELETE {"id":"%1","version":4})").arg(id2),
                 QStringLiteral(R"(5 party SOFT_DELETE {"id":"%1","type":"customer","name":"Ali",)"
                                R"("phone":"0300","city":null,"createdAt":"2024-03-05T14:07:09.123",)"
                                R"("isDeleted":true,"version":5})")
                     .arg(id1),
             }));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].idempotencyKey, uuid(int(i) + 1));
        // The row time is stored in UTC and whole seconds: 14:07:09.123 at UTC+5 becomes 09:07:09.
        QCOMPARE(rows[i].createdAt, DateTime::fromParts(2024, 3, 5, 9, 7, 9, 0, true));
    }
    // Polls with the event loop running, as the writer's count can reach zero slightly after the
    // rows can be read.
    QTRY_COMPARE(writer.inFlight(), 0);
    QCOMPARE(writer.failures(), 0);
}

void LedgerControllerTest::updateEntry_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<TxType>("type");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QStringList>("cashAfter"); // "id amount isIn category"
    QTest::addColumn<QStringList>("queuedKinds");

    // Before: party 1; entry 2 (payment received, 50000) with cash 3; entry 4 (credit) in front.
    QTest::newRow("to credit: linked cash goes, unqueued")
        << uuid(2) << TxType::creditGiven << qint64(50000) << QStringList{} << QStringList{"ledger_tx UPSERT"};
    // The linked cash entry is dropped and made anew instead of edited. Cash 3 becomes cash 5, the
    // next free id, and only the new record is queued.
    QTest::newRow("new amount: cash replaced under a new id")
        << uuid(2) << TxType::paymentReceived << qint64(60000) << QStringList{uuid(5) + " 60000 1 Wasooli"}
        << QStringList{"ledger_tx UPSERT", "cash_entry UPSERT"};
    QTest::newRow("to supplier paid") << uuid(2) << TxType::supplierPaid << qint64(70000)
                                      << QStringList{uuid(5) + " 70000 0 Supplier Paid"}
                                      << QStringList{"ledger_tx UPSERT", "cash_entry UPSERT"};
    // Entry 4 had no cash, so nothing is removed. The new cash 5 goes in front of cash 3, which
    // belongs to entry 2 and has to stay.
    QTest::newRow("credit to payment: cash appears")
        << uuid(4) << TxType::paymentReceived << qint64(100)
        << QStringList{uuid(5) + " 100 1 Wasooli", uuid(3) + " 50000 1 Wasooli"}
        << QStringList{"ledger_tx UPSERT", "cash_entry UPSERT"};
}

void LedgerControllerTest::updateEntry()
{
    QFETCH(QString, id);
    QFETCH(TxType, type);
    QFETCH(qint64, amount);
    QFETCH(QStringList, cashAfter);
    QFETCH(QStringList, queuedKinds);
    Fixture f;
    const Party p = f.ledger.addParty(QStringLiteral("Ali"), PartyType::customer);
    // This entry starts with a recovery date and a note, so that the update can be seen to clear
    // both.
    f.ledger.addEntry(p.id, TxType::paymentReceived, 50000, kEntryDate, DateTime::fromParts(2024, 4, 1),
                      QStringLiteral("first"));
    f.ledger.addEntry(p.id, TxType::creditGiven, 20000, kEntryDate, std::nullopt, QStringLiteral("second"));
    // A copy, not a reference, so it still shows the list as it was before the update.
    const LedgerEntryList before = f.ledger.state().entries;
    f.outbox.rows.clear();

    const DateTime newDate = DateTime::fromParts(2024, 3, 6, 9, 30);
    f.ledger.updateEntry(id, type, amount, newDate, std::nullopt, QStringLiteral("   "));

    // Replaced in its place, keeping id and party; recovery date and blank note cleared.
    QCOMPARE(ids(f.ledger.state().entries), ids(before));
    const qsizetype at = ids(before).indexOf(id);
    // Built from a fresh entry with no note and no recovery date: an update sets the whole record,
    // and whatever is passed empty is cleared rather than kept.
    LedgerEntry expected = entry(id, p.id, type, amount);
    expected.date = newDate;
    QCOMPARE(f.ledger.state().entries[at], expected);
    // There are exactly two entries, so 1 - at is the index of the other one, which must be
    // untouched.
    QCOMPARE(f.ledger.state().entries[1 - at], before[1 - at]);

    QStringList cashNow;
    for (const CashEntry &c : f.ledger.state().cash) {
        cashNow << QStringLiteral("%1 %2 %3 %4").arg(c.id).arg(c.amountPaisas).arg(int(c.isIn)).arg(c.category);
        // Only the cash made by this update has id 5. It must take the new date and point at the
        // updated entry.
        if (c.id == uuid(5)) {
            QCOMPARE(c.linkedTxId, std::optional<QString>(id));
            QCOMPARE(c.date, newDate);
            QCOMPARE(c.note, std::nullopt);
        }
    }
    QCOMPARE(cashNow, cashAfter);
    QStringList kinds;
    for (const Mutation &m : f.outbox.rows)
        kinds << m.entityType + ' ' + m.operation;
    QCOMPARE(kinds, queuedKinds);
    // The setup used versions 1 to 4 (party, payment, cash, credit), so the update is version 5
    // and goes out ahead of its cash row.
    QCOMPARE(text(f.outbox.rows.first().payload), stamped(LedgerCodec::entryPayload(expected), 5));
}

void LedgerControllerTest::deleteEntry_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("partiesAfter");
    QTest::addColumn<QStringList>("entriesAfter");
    QTest::addColumn<QStringList>("cashAfter");
    QTest::addColumn<QStringList>("queuedKinds");
    // Before: party 1 (Ali) with entries 3 (payment, cash 4) and 5; party 2 (Bilal) with entry 6 (payment,
    // cash 7); party 8 with no entries.
    const QStringList all{uuid(8), uuid(2), uuid(1)};
    // Ali still has entry 5, so the party stays. Cash 4 goes with its entry, but only the entry's
    // delete is queued.
    QTest::newRow("one of two entries") << uuid(3) << all << QStringList{uuid(6), uuid(5)} << QStringList{uuid(7)}
                                        << QStringList{"ledger_tx DELETE"};
    // Entry 6 was Bilal's only one, so Bilal goes too. Party 8 has no entries either, yet it
    // stays: only the party of the deleted entry is considered.
    QTest::newRow("last entry takes the party")
        << uuid(6) << QStringList{uuid(8), uuid(1)} << QStringList{uuid(5), uuid(3)} << QStringList{uuid(4)}
        << QStringList{"ledger_tx DELETE", "party SOFT_DELETE"};
    // uuid(8) is the id of a party, so no entry matches it. The lists stay as they are, and the
    // delete is queued all the same.
    QTest::newRow("unknown id is still queued") << uuid(8) << all << QStringList{uuid(6), uuid(5), uuid(3)}
                                                << QStringList{uuid(7), uuid(4)} << QStringList{"ledger_tx DELETE"};
}

void LedgerControllerTest::deleteEntry()
{
    QFETCH(QString, id);
    QFETCH(QStringList, partiesAfter);
    QFETCH(QStringList, entriesAfter);
    QFETCH(QStringList, cashAfter);
    QFETCH(QStringList, queuedKinds);
    Fixture f;
    const Party ali = f.ledger.addParty(QStringLiteral("Ali"), PartyType::customer);
    const Party bilal = f.ledger.addParty(QStringLiteral("Bilal"), PartyType::supplier);
    f.ledger.addEntry(ali.id, TxType::paymentReceived, 100, kEntryDate, std::nullopt, {});
    f.ledger.addEntry(ali.id, TxType::creditGiven, 200, kEntryDate, std::nullopt, {});
    f.ledger.addEntry(bilal.id, TxType::supplierPaid, 300, kEntryDate, std::nullopt, {});
    f.ledger.addParty(QStringLiteral("Idle"), PartyType::customer);
    f.outbox.rows.clear();

    f.ledger.deleteEntry(id);
    QCOMPARE(ids(f.ledger.state().parties), partiesAfter);
    QCOMPARE(ids(f.ledger.state().entries), entriesAfter);
    QCOMPARE(ids(f.ledger.state().cash), cashAfter);
    QStringList kinds;
    for (const Mutation &m : f.outbox.rows)
        kinds << m.entityType + ' ' + m.operation;
    QCOMPARE(kinds, queuedKinds);
    // The setup queued eight rows, so the delete is version 9 and the party's soft delete, if
    // there is one, version 10.
    QCOMPARE(text(f.outbox.rows[0].payload), stamped(LedgerCodec::entryDeletePayload(id), 9));
    if (f.outbox.rows.size() > 1)
        QCOMPARE(text(f.outbox.rows[1].payload), stamped(LedgerCodec::partyDeletedPayload(bilal), 10));
}

void LedgerControllerTest::undoPutsBackWhatTheDeleteTook_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("queuedKinds");
    // Party 1 (Ali) with a payment (3, cash 4) and a credit (5); party 2 (Bilal) with a payment (6, cash 7).
    QTest::newRow("payment with its cash") << 3 << QStringList{"ledger_tx UPSERT", "cash_entry UPSERT"};
    QTest::newRow("credit without cash") << 5 << QStringList{"ledger_tx UPSERT"};
    QTest::newRow("last entry with its party and cash")
        << 6 << QStringList{"party UPSERT", "ledger_tx UPSERT", "cash_entry UPSERT"};
}

void LedgerControllerTest::undoPutsBackWhatTheDeleteTook()
{
    QFETCH(int, entry);
    QFETCH(QStringList, queuedKinds);
    Fixture f;
    const Party ali = f.ledger.addParty(QStringLiteral("Ali"), PartyType::customer, QStringLiteral("0300 1234567"));
    const Party bilal = f.ledger.addParty(QStringLiteral("Bilal"), PartyType::supplier);
    f.ledger.addEntry(ali.id, TxType::paymentReceived, 100, kEntryDate, std::nullopt, QStringLiteral("chai"));
    f.ledger.addEntry(ali.id, TxType::creditGiven, 200, kEntryDate, kNow, {});
    f.ledger.addEntry(bilal.id, TxType::supplierPaid, 300, kEntryDate, std::nullopt, {});
    f.ledger.addParty(QStringLiteral("Idle"), PartyType::customer);
    const QByteArray before = LedgerCodec::encodeDocument(f.ledger.state());
    // The rows as first sent, kept before the outbox is cleared, so that the restored rows can be
    // compared with them.
    const QList<Mutation> made = f.outbox.rows;

    f.ledger.deleteEntry(uuid(entry));
    // Only entry 6 was the last one of its party, so only that delete reports having taken the
    // party.
    QCOMPARE(f.ledger.deleteTookParty(uuid(entry)), entry == 6);
    f.outbox.rows.clear();
    QVERIFY(f.ledger.restoreDeleted(uuid(entry)));

    // Every record back with its id, its content and its place.
    QCOMPARE(LedgerCodec::encodeDocument(f.ledger.state()), before);
    // A payment received lowers what the customer owes and credit raises it: -100 + 200 gives 100.
    // The same figure holds for each data row, since undo has put Ali's two entries back.
    QCOMPARE(f.ledger.partyBalancePaisas(ali.id), -100 + 200);
    // Queued like any change, each record as it was first sent, so other devices get the same back.
    QStringList kinds;
    for (const Mutation &m : f.outbox.rows) {
        kinds << m.entityType + ' ' + m.operation;
        const QString id = QString::fromStdString(std::string(m.payload.at("id").as_string()));
        // Looks up the first mutation of the same kind for the same record. The kind is part of
        // the match, because an id is compared only within its own record type.
        const auto first = std::find_if(made.cbegin(), made.cend(), [&](const Mutation &o) {
            return o.entityType == m.entityType && o.payload.at("id") == m.payload.at("id");
        });
        QVERIFY2(first != made.cend(), qPrintable(id));
        // The version is left out of the comparison, since a restored record is a new change with
        // a version of its own. Everything else has to match the first send.
        json::object original = first->payload;
        json::object restored = m.payload;
        original.erase("version");
        restored.erase("version");
        QCOMPARE(text(restored), text(original));
    }
    QCOMPARE(kinds, queuedKinds);

    // Another device that applies what was queued ends with the same records.
    Fixture other;
    // Plays the first sends and then the restored rows. The restored records arrive a second time
    // under ids that are already present, so they must replace and not double; hence exactly three
    // entries.
    for (const Mutation &m : made + f.outbox.rows) {
        if (m.entityType == QLatin1String("party"))
            other.ledger.applyRemoteParty(m.payload);
        else if (m.entityType == QLatin1String("ledger_tx"))
            other.ledger.applyRemoteEntry(m.payload);
        else
            other.ledger.applyRemoteCash(m.payload);
    }
    QCOMPARE(ids(other.ledger.state().entries).size(), 3);
    QVERIFY(ids(other.ledger.state().entries).contains(uuid(entry)));
    QCOMPARE(other.ledger.partyBalancePaisas(ali.id), f.ledger.partyBalancePaisas(ali.id));
    QCOMPARE(other.ledger.partyBalancePaisas(bilal.id), f.ledger.partyBalancePaisas(bilal.id));

    // Once only: a second undo has nothing left to put back.
    f.outbox.rows.clear();
    QVERIFY(!f.ledger.restoreDeleted(uuid(entry)));
    QVERIFY(f.outbox.rows.isEmpty());
}

void LedgerControllerTest::undoIsForgottenWithTheBooks()
{
    // After the books were loaded again (another business, say), an old delete cannot be undone into them.
    Fixture f;
    const Party ali = f.ledger.addParty(QStringLiteral("Ali"), PartyType::customer);
    f.ledger.addEntry(ali.id, TxType::creditGiven, 200, kEntryDate, std::nullopt, {});
    f.ledger.deleteEntry(uuid(2));
    // Flushed first, so the books read back by the reload are already without the entry and its
    // party.
    await(f.ledger.flush());
    await(f.ledger.reloadForCurrentTenant());
    f.outbox.rows.clear();
    // The undo data goes with the reload: the restore reports false, changes no list and queues
    // nothing.
    QVERIFY(!f.ledger.restoreDeleted(uuid(2)));
    QVERIFY(f.ledger.state().entries.isEmpty());
    QVERIFY(f.outbox.rows.isEmpty());
}

void LedgerControllerTest::appliesRemoteChanges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("after"); // parties / entries / cash as "id:detail"
    QTest::addColumn<bool>("committed");

    // Before: parties p2, p1; entries e2 (p1), e1 (p1); cash c1 (linked to e1), c0.
    const QString before = QStringLiteral("p2:Two p1:One / e2:200 e1:100 / c1:100 c0:50");
    // The expected state arrives as one string. None of the rows contains the separator, so each
    // gives a list of one item, which the test reads with first().
    const auto row = [](const char *name, const char *kind, const char *payload, const char *after, bool committed) {
        QTest::newRow(name) << kind << payload << QString::fromUtf8(after).split(QLatin1Char('|')) << committed;
    };
    // Both entries of p1 go. Cash c1 stays although its entry e1 is gone: a remote party delete
    // removes entries but no cash.
    row("party deleted: its entries go, cash stays", "party",
        R"({"id":"p1","type":"customer","name":"One","isDeleted":true,"version":9})", "p2:Two / / c1:100 c0:50", true);
    // Only a real boolean counts as the delete flag. The text "true" is taken as an ordinary
    // update, so the name changes to Uno.
    row("isDeleted as text does not delete", "party",
        R"({"id":"p1","type":"customer","name":"Uno","isDeleted":"true"})",
        "p2:Two p1:Uno / e2:200 e1:100 / c1:100 c0:50", true);
    // Nothing matches p9, so the lists stay equal, but the change still counts as committed: the
    // signal fires and the store is written.
    row("deleting an unknown party", "party", R"({"id":"p9","type":"party","name":"X","isDeleted":true})",
        qPrintable(before), true);
    row("new party in front", "party", R"({"id":"p3","type":"supplier","name":"Three"})",
        "p3:Three p2:Two p1:One / e2:200 e1:100 / c1:100 c0:50", true);
    // A payload that cannot be read as a record is dropped whole. The known party keeps its old
    // values, with no signal and no write.
    row("party of unknown type ignored", "party", R"({"id":"p1","type":"vendor","name":"One"})", qPrintable(before),
        false);
    // The amount of e1 goes to 999 while its cash c1 stays at 100. Remote entries do not rebuild
    // linked cash; a cash change comes as its own payload.
    row("entry replaced in place, linked cash untouched", "ledger_tx",
        R"({"id":"e1","partyId":"p1","amountPaisas":999,"type":"paymentReceived","date":"2024-03-05T10:00:00.000"})",
        "p2:Two p1:One / e2:200 e1:999 / c1:100 c0:50", true);
    row("new entry in front", "ledger_tx",
        R"({"id":"e3","partyId":"p2","amountPaisas":7,"type":"creditGiven","date":"2024-03-05T10:00:00Z"})",
        "p2:Two p1:One / e3:7 e2:200 e1:100 / c1:100 c0:50", true);
    // Such a payload lacks the party, amount, type and date of an entry, so it is not taken as
    // one, and e1 stays in the list.
    row("delete carrying only the id ignored", "ledger_tx", R"({"id":"e1","version":4})", qPrintable(before), false);
    row("amount with a fraction ignored", "ledger_tx",
        R"({"id":"e1","partyId":"p1","amountPaisas":1.5,"type":"creditGiven","date":"2024-03-05T10:00:00"})",
        qPrintable(before), false);
    row("cash replaced in place", "cash_entry",
        R"({"id":"c1","amountPaisas":1,"isIn":false,"category":"X","date":"2024-03-05T10:00:00"})",
        "p2:Two p1:One / e2:200 e1:100 / c1:1 c0:50", true);
    // A note given as null is accepted and means no note, whereas the missing isIn in the next row
    // makes the whole record unreadable.
    row("new cash in front", "cash_entry",
        R"({"id":"c2","amountPaisas":5,"isIn":true,"category":"X","date":"2024-03-05T10:00:00","note":null})",
        "p2:Two p1:One / e2:200 e1:100 / c2:5 c1:100 c0:50", true);
    row("cash without isIn ignored", "cash_entry",
        R"({"id":"c1","amountPaisas":1,"category":"X","date":"2024-03-05T10:00:00"})", qPrintable(before), false);
}

void LedgerControllerTest::appliesRemoteChanges()
{
    QFETCH(QString, kind);
    QFETCH(QString, payload);
    QFETCH(QStringList, after);
    QFETCH(bool, committed);
    LedgerState stored;
    stored.parties = {party("p2", PartyType::supplier, "Two"), party("p1", PartyType::customer, "One")};
    stored.entries = {entry("e2", "p1", TxType::creditGiven, 200), entry("e1", "p1", TxType::paymentReceived, 100)};
    stored.cash = {cash("c1", 100, true, kEntryDate, QStringLiteral("e1")), cash("c0", 50, false)};
    Fixture f(false);
    f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_default"), LedgerCodec::encodeDocument(stored));
    await(f.ledger.hydrate());
    // Settle whatever the load itself wrote and forget it, so that the writes counted at the end
    // come only from the remote change.
    await(f.ledger.flush());
    f.prefs.clearWrites();
    QSignalSpy changed(&f.ledger, &LedgerController::stateChanged);

    const json::object object = Json::parse(payload.toStdString())->as_object();
    if (kind == QLatin1String("party"))
        f.ledger.applyRemoteParty(object);
    else if (kind == QLatin1String("ledger_tx"))
        f.ledger.applyRemoteEntry(object);
    else
        f.ledger.applyRemoteCash(object);

    const LedgerState &s = f.ledger.state();
    QStringList parties, entries, cashes;
    for (const Party &p : s.parties)
        parties << p.id + ':' + p.name;
    for (const LedgerEntry &e : s.entries)
        entries << e.id + ':' + QString::number(e.amountPaisas);
    for (const CashEntry &c : s.cash)
        cashes << c.id + ':' + QString::number(c.amountPaisas);
    // An empty list leaves two spaces between the slashes. Both sides are simplified, so only the
    // records and their order count.
    QCOMPARE(QStringList{parties.join(' ') + " / " + entries.join(' ') + " / " + cashes.join(' ')}.first().simplified(),
             after.first().simplified());
    QCOMPARE(changed.size(), committed ? 1 : 0);
    QVERIFY(f.outbox.rows.isEmpty()); // stored, never queued again
    await(f.ledger.flush());
    QCOMPARE(f.prefs.peek(QStringLiteral("rukkabooks_ledger_v1_default")), LedgerCodec::encodeDocument(s));
    // An ignored payload must leave the store alone: writes are expected exactly when the change
    // was committed.
    QCOMPARE(f.prefs.writes().isEmpty(), !committed);
}

void LedgerControllerTest::balancesAndTotals_data()
{
    QTest::addColumn<QStringList>("parties");  // "id:type"
    QTest::addColumn<QStringList>("entries");  // "party:type:amount"
    QTest::addColumn<QStringList>("balances"); // "id:balance"
    QTest::addColumn<qint64>("receivable");
    QTest::addColumn<qint64>("payable");

    const QString max = QString::number(std::numeric_limits<qint64>::max());
    const QString min = QString::number(std::numeric_limits<qint64>::min());
    // An opening balance takes its sign from the party type: 1000 is owed by a customer, giving
    // +1000, but owed to a supplier, giving -1000.
    QTest::newRow("customer opening balance") << QStringList{"a:customer"} << QStringList{"a:openingBalance:1000"}
                                              << QStringList{"a:1000"} << qint64(1000) << qint64(0);
    QTest::newRow("supplier opening balance") << QStringList{"a:supplier"} << QStringList{"a:openingBalance:1000"}
                                              << QStringList{"a:-1000"} << qint64(0) << qint64(1000);
    // Credit given and supplier paid add, payment received and supplier bill subtract: 500 - 120 -
    // 30 + 7 = 357.
    QTest::newRow("every type") << QStringList{"a:customer"}
                                << QStringList{"a:creditGiven:500", "a:paymentReceived:120", "a:supplierBill:30",
                                               "a:supplierPaid:7"}
                                << QStringList{"a:357"} << qint64(357) << qint64(0);
    // A negative balance is payable whatever the party type, so the customer's -300 counts there.
    // A supplier's positive balance is left out of the receivable, so the 700 of c appears in
    // neither total.
    QTest::newRow("customer paid in advance is payable")
        << QStringList{"a:customer", "b:party", "c:supplier"}
        << QStringList{"a:paymentReceived:300", "b:creditGiven:40", "c:supplierPaid:700"}
        << QStringList{"a:-300", "b:40", "c:700"} << qint64(40) << qint64(300);
    // The ghost entry is kept in the books, but with no listed party its balance is 0 and the
    // receivable is only the 1 owed by a.
    QTest::newRow("entries of an unknown party count nowhere")
        << QStringList{"a:customer"} << QStringList{"ghost:creditGiven:900", "a:creditGiven:1"}
        << QStringList{"a:1", "ghost:0"} << qint64(1) << qint64(0);
    // The first listing makes the opening balance a supplier's, so it is -10. The totals go over
    // the listed parties, and both listings add 10, giving a payable of 20.
    QTest::newRow("a listed party twice counts twice, typed by the first")
        << QStringList{"a:supplier", "a:customer"} << QStringList{"a:openingBalance:10"} << QStringList{"a:-10"}
        << qint64(0) << qint64(20);
    // Party a stops at the largest value instead of overflowing and c at the smallest. Adding b's
    // 5 leaves the receivable at the largest value, and negating c's balance gives the largest
    // value too, since its exact opposite does not fit in 64 bits.
    QTest::newRow("sums saturate instead of wrapping")
        << QStringList{"a:customer", "b:customer", "c:customer"}
        << QStringList{"a:creditGiven:" + max, "a:creditGiven:" + max, "b:creditGiven:5", "c:creditGiven:" + min,
                       "c:supplierPaid:-1"}
        << QStringList{"a:" + max, "b:5", "c:" + min} << std::numeric_limits<qint64>::max()
        << std::numeric_limits<qint64>::max();
    // Subtracting the smallest value would be one more than the largest, so the balance stops at
    // the largest. It is a supplier's positive balance, so both totals stay 0.
    QTest::newRow("the smallest amount negated") << QStringList{"a:supplier"} << QStringList{"a:supplierBill:" + min}
                                                 << QStringList{"a:" + max} << qint64(0) << qint64(0);
}

void LedgerControllerTest::balancesAndTotals()
{
    QFETCH(QStringList, parties);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, balances);
    QFETCH(qint64, receivable);
    QFETCH(qint64, payable);
    Fixture f;
    for (const QString &p : parties) {
        const QStringList parts = p.split(':');
        json::object o{{"id", parts[0].toStdString()}, {"type", parts[1].toStdString()}, {"name", "N"}};
        // Remote applies replace by id; a second party with the same id has to come from a document.
        if (f.ledger.state().parties.end() != std::find_if(f.ledger.state().parties.begin(),
                                                           f.ledger.state().parties.end(),
                                                           [&](const Party &x) { return x.id == parts[0]; })) {
            LedgerState s = f.ledger.state();
            // Appended, so the first listing stays first and still decides the type. The document
            // is then stored and reloaded, which keeps both listings.
            s.parties.append(LedgerCodec::partyFromJson(o));
            f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_default"), LedgerCodec::encodeDocument(s));
            await(f.ledger.reloadForCurrentTenant());
            continue;
        }
        f.ledger.applyRemoteParty(o);
    }
    int n = 0;
    for (const QString &e : entries) {
        const QStringList parts = e.split(':');
        // Each entry gets an id of its own. With a repeated id, the second would replace the first
        // and the sum would come out short.
        f.ledger.applyRemoteEntry(json::object{{"id", "e" + std::to_string(++n)},
                                               {"partyId", parts[0].toStdString()},
                                               {"amountPaisas", parts[2].toLongLong()},
                                               {"type", parts[1].toStdString()},
                                               {"date", "2024-03-05T10:00:00"}});
    }
    for (const QString &b : balances) {
        const QStringList parts = b.split(':');
        QCOMPARE(f.ledger.partyBalancePaisas(parts[0]), parts[1].toLongLong());
        // The controller's figure and the one computed directly from the state must agree with the
        // expected value and so with each other.
        QCOMPARE(LedgerFigures::partyBalancePaisas(f.ledger.state(), parts[0]), parts[1].toLongLong());
    }
    QCOMPARE(f.ledger.totalReceivablePaisas(), receivable);
    QCOMPARE(f.ledger.totalPayablePaisas(), payable);

    // Remembered per state: the next change is seen.
    f.ledger.applyRemoteEntry(json::object{{"id", "late"},
                                           {"partyId", parties.first().split(':')[0].toStdString()},
                                           {"amountPaisas", 0},
                                           {"type", "creditGiven"},
                                           {"date", "2024-03-05"}});
    f.ledger.applyRemoteParty(json::object{{"id", "late"}, {"type", "customer"}, {"name", "L"}});
    f.ledger.applyRemoteEntry(json::object{
        {"id", "late2"}, {"partyId", "late"}, {"amountPaisas", 3}, {"type", "creditGiven"}, {"date", "2024-03-05"}});
    QCOMPARE(f.ledger.partyBalancePaisas(QStringLiteral("late")), 3);
    // The new customer owes 3, so the receivable rises by 3, as from 40 to 43, unless it already
    // stands at the largest value, where it stays.
    QCOMPARE(f.ledger.totalReceivablePaisas(),
             receivable == std::numeric_limits<qint64>::max() ? receivable : receivable + 3);
}

void LedgerControllerTest::onePassBalancesMatchThePerPartyRule()
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937_64 random(42);
    LedgerState s;
    // Sixty parties drawn from fifty ids must repeat some. Entries draw from fifty-five, so p50 to
    // p54 are never listed and their entries must not count.
    for (int i = 0; i < 60; ++i)
        s.parties.append(party(QStringLiteral("p%1").arg(random() % 50), PartyType(random() % 3))); // some twice
    for (int i = 0; i < 5000; ++i)
        s.entries.append(entry(QStringLiteral("e%1").arg(i), QStringLiteral("p%1").arg(random() % 55),
                               TxType(random() % 5), qint64(random() % 1'000'000)));
    const LedgerFigures::Balances all = LedgerFigures::balances(s);
    qint64 receivable = 0;
    qint64 payable = 0;
    for (const Party &p : s.parties) {
        // The per-party function is the yardstick here. The totals built from it add a party once
        // for each time it is listed, as the one-pass version has to.
        const qint64 balance = LedgerFigures::partyBalancePaisas(s, p.id);
        QCOMPARE(all.byParty.value(p.id), balance);
        // The type tested is that of this listing, which for a repeated id can differ from the
        // first listing that decides the sign of an opening balance.
        if (balance > 0 && p.type != PartyType::supplier)
            receivable += balance;
        if (balance < 0)
            payable -= balance;
    }
    // Makes sure the random books exercise both totals; two zeros would match without proving
    // much.
    QVERIFY(receivable > 0 && payable > 0);
    QCOMPARE(all.totalReceivablePaisas, receivable);
    QCOMPARE(all.totalPayablePaisas, payable);

    // Entries sharing their party's id text (as loaded documents do) are matched by address: same figures.
    LedgerState shared = s;
    LedgerFigures::sharePartyIds(shared);
    // Sharing may change only where the id text is stored, never its value, so the two states
    // still compare equal.
    QCOMPARE(shared, s);
    // Picks an entry whose party is listed, because an entry of an unknown party has no party id
    // text to share.
    const auto listed = std::find_if(shared.entries.cbegin(), shared.entries.cend(),
                                     [&](const LedgerEntry &e) { return all.byParty.contains(e.partyId); });
    QVERIFY(listed != shared.entries.cend());
    // Equal data pointers mean that both strings use the same buffer, which an ordinary comparison
    // of the ids could not show.
    QVERIFY(std::any_of(shared.parties.cbegin(), shared.parties.cend(),
                        [&](const Party &p) { return p.id.constData() == listed->partyId.constData(); }));
    const LedgerFigures::Balances again = LedgerFigures::balances(shared);
    QCOMPARE(again.byParty, all.byParty);
    QCOMPARE(again.totalReceivablePaisas, receivable);
    QCOMPARE(again.totalPayablePaisas, payable);
}

void LedgerControllerTest::todayCashNetCountsEachDateInItsOwnZone()
{
    Fixture f; // local now 2024-03-05 14:07, UTC+5
    // Remote cash is used because its payload can carry a date as text, with or without the
    // trailing Z.
    const auto add = [&](const char *id, qint64 amount, bool isIn, const char *date) {
        f.ledger.applyRemoteCash(
            json::object{{"id", id}, {"amountPaisas", amount}, {"isIn", isIn}, {"category", "X"}, {"date", date}});
    };
    add("midnight", 1, true, "2024-03-05T00:00:00.000");
    add("late", 10, false, "2024-03-05T23:59:59.999");
    add("yesterday", 100, true, "2024-03-04T23:59:59.999");
    add("tomorrow", 1000, true, "2024-03-06T00:00:00");
    // 20:00Z on the 5th is 01:00 on the 6th at UTC+5. It counts as the 5th, because a UTC date
    // keeps its own calendar day.
    add("utc today, local tomorrow", 10000, true, "2024-03-05T20:00:00Z");
    // 23:00Z on the 4th is 04:00 on the 5th at UTC+5, yet it counts as the 4th and stays out of
    // today's figure.
    add("utc yesterday, local today", 100000, true, "2024-03-04T23:00:00Z");
    QCOMPARE(f.ledger.todayCashNetPaisas(), 1 - 10 + 10000);
    // Cash in hand takes all six entries whatever their day: 111091, against 9991 for today.
    QCOMPARE(f.ledger.cashInHandPaisas(), 1 - 10 + 100 + 1000 + 10000 + 100000);
    // Only the clock moves here, no record changes. The day's figure must follow it, and the one
    // entry dated the 6th gives 1000.
    f.clock.set(DateTime::fromParts(2024, 3, 6, 8, 0));
    QCOMPARE(f.ledger.todayCashNetPaisas(), 1000);
}

void LedgerControllerTest::earlyChangesLandOnTopOfTheLoadedLedger()
{
    LedgerState stored;
    stored.parties = {party("p1", PartyType::customer)};
    stored.entries = {entry("e2", "p1", TxType::creditGiven, 2), entry("e1", "p1", TxType::creditGiven, 1)};
    Fixture f(false);
    f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_default"), LedgerCodec::encodeDocument(stored));
    // Holding the reads keeps hydrate waiting, so the changes below are made before the stored
    // books arrive.
    f.prefs.holdReads(true);
    auto loading = f.ledger.hydrate();

    const auto remote = [&](const char *id, qint64 amount) {
        f.ledger.applyRemoteEntry(json::object{{"id", id},
                                               {"partyId", "p1"},
                                               {"amountPaisas", amount},
                                               {"type", "creditGiven"},
                                               {"date", "2024-03-05T10:00:00.000"}});
    };
    // The stored e1 is not loaded yet, so this one is put in as new. The later change to 11
    // replaces it, and the replay has to end with 11 and not 10.
    remote("e1", 10);
    f.ledger.addEntry(QStringLiteral("p1"), TxType::paymentReceived, 5, kEntryDate, std::nullopt, {});
    remote("e1", 11);
    remote("e2", 20);
    // Shown at once and queued at once, but not yet hydrated.
    QVERIFY(!f.ledger.hydrated());
    // Each record stands where it first came in, newest in front: e1, then the local payment, then
    // e2. After the load, e1 and e2 keep their stored places instead and only the payment goes in
    // front.
    QCOMPARE(ids(f.ledger.state().entries), (QStringList{"e2", uuid(1), "e1"}));
    // The local payment and its linked cash are the two rows; the remote changes queue nothing.
    QCOMPARE(f.outbox.rows.size(), 2);

    f.prefs.holdReads(false);
    await(std::move(loading));
    QVERIFY(f.ledger.hydrated());
    // Replayed on the loaded lists: replaced in place, nothing doubled.
    QStringList entries;
    for (const LedgerEntry &e : f.ledger.state().entries)
        entries << e.id + ':' + QString::number(e.amountPaisas);
    QCOMPARE(entries, (QStringList{uuid(1) + ":5", "e2:20", "e1:11"}));
    QCOMPARE(ids(f.ledger.state().cash), QStringList{uuid(2)});
    // Had a change been applied twice or a stored amount been kept, the sum would not be 20 + 11 -
    // 5 = 26.
    QCOMPARE(f.ledger.totalReceivablePaisas(), 20 + 11 - 5);

    // A remote and a local change after the load check that records are still found by id at their
    // final positions.
    remote("e1", 12);
    f.ledger.updateEntry(QStringLiteral("e2"), TxType::creditGiven, 21, kEntryDate, std::nullopt, {});
    entries.clear();
    for (const LedgerEntry &e : f.ledger.state().entries)
        entries << e.id + ':' + QString::number(e.amountPaisas);
    QCOMPARE(entries, (QStringList{uuid(1) + ":5", "e2:21", "e1:12"}));
    await(f.ledger.flush());
    QCOMPARE(f.prefs.peek(QStringLiteral("rukkabooks_ledger_v1_default")),
             LedgerCodec::encodeDocument(f.ledger.state()));
}

void LedgerControllerTest::aChangeMadeDuringTheLoadIsAppliedOnce()
{
    // Changes made while the books load reach the outbox before the load reads it back, so the load
    // finds them twice: as queued rows and as its own early changes.
    DatabaseShop shop;
    auto [prefs, tenant, clock, recordIds, keys, db] = shop.parts();
    DatabaseOutboxWriter writer(db, keys, clock);
    LedgerController ledger(prefs, tenant, clock, recordIds, &writer);
    LedgerState stored;
    stored.parties = {party("p1", PartyType::customer, QStringLiteral("Old"))};
    prefs.put(QStringLiteral("rukkabooks_ledger_v1_T1"), LedgerCodec::encodeDocument(stored));
    // The hold keeps the load waiting while the changes are made, so that their rows can reach the
    // database first.
    prefs.holdReads(true);
    auto loading = ledger.hydrate();
    const Party early = ledger.addParty(QStringLiteral("Early"), PartyType::customer, std::nullopt);
    ledger.addEntry(early.id, TxType::creditGiven, 4200, kEntryDate, std::nullopt, {});
    ledger.addEntry(early.id, TxType::paymentReceived, 200, kEntryDate, std::nullopt, {});
    ledger.addCash(300, QStringLiteral("Bijli"), false, std::nullopt);
    // All the rows must be in the database before the reads are released; otherwise the load might
    // not meet them twice.
    await(writer.landed());
    prefs.holdReads(false);
    await(std::move(loading));
    await(ledger.flush());

    // The two cash entries are the one linked to the payment of 200 and the 300 added by hand. A
    // failing QCOMPARE in here leaves only the lambda, though the test is still marked as failed.
    const auto check = [&](const LedgerState &s) {
        QCOMPARE(ids(s.parties), (QStringList{early.id, "p1"}));
        QCOMPARE(s.entries.size(), 2);
        QCOMPARE(s.cash.size(), 2);
    };
    check(ledger.state());
    // Credit of 4200 less the payment of 200. A change applied twice would show in this sum as
    // well as in the counts.
    QCOMPARE(ledger.partyBalancePaisas(early.id), 4000);
    const QByteArray written = prefs.peek(QStringLiteral("rukkabooks_ledger_v1_T1")).value_or(QByteArray());
    // The stored document is read back and put through the same check, so that the changes are
    // counted once on disk too and not just in memory.
    check(LedgerCodec::stateFromJson(Json::parse(Json::view(written))->as_object()));
}

void LedgerControllerTest::replayMakesUpALostLinkedCashEntry()
{
    // A payment whose cash row a crash kept out of the outbox (rows of one commit used to go in one by
    // one): the load makes the cash entry again and queues it, once, however often it loads.
    DatabaseShop shop;
    auto [prefs, tenant, clock, recordIds, keys, db] = shop.parts();
    LedgerEntry paid = entry("e1", "p1", TxType::paymentReceived, 5000);
    json::object payload = LedgerCodec::entryPayload(paid);
    // The stamps are put in by hand, as the row goes straight into the database without passing
    // through a ledger.
    payload["tenantId"] = "T1";
    payload["version"] = 7;
    await(db.insertOutbox(QStringLiteral("k1"), QStringLiteral("ledger_tx"), QStringLiteral("UPSERT"),
                          QString::fromStdString(Json::write(payload)), kNow));
    // Writer and ledger are new in each round, so the second load knows only what the preferences
    // and the database hold. It must find the cash made by the first round and not make another.
    for (int load = 0; load < 2; ++load) {
        DatabaseOutboxWriter writer(db, keys, clock);
        LedgerController ledger(prefs, tenant, clock, recordIds, &writer);
        await(ledger.hydrate());
        await(ledger.flush());
        QCOMPARE(ids(ledger.state().entries), QStringList{"e1"});
        QCOMPARE(ledger.state().cash.size(), 1);
        const CashEntry &cash = ledger.state().cash.first();
        QCOMPARE(cash.linkedTxId, std::optional<QString>(QStringLiteral("e1")));
        QCOMPARE(cash.amountPaisas, 5000);
        QVERIFY(cash.isIn);
        QCOMPARE(cash.category, LedgerController::wasooliCategory());
    }
    // Queued with the entry's stamps, so that other computers get it too.
    const QList<SyncOutboxData> rows = await(db.pendingOutbox());
    // The entry's own row plus a single cash row, after two loads.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].entityType, QStringLiteral("cash_entry"));
    const json::object cashPayload = Json::parse(Json::view(rows[1].payloadJson.toUtf8()))->as_object();
    QCOMPARE(Json::toQString(cashPayload.at("linkedTxId").as_string()), QStringLiteral("e1"));
    QCOMPARE(Json::toQString(cashPayload.at("tenantId").as_string()), QStringLiteral("T1"));
    // The made-up cash takes the version 7 of its entry and draws no new one.
    QCOMPARE(cashPayload.at("version").as_int64(), 7);
}

void LedgerControllerTest::remoteAppliesAfterASwitchUseTheNewLedger()
{
    LedgerState a;
    a.entries = {entry("x", "p", TxType::creditGiven, 1), entry("y", "p", TxType::creditGiven, 2)};
    LedgerState b;
    b.entries = {entry("y", "p", TxType::creditGiven, 20), entry("z", "p", TxType::creditGiven, 30)};
    Fixture f(false);
    f.tenant.tenantId = QStringLiteral("A");
    f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_A"), LedgerCodec::encodeDocument(a));
    f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_B"), LedgerCodec::encodeDocument(b));
    await(f.ledger.hydrate());
    // Replacing y makes the ledger look up a record by id in the books of A before the switch,
    // where x is at 0 and y at 1.
    f.ledger.applyRemoteEntry(LedgerCodec::entryPayload(entry("y", "p", TxType::creditGiven, 3)));
    QCOMPARE(ids(f.ledger.state().entries), (QStringList{"x", "y"}));

    f.tenant.tenantId = QStringLiteral("B");
    f.tenant.origin = false;
    await(f.ledger.reloadForCurrentTenant());
    // In the books of B, y is at 0 and z at 1. Positions remembered from A would miss z and let x
    // overwrite y; instead z is replaced and x, unknown here, goes in front.
    f.ledger.applyRemoteEntry(LedgerCodec::entryPayload(entry("z", "p", TxType::creditGiven, 31)));
    f.ledger.applyRemoteEntry(LedgerCodec::entryPayload(entry("x", "p", TxType::creditGiven, 4)));
    QStringList entries;
    for (const LedgerEntry &e : f.ledger.state().entries)
        entries << e.id + ':' + QString::number(e.amountPaisas);
    QCOMPARE(entries, (QStringList{"x:4", "y:20", "z:31"}));
}

// Random operations against the plain rules, applied by scanning: the indexes must never disagree.
void LedgerControllerTest::indexesStayInStepWithTheLists()
{
    std::mt19937_64 random(7);
    // Gives a number from 0 to n - 1. n must be above zero, since it is used as a divisor.
    const auto pick = [&](int n) { return int(random() % quint64(n)); };
    LedgerState model;
    // The books start with repeated ids in all three lists, so the lookup by id has to cope with
    // several positions for one id.
    model.parties = {party("q0", PartyType::customer), party("q1", PartyType::supplier), party("q0", PartyType::party)};
    model.entries = {entry("r1", "q0", TxType::creditGiven, 1), entry("r1", "q1", TxType::supplierPaid, 2),
                     entry("r2", "q1", TxType::paymentReceived, 3)};
    model.cash = {cash("s1", 4, true, kEntryDate, QStringLiteral("r2")), cash("s1", 5, false)};
    Fixture f(false);
    f.prefs.put(QStringLiteral("rukkabooks_ledger_v1_default"), LedgerCodec::encodeDocument(model));
    await(f.ledger.hydrate());
    int issued = 0; // mirrors the fake id source

    // The model's rule for a remote record: each record with the same id is replaced where it
    // stands, and only if there is none does the new one go in front.
    const auto replaceOrPrepend = [](auto &list, const auto &record) {
        bool found = false;
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).id == record.id) {
                list.replace(i, record);
                found = true;
            }
        if (!found)
            list.prepend(record);
    };
    // Takes the next id, so it has to be called after the entry's own id was drawn and only when
    // the ledger makes a cash entry as well. Otherwise issued falls out of step.
    const auto linkedCash = [&](const LedgerEntry &e) {
        CashEntry c = cash(uuid(++issued), e.amountPaisas, e.type == TxType::paymentReceived, e.date, e.id);
        c.category = c.isIn ? QStringLiteral("Wasooli") : QStringLiteral("Supplier Paid");
        c.note = e.note;
        return c;
    };
    // Three times out of four this picks an entry that exists. Otherwise it picks one of r0 to
    // r11, which may be unknown, so the paths for missing records run too.
    const auto someEntryId = [&] {
        if (!model.entries.isEmpty() && pick(4) != 0)
            return model.entries[pick(int(model.entries.size()))].id;
        return QStringLiteral("r%1").arg(pick(12));
    };

    for (int step = 0; step < 3000; ++step) {
        const QString partyId = QStringLiteral("q%1").arg(pick(4));
        const TxType type = TxType(pick(5));
        const qint64 amount = pick(1000);
        switch (pick(7)) {
        case 0: {
            const LedgerEntry e = entry(someEntryId(), partyId, type, amount);
            f.ledger.applyRemoteEntry(LedgerCodec::entryPayload(e));
            replaceOrPrepend(model.entries, e);
            break;
        }
        case 1: {
            const CashEntry c = cash(QStringLiteral("s%1").arg(pick(12)), amount, pick(2));
            f.ledger.applyRemoteCash(LedgerCodec::cashPayload(c));
            replaceOrPrepend(model.cash, c);
            break;
        }
        case 2: {
            const Party p = party(partyId, PartyType(pick(3)), QStringLiteral("n%1").arg(step));
            // One party change in five is a delete. It takes the party's entries but leaves their
            // linked cash, so cash whose entry is gone builds up in the books.
            if (pick(5) == 0) {
                f.ledger.applyRemoteParty(LedgerCodec::partyDeletedPayload(p));
                model.parties.removeIf([&](const Party &x) { return x.id == partyId; });
                model.entries.removeIf([&](const LedgerEntry &x) { return x.partyId == partyId; });
            } else {
                f.ledger.applyRemoteParty(LedgerCodec::partyPayload(p));
                replaceOrPrepend(model.parties, p);
            }
            break;
        }
        case 3: {
            f.ledger.addEntry(partyId, type, amount, kEntryDate, std::nullopt, {});
            LedgerEntry e = entry(uuid(++issued), partyId, type, amount);
            if (type == TxType::paymentReceived || type == TxType::supplierPaid)
                model.cash.prepend(linkedCash(e));
            model.entries.prepend(e);
            break;
        }
        case 4: {
            const QString id = someEntryId();
            f.ledger.updateEntry(id, type, amount, kEntryDate, std::nullopt, {});
            const auto it = std::find_if(model.entries.begin(), model.entries.end(),
                                         [&](const LedgerEntry &x) { return x.id == id; });
            // Updating an unknown id changes nothing and draws no id, so issued must not move
            // either.
            if (it == model.entries.end())
                break;
            // The entry keeps the party of the first match, and the random partyId is not used.
            // The record is built before the list changes, as the iterator may not be used
            // afterwards.
            const LedgerEntry e = entry(id, it->partyId, type, amount);
            replaceOrPrepend(model.entries, e);
            model.cash.removeIf([&](const CashEntry &c) { return c.linkedTxId == id; });
            if (type == TxType::paymentReceived || type == TxType::supplierPaid)
                model.cash.prepend(linkedCash(e));
            break;
        }
        case 5: {
            const QString id = someEntryId();
            f.ledger.deleteEntry(id);
            const auto it = std::find_if(model.entries.cbegin(), model.entries.cend(),
                                         [&](const LedgerEntry &x) { return x.id == id; });
            // Copied out before the removal, which invalidates the iterator.
            const std::optional<QString> owner =
                it == model.entries.cend() ? std::nullopt : std::optional<QString>(it->partyId);
            model.entries.removeIf([&](const LedgerEntry &x) { return x.id == id; });
            // Runs even when no entry matched: cash left behind by a party delete still goes when
            // its entry's id is deleted.
            model.cash.removeIf([&](const CashEntry &c) { return c.linkedTxId == id; });
            // Only the party of the first match is considered. In the starting books, deleting r1
            // removes both r1 entries; q0 has none left and both its listings go, while q1 still
            // has r2.
            if (owner && std::none_of(model.entries.cbegin(), model.entries.cend(),
                                      [&](const LedgerEntry &x) { return x.partyId == *owner; }))
                model.parties.removeIf([&](const Party &x) { return x.id == *owner; });
            break;
        }
        default: {
            const CashEntry c = f.ledger.addCash(amount, QStringLiteral("X"), pick(2));
            model.cash.prepend(c);
            // Checks that the ledger has drawn exactly as many ids as the model has counted.
            QCOMPARE(c.id, uuid(++issued));
            break;
        }
        }
        // Compared after each step, so a failure appears at the operation that caused it and not
        // thousands of steps later.
        QCOMPARE(f.ledger.state().parties, model.parties);
        QCOMPARE(f.ledger.state().entries, model.entries);
        QCOMPARE(f.ledger.state().cash, model.cash);
    }
    await(f.ledger.flush());
}

void LedgerControllerTest::theJournalReplaysToTheBooksInMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    FakeTenant tenant;
    FakeClock clock{kNow, 300};
    FakeUuidSource uuids;
    RecordingOutbox outbox;
    SqlitePreferenceStore prefs(path);
    LedgerController ledger(prefs, tenant, clock, uuids, &outbox);
    await(ledger.hydrate());
    // What a fresh start on the same file reads: the document with its journal replayed.
    const auto reloaded = [&] {
        // A second store and ledger on the same file share no books with the first. The ledger
        // gets no outbox, so reading back queues nothing, and the state is returned as a copy
        // because both objects end here.
        SqlitePreferenceStore again(path);
        LedgerController other(again, tenant, clock, uuids, nullptr);
        await(other.hydrate());
        return other.state();
    };

    // Every kind of change, local and pulled, in random order; past the record limit once, so that a
    // checkpoint falls in the middle and the journal after it is replayed on the new document.
    std::mt19937_64 random(11);
    const auto pick = [&](int n) { return int(random() % quint64(n)); };
    QStringList partyIds;
    QStringList deleted;
    int checkpoints = 0;
    for (int step = 0; step < 2600; ++step) {
        const LedgerState &s = ledger.state();
        // Needs at least one entry, as pick cannot take zero; the cases that call it check for
        // that first.
        const auto someEntry = [&] { return s.entries.at(pick(int(s.entries.size()))).id; };
        const qsizetype before = ledger.journalRecords();
        switch (pick(9)) {
        case 0:
            partyIds << ledger.addParty(QStringLiteral("Party %1").arg(step), PartyType(pick(3))).id;
            break;
        case 1:
        case 2:
            // partyIds is not trimmed when a party is deleted, so entries are also added for
            // parties no longer in the books.
            if (!partyIds.isEmpty())
                ledger.addEntry(partyIds.at(pick(int(partyIds.size()))), TxType(pick(5)), 1 + pick(100000), kEntryDate,
                                std::nullopt, QStringLiteral("n%1").arg(step));
            break;
        case 3:
            if (!s.entries.isEmpty())
                ledger.updateEntry(someEntry(), TxType(pick(5)), 1 + pick(100000), kEntryDate, std::nullopt, {});
            break;
        case 4:
            if (!s.entries.isEmpty()) {
                deleted << someEntry();
                ledger.deleteEntry(deleted.last());
            }
            break;
        case 5:
            if (!deleted.isEmpty())
                ledger.restoreDeleted(deleted.takeAt(pick(int(deleted.size()))));
            break;
        case 6:
            ledger.addCash(1 + pick(5000), QStringLiteral("Sale"), pick(2), std::nullopt);
            break;
        case 7: {
            if (partyIds.isEmpty())
                break;
            const QString partyId = partyIds.at(pick(int(partyIds.size())));
            if (pick(6) == 0)
                ledger.applyRemoteParty(LedgerCodec::partyDeletedPayload(party(partyId, PartyType::customer)));
            else
                ledger.applyRemoteEntry(
                    LedgerCodec::entryPayload(entry(uuid(900000 + step), partyId, TxType(pick(5)), 1 + pick(9))));
            break;
        }
        case 8:
            // Only fifty ids are used, so many of these records replace earlier ones and the
            // journal holds replacements as well as additions.
            ledger.applyRemoteCash(LedgerCodec::cashPayload(cash(uuid(800000 + pick(50)), 1 + pick(9), pick(2))));
            break;
        }
        // The record count otherwise does not go down, so a drop means that the journal was folded
        // into a new document.
        if (ledger.journalRecords() < before)
            ++checkpoints;
        // Writes land now and then, as they do between a shop's changes.
        if (step % 100 == 99)
            await(ledger.flush());
    }
    await(ledger.flush());
    QCOMPARE(checkpoints, 1);
    QVERIFY(ledger.journalRecords() > 0);
    const auto stored = await(prefs.readDocument(ledger.storageKey(), ledger.backupStorageKey()));
    // Once flushed, the file holds as many journal records as the ledger counts.
    QCOMPARE(stored.journal.size(), ledger.journalRecords());
    // The document alone is behind the books. The comparison that follows can therefore only
    // succeed if the journal is replayed.
    QVERIFY(*stored.primary != LedgerCodec::encodeDocument(ledger.state()));
    QVERIFY(reloaded() == ledger.state());

    // At a checkpoint the document is the books, and nothing is left to replay.
    await(ledger.checkpoint());
    QCOMPARE(ledger.journalRecords(), 0);
    const auto whole = await(prefs.readDocument(ledger.storageKey(), ledger.backupStorageKey()));
    QCOMPARE(*whole.primary, LedgerCodec::encodeDocument(ledger.state()));
    QVERIFY(whole.journal.isEmpty());
    QVERIFY(reloaded() == ledger.state());
}

// Supplies main with a QCoreApplication, which gives an event loop without needing a display. The
// moc include after it is required because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(LedgerControllerTest)
#include "test_ledger_controller.moc"
