/*
 * Tests DocumentStore with a small notes document. hydrate() reads the text kept for the current
 * tenant, commit() changes the state in memory and queues mutations to the outbox, and flush()
 * waits until the result is stored or throws. Fixture sets up a store without a journal, mostly
 * over an in-memory PreferenceStore whose reads and writes can be held, delayed or made to fail.
 * JournalFixture runs over SQLite, where a commit appends a small record and a checkpoint writes
 * the document whole. Expected texts come from the same encoder as the stored ones.
 */
#include "document_store.h"
#include "fake_clock.h"
#include "json_read.h"
#include "memory_preference_store.h"
#include "sqlite_preference_store.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "fake_tenant.h"
#include "test_support.h"

namespace {

// A small document: {"notes":["a","b"]}, newest first.
struct NotesState {
    QList<QString> notes;
    // Not part of the stored text: the encoder leaves it out and the decoder leaves it false.
    bool hydrated = false;
};

// Refuses the whole document when notes is missing, is not an array or holds anything but strings,
// so {"notes":["a",42]} fails rather than loading as just a. JsonRead::fail() must not return,
// since the code after it uses the value it rejected.
NotesState decodeNotes(const json::object &o)
{
    NotesState s;
    const json::value *v = JsonRead::find(o, "notes");
    if (!v || !v->is_array())
        JsonRead::fail("notes", "must be an array");
    for (const json::value &e : v->get_array()) {
        if (!e.is_string())
            JsonRead::fail("notes", "must hold strings");
        s.notes.append(Json::toQString(e.get_string()));
    }
    return s;
}

// The tests compare stored bytes, so equal states have to give equal bytes. Both doc() and the
// store's own writes go through here.
QByteArray encodeNotes(const NotesState &s)
{
    json::array a;
    for (const QString &n : s.notes)
        a.emplace_back(Json::fromQString(n));
    return Json::writeBytes(json::object{{"notes", a}});
}

QByteArray doc(std::initializer_list<const char *> notes)
{
    NotesState s;
    for (const char *n : notes)
        s.notes.append(QString::fromUtf8(n));
    return encodeNotes(s);
}

// Records rows; while `failing`, nothing counts as stored. Holds queued rows for replay.
class RecordingOutbox final : public OutboxWriter, public OutboxBacklog {
public:
    QList<Mutation> rows;
    bool failing = false;
    QList<Mutation> queued;
    // Rows are recorded even while failing is set; the failure shows when landed() is awaited.
    void enqueue(const Mutation &m) override { rows.append(m); }
    QCoro::Task<void> landed() override
    {
        if (failing)
            throw std::runtime_error("outbox unavailable");
        co_return;
    }
    OutboxBacklog *backlog() override { return this; }
    QCoro::Task<QList<Mutation>> queuedFor(QString tenantId) override
    {
        QList<Mutation> mine;
        for (const Mutation &m : queued) {
            // The tenant comes from the payload and not from the current session, because the
            // queue can hold rows of several tenants.
            if (payloadTenantId(m.payload) == tenantId)
                mine.append(m);
        }
        co_return mine;
    }
};

// Replays queued {"note": text} rows that the state lacks, in front, oldest last.
bool replayNotes(NotesState &s, const QList<Mutation> &queued, QList<Mutation> & /*restored*/)
{
    // Tells the caller whether a note was added, so a replay that found nothing missing can be
    // told from one that changed the document.
    bool changed = false;
    for (const Mutation &m : queued) {
        const json::value *note = m.payload.if_contains("note");
        // Rows of another kind or without a text are passed over, not treated as errors.
        if (m.entityType != QLatin1String("note") || !note || !note->is_string())
            continue;
        const QString text = Json::toQString(note->get_string());
        // Makes the replay repeatable: a row whose change already reached the books adds nothing.
        // Each missing note goes in front, so b and then c over [a] gives [c, b, a].
        if (!s.notes.contains(text)) {
            s.notes.prepend(text);
            changed = true;
        }
    }
    return changed;
}

const QString kBase = QStringLiteral("notes_v1");
const QString kBackupBase = QStringLiteral("notes_v1_backup");

// The store works with the tenant, clock and outbox above it and its callbacks use the other
// members, so it is declared last: built after them and destroyed before them. The PreferenceStore
// belongs to the test and must outlive the fixture.
struct Fixture {
    PreferenceStore &prefs;
    FakeTenant tenant;
    // 14:07:09.123 at 300 minutes ahead of UTC, so stamps made from it read 09:07:09.123Z.
    FakeClock clock{DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000), 300};
    RecordingOutbox outbox;
    int notifications = 0;
    QList<DocumentLoadStatus> statuses;
    DocumentStore<NotesState> store;

    // The status callback receives no value, so it asks the store for loadStatus() at that moment,
    // and statuses lists the answers in order. Both callbacks capture this, so a Fixture must stay
    // where it was built.
    explicit Fixture(PreferenceStore &p)
        : prefs(p)
        , store(
              {kBase, kBackupBase, NotesState{}, decodeNotes, encodeNotes, replayNotes},
              DocumentStoreServices{p, tenant, clock, &outbox}, [this] { ++notifications; },
              [this] { statuses.append(store.loadStatus()); })
    {
    }

    void add(const QString &note, QList<Mutation> mutations = {}, bool fromRemote = false)
    {
        // The change is a function of the state, not a finished state. A commit made before the
        // load completes is applied again to the loaded document, so the function must work on
        // whatever state it is given, and after add() has returned; that is why it holds its own
        // copy of the note.
        store.commit(
            [note](NotesState s) {
                s.notes.prepend(note);
                return s;
            },
            mutations, fromRemote);
    }
};

// The notes store with a journal: a commit's record is {"note": text}, put in front.
struct JournalFixture {
    SqlitePreferenceStore &prefs;
    FakeTenant tenant;
    FakeClock clock{DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000), 300};
    RecordingOutbox outbox;
    DocumentStore<NotesState> store;

    // No replay of queued outbox rows is set here, so what a load returns comes from the stored
    // document and its journal alone.
    static DocumentStore<NotesState>::Definition definition(qsizetype records, int idleMs)
    {
        DocumentStore<NotesState>::Definition d{kBase, kBackupBase, NotesState{}, decodeNotes, encodeNotes};
        // A factory: calling it yields the function that applies one record to the state. That
        // function must have the same effect as the commit in add(), or a reload would differ from
        // the state the user last had.
        d.journalReplayer = [] {
            return [](NotesState &s, const json::value &record) {
                // A record that is no object, or has no text under note, throws. Skipping it
                // instead would load books that silently lack a change.
                const json::value *note = record.is_object() ? record.get_object().if_contains("note") : nullptr;
                if (!note || !note->is_string())
                    throw std::runtime_error("not a note");
                s.notes.prepend(Json::toQString(note->get_string()));
            };
        };
        d.journalLimits.records = records;
        d.journalLimits.idleMs = idleMs;
        return d;
    }

    // With the defaults neither limit is reached in these tests: none makes 100 commits through
    // this fixture, and 600000 ms is ten minutes. A test that wants a checkpoint asks for one or
    // lowers a limit.
    explicit JournalFixture(SqlitePreferenceStore &p, qsizetype records = 100, int idleMs = 600000)
        : prefs(p)
        , store(definition(records, idleMs), DocumentStoreServices{p, tenant, clock, &outbox}, [] {})
    {
    }

    void add(const QString &note)
    {
        // Made from the same note as the state change below, since a later load sees this record
        // and not the function. {"note":"a"} stands for putting a in front.
        const QByteArray record = Json::writeBytes(json::object{{"note", Json::fromQString(note)}});
        store.commit(
            [note](NotesState s) {
                s.notes.prepend(note);
                return s;
            },
            {}, false, [record] { return record; });
    }

    // The stored primary text and the journal under it, as the next load reads them.
    PreferenceStore::StoredDocument stored()
    {
        return await(prefs.readDocument(QStringLiteral("notes_v1_default"), QStringLiteral("notes_v1_backup_default")));
    }
};

} // namespace

// Slots ending in _data supply the rows for their namesakes. Each test builds its own
// PreferenceStore and fixture, so no state passes from one test to the next.
class DocumentStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scopesKeysByTenant_data();
    void scopesKeysByTenant();
    void firstStartLeavesEmptyDocument();
    void repairsPrimaryFromBackup();
    void keepsUnreadableTextsUntilTheFirstChange();
    void takesOverLegacyKeysOnlyForTheOrigin_data();
    void takesOverLegacyKeysOnlyForTheOrigin();
    void appliesEarlyChangesOnTopOfTheLoadedDocument();
    void dropsALoadOvertakenByACommit();
    void writesQueuedBeforeASwitchLandUnderTheOldBusiness();
    void coalescesABurstOfWrites();
    void keepsAFailedWritePendingUntilItLands_data();
    void keepsAFailedWritePendingUntilItLands();
    void writesWaitForTheOutbox();
    void aFailedReadIsNotAnEmptyDocument_data();
    void aFailedReadIsNotAnEmptyDocument();
    void anUnreadableKeyKindIsNeverOverwritten();
    void earlyChangesOutliveAnUnload_data();
    void earlyChangesOutliveAnUnload();
    void replaysQueuedChangesTheBooksLack();
    void handsMutationsToTheOutboxInOrder();
    void roundTripsThroughTheSqliteStore();
    void commitsAppendToTheJournalUntilACheckpoint_data();
    void commitsAppendToTheJournalUntilACheckpoint();
    void aDocumentWrittenBeforeTheJournalOpensAsBefore();
    void anUnreadableJournalRecordIsRefused();
    void aFailedAppendStaysInOrder();
    void booksOpenFromTheirWholeDocumentBesideADamagedJournalFile();
};

void DocumentStoreTest::scopesKeysByTenant_data()
{
    QTest::addColumn<std::optional<QString>>("tenant");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("backup");
    QTest::newRow("no session") << std::optional<QString>() << "notes_v1_default"
                                << "notes_v1_backup_default";
    // Two spaces trim to nothing and count as no session, so the key ends in default and not in
    // blanks.
    QTest::newRow("blank tenant") << std::optional<QString>(QStringLiteral("  ")) << "notes_v1_default"
                                  << "notes_v1_backup_default";
    QTest::newRow("trimmed tenant") << std::optional<QString>(QStringLiteral(" t-1 ")) << "notes_v1_t-1"
                                    << "notes_v1_backup_t-1";
}

void DocumentStoreTest::scopesKeysByTenant()
{
    QFETCH(std::optional<QString>, tenant);
    QFETCH(QString, primary);
    QFETCH(QString, backup);
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    // Set after the store was built: the keys follow the tenant of the moment, which the tests
    // that switch business rely on.
    f.tenant.tenantId = tenant;
    QCOMPARE(f.store.storageKey(), primary);
    QCOMPARE(f.store.backupStorageKey(), backup);
    QCOMPARE(tenantScopedKey(QStringLiteral("rukkabooks_ledger_v1"), QStringLiteral("T")),
             QStringLiteral("rukkabooks_ledger_v1_T"));
}

// With no keys stored, hydrate() still ends as hydrated, and the empty document is then written to
// both keys as {"notes":[]}.
void DocumentStoreTest::firstStartLeavesEmptyDocument()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    QVERIFY(!f.store.hydrated());
    await(f.store.hydrate());
    QVERIFY(f.store.hydrated());
    QVERIFY(f.store.state().notes.isEmpty());
    await(f.store.flush());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({}));
}

// The good backup is both loaded and written back to the primary. No flush() stands between
// hydrate() and the checks, so the repair has to be finished when hydrate() is.
void DocumentStoreTest::repairsPrimaryFromBackup()
{
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_default"), "not json {");
    prefs.put(QStringLiteral("notes_v1_backup_default"), doc({"b", "a"}));
    Fixture f(prefs);
    await(f.store.hydrate());
    QCOMPARE(f.store.state().notes, (QList<QString>{"b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"b", "a"}));
    // The unreadable primary was kept aside first, under a key stamped with the UTC time.
    QCOMPARE(prefs.writes().size(), 2);
    QCOMPARE(prefs.writes()[0].key, QStringLiteral("notes_v1_default_unreadable_2024-03-05T09:07:09.123Z"));
    QCOMPARE(prefs.writes()[0].value, QByteArray("not json {"));
    QCOMPARE(prefs.writes()[1].key, QStringLiteral("notes_v1_default"));
}

// Neither text can be decoded: the primary has a number among its notes, and the backup is valid
// JSON but an array. The load then shows an empty document as hydrated but writes nothing, unlike
// a first start. The first commit copies each text to a stamped key before overwriting it.
void DocumentStoreTest::keepsUnreadableTextsUntilTheFirstChange()
{
    MemoryPreferenceStore prefs;
    // One record of an unknown kind makes the whole document unreadable; it must not be destroyed.
    const QByteArray damaged = R"({"notes":["a",42]})";
    prefs.put(QStringLiteral("notes_v1_default"), damaged);
    prefs.put(QStringLiteral("notes_v1_backup_default"), "[1,2]");
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    QVERIFY(f.store.hydrated());
    QVERIFY(f.store.state().notes.isEmpty());
    QVERIFY(prefs.writes().isEmpty());

    f.add(QStringLiteral("new"));
    await(f.store.flush());
    QStringList keys;
    for (const auto &w : prefs.writes())
        keys << w.key;
    // The order is what counts: a copy comes directly before the write that replaces its source,
    // so a stop between two writes still leaves the old text under one of the keys.
    QCOMPARE(keys,
             (QStringList{"notes_v1_default_unreadable_2024-03-05T09:07:09.123Z", "notes_v1_default",
                          "notes_v1_backup_default_unreadable_2024-03-05T09:07:09.123Z", "notes_v1_backup_default"}));
    QCOMPARE(prefs.peek(keys[0]), damaged);
    QCOMPARE(prefs.peek(keys[2]), QByteArray("[1,2]"));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"new"}));

    // Kept aside once only.
    prefs.clearWrites();
    f.add(QStringLiteral("newer"));
    await(f.store.flush());
    // The primary and the backup, with no further copies.
    QCOMPARE(prefs.writes().size(), 2);
}

void DocumentStoreTest::takesOverLegacyKeysOnlyForTheOrigin_data()
{
    QTest::addColumn<std::optional<QString>>("tenant");
    QTest::addColumn<bool>("origin");
    QTest::addColumn<bool>("takesOver");
    QTest::newRow("no session") << std::optional<QString>() << true << true;
    QTest::newRow("origin business") << std::optional<QString>(QStringLiteral("T1")) << true << true;
    QTest::newRow("other business") << std::optional<QString>(QStringLiteral("T2")) << false << false;
}

// The old texts sit under the bare keys, without a tenant suffix. They are taken over when the
// tenant source says origin; for any other business they would be somebody else's notes, so that
// row expects an empty document.
void DocumentStoreTest::takesOverLegacyKeysOnlyForTheOrigin()
{
    QFETCH(std::optional<QString>, tenant);
    QFETCH(bool, origin);
    QFETCH(bool, takesOver);
    MemoryPreferenceStore prefs;
    prefs.put(kBase, doc({"old"}));
    prefs.put(kBackupBase, doc({"old"}));
    Fixture f(prefs);
    f.tenant.tenantId = tenant;
    f.tenant.origin = origin;
    await(f.store.hydrate());
    await(f.store.flush());
    QCOMPARE(f.store.state().notes, takesOver ? QList<QString>{"old"} : QList<QString>{});
    QCOMPARE(prefs.peek(f.store.storageKey()), takesOver ? doc({"old"}) : doc({}));
    // The legacy keys stay in place.
    QCOMPARE(prefs.peek(kBase), doc({"old"}));
}

void DocumentStoreTest::appliesEarlyChangesOnTopOfTheLoadedDocument()
{
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_default"), doc({"stored"}));
    prefs.put(QStringLiteral("notes_v1_backup_default"), doc({"stored"}));
    Fixture f(prefs);
    prefs.holdReads(true);
    // The read is held, so this load is under way and unfinished while the commit below is made.
    auto loading = f.store.hydrate();
    f.add(QStringLiteral("early"), {Mutation{"x", "UPSERT", {}}});
    // Shown at once, queued to the outbox at once, but not written over the unread document.
    QCOMPARE(f.store.state().notes, QList<QString>{"early"});
    QVERIFY(!f.store.hydrated());
    QCOMPARE(f.outbox.rows.size(), 1);
    prefs.holdReads(false);
    await(std::move(loading));
    await(f.store.flush());
    QVERIFY(f.store.hydrated());
    // The commit ran first on the empty state and then on the loaded one; simply replacing the
    // state with the loaded document would lose early.
    QCOMPARE(f.store.state().notes, (QList<QString>{"early", "stored"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"early", "stored"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({"early", "stored"}));
}

// The second hydrate() is overtaken by a commit while its read is held. Its result lacks that
// commit, so it must not replace the state. Nor may the commit be applied twice, which would give
// [committed, committed, stored].
void DocumentStoreTest::dropsALoadOvertakenByACommit()
{
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_default"), doc({"stored"}));
    Fixture f(prefs);
    await(f.store.hydrate());
    prefs.holdReads(true);
    auto loading = f.store.hydrate();
    f.add(QStringLiteral("committed"));
    prefs.holdReads(false);
    await(std::move(loading));
    QCOMPARE(f.store.state().notes, (QList<QString>{"committed", "stored"}));
}

void DocumentStoreTest::writesQueuedBeforeASwitchLandUnderTheOldBusiness()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    f.tenant.tenantId = QStringLiteral("A");
    await(f.store.hydrate());
    await(f.store.flush());
    // Slow writes keep the write for A under way while the tenant changes to B. It has to use the
    // key that was current at the commit; a key looked up at write time would be B's.
    prefs.setDelayMs(20);
    f.add(QStringLiteral("for A"));
    f.tenant.tenantId = QStringLiteral("B");
    f.tenant.origin = false;
    // The state is emptied before the returned task is awaited, so A's notes are not on show while
    // B loads.
    auto reloading = f.store.reloadForCurrentTenant();
    QVERIFY(!f.store.hydrated());
    QVERIFY(f.store.state().notes.isEmpty());
    await(std::move(reloading));
    await(f.store.flush());
    QVERIFY(f.store.hydrated());
    QVERIFY(f.store.state().notes.isEmpty());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_A")), doc({"for A"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_A")), doc({"for A"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_B")), doc({}));
}

// A write here stores the whole document, so a newer state makes the ones still waiting needless.
// 200 commits may start a few writes at most, yet the last state must end up under both keys.
void DocumentStoreTest::coalescesABurstOfWrites()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    prefs.setDelayMs(5);
    for (int i = 0; i < 200; ++i)
        f.add(QString::number(i));
    await(f.store.flush());
    QCOMPARE(f.store.state().notes.size(), 200);
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), encodeNotes(f.store.state()));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), encodeNotes(f.store.state()));
    QVERIFY2(f.store.writer().writesStarted() <= 4, qPrintable(QString::number(f.store.writer().writesStarted())));
}

void DocumentStoreTest::keepsAFailedWritePendingUntilItLands_data()
{
    QTest::addColumn<QString>("failingPrefix");
    QTest::newRow("every key") << QString();
    // The primary lands, the backup does not: the whole write is still pending.
    QTest::newRow("backup only") << QStringLiteral("notes_v1_backup");
}

void DocumentStoreTest::keepsAFailedWritePendingUntilItLands()
{
    QFETCH(QString, failingPrefix);
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    // Counts changes of the problem, not failed attempts: two failed flushes leave it at 1, and
    // the recovery brings it to 2.
    int problemSignals = 0;
    QObject::connect(&f.store.writer(), &DocumentWriter::problemChanged, [&] { ++problemSignals; });
    if (failingPrefix.isEmpty())
        prefs.setFailWrites(true);
    else
        prefs.setFailWritesForPrefix(failingPrefix);

    f.add(QStringLiteral("one"));
    // flush() reports the failure to its caller, while the state stays pending and is not dropped.
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    QVERIFY(f.store.writer().problem().contains(QStringLiteral("injected write failure")));
    QCOMPARE(problemSignals, 1);
    f.add(QStringLiteral("two"));
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    // Holds for both rows: the backup still has the empty document from the first flush.
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({}));

    // Storage recovers: the pending state lands by itself, after the back-off, and the problem clears.
    prefs.setFailWrites(false);
    prefs.setFailWritesForPrefix(QString());
    // Waits with the event loop running and without calling flush(), so it must be the store's own
    // retry that writes. Both notes land together, since the pending state includes the later
    // commit.
    QTRY_COMPARE_WITH_TIMEOUT(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({"two", "one"}), 5000);
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"two", "one"}));
    QVERIFY(f.store.writer().problem().isEmpty());
    QCOMPARE(problemSignals, 2);
    await(f.store.flush());
}

void DocumentStoreTest::writesWaitForTheOutbox()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    // landed() now throws, which stands for rows that could not be stored. Were the document
    // written anyway, a stop at that moment would leave a change in the books that the outbox
    // knows nothing of.
    f.outbox.failing = true;
    f.add(QStringLiteral("a"), {Mutation{"note", "UPSERT", {}}});
    // The books are never ahead of the outbox: no write until its rows are stored.
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({}));
    QVERIFY(f.store.writer().problem().contains(QStringLiteral("outbox unavailable")));
    f.outbox.failing = false;
    // No new commit is needed: the same pending state goes out once the rows count as stored.
    await(f.store.flush());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"a"}));
    QVERIFY(f.store.writer().problem().isEmpty());
}

void DocumentStoreTest::aFailedReadIsNotAnEmptyDocument_data()
{
    QTest::addColumn<bool>("retriedByFlush");
    QTest::newRow("retried after the back-off") << false;
    QTest::newRow("retried by flush") << true;
}

void DocumentStoreTest::aFailedReadIsNotAnEmptyDocument()
{
    QFETCH(bool, retriedByFlush);
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_default"), doc({"b", "a"}));
    prefs.put(QStringLiteral("notes_v1_backup_default"), doc({"b", "a"}));
    prefs.setFailReads(true);
    Fixture f(prefs);
    // A failed read does not throw from hydrate(); it shows in loadStatus() and loadError().
    // Taking it for a missing document would let the next write replace good books with an empty
    // one.
    await(f.store.hydrate());
    QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Failed);
    QVERIFY(f.store.loadError().contains(QStringLiteral("injected read failure")));
    QVERIFY(!f.store.hydrated());

    // A change meanwhile is shown and queued, but nothing is written over the unread books.
    f.add(QStringLiteral("c"), {Mutation{"note", "UPSERT", {}}});
    QCOMPARE(f.store.state().notes, QList<QString>{"c"});
    QCOMPARE(f.outbox.rows.size(), 1);
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    QVERIFY(prefs.writes().isEmpty());

    prefs.setFailReads(false);
    // flush() tries the read again itself; the other row waits for the retry that the store starts
    // on its own.
    if (retriedByFlush)
        await(f.store.flush());
    else
        QTRY_COMPARE_WITH_TIMEOUT(f.store.loadStatus(), DocumentLoadStatus::Loaded, 10000);
    await(f.store.flush());
    QVERIFY(f.store.hydrated());
    // c was committed before the books were known and is applied again over [b, a].
    QCOMPARE(f.store.state().notes, (QList<QString>{"c", "b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"c", "b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({"c", "b", "a"}));
    QCOMPARE(prefs.writes().size(), 2); // no key kept aside: nothing was unreadable
    // Retries may add entries in between, so the test fixes the first and last status and merely
    // asks that Failed occurs.
    QCOMPARE(f.statuses.first(), DocumentLoadStatus::Loading);
    QVERIFY(f.statuses.contains(DocumentLoadStatus::Failed));
    QCOMPARE(f.statuses.last(), DocumentLoadStatus::Loaded);
}

void DocumentStoreTest::earlyChangesOutliveAnUnload_data()
{
    QTest::addColumn<bool>("switchBack");
    QTest::newRow("written where they were made") << false;
    QTest::newRow("taken over by the next load there") << true;
}

void DocumentStoreTest::earlyChangesOutliveAnUnload()
{
    // The books of T1 cannot be read; a change is made meanwhile; then the user goes to T2 (or signs
    // out). The change must reach T1's document once it can be read, and until then T1's queued rows
    // must not leave the outbox (the push deletes what it sends).
    QFETCH(bool, switchBack);
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_T1"), doc({"b", "a"}));
    prefs.setFailReads(true);
    Fixture f(prefs);
    f.tenant.tenantId = QStringLiteral("T1");
    await(f.store.hydrate());
    QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Failed);
    // The row names T1 in its payload, which ties it to those books after the session has moved
    // on.
    f.add(QStringLiteral("early"), {Mutation{"note", "UPSERT", json::object{{"note", "early"}, {"tenantId", "T1"}}}});

    f.tenant.tenantId = QStringLiteral("T2");
    // The tenant source already answers T2, so the store must remember by itself that the early
    // change belongs to T1.
    f.store.unload();
    QCOMPARE(f.store.unsettledTenants(), QStringList{QStringLiteral("T1")});
    QVERIFY(f.store.state().notes.isEmpty());
    // Still unreadable: nothing written, nothing forgotten.
    await(f.store.settleOrphans());
    // settleOrphans() could not read the books; it returns without throwing, and T1 stays on the
    // list.
    QCOMPARE(f.store.unsettledTenants(), QStringList{QStringLiteral("T1")});
    QVERIFY(prefs.writes().isEmpty());

    prefs.setFailReads(false);
    // Two ways to settle the change: coming back to T1 lets the load there take it over, while
    // staying in T2 means it has to be written to T1's keys without showing up in T2's state.
    if (switchBack) {
        f.tenant.tenantId = QStringLiteral("T1");
        await(f.store.reloadForCurrentTenant());
        QCOMPARE(f.store.state().notes, (QList<QString>{"early", "b", "a"}));
    } else {
        await(f.store.hydrate());
        await(f.store.flush());
        QVERIFY(f.store.state().notes.isEmpty()); // T2's books, untouched
    }
    await(f.store.flush());
    QVERIFY(f.store.unsettledTenants().isEmpty());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_T1")), doc({"early", "b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_T1")), doc({"early", "b", "a"}));
}

// The key holds a boolean, not a text. That counts as a failed read and not as an undecodable
// document, so no copy is set aside and the commit does not replace the value.
void DocumentStoreTest::anUnreadableKeyKindIsNeverOverwritten()
{
    MemoryPreferenceStore prefs;
    prefs.putBool(QStringLiteral("notes_v1_default"), true);
    Fixture f(prefs);
    await(f.store.hydrate());
    f.add(QStringLiteral("c"));
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Failed);
    QVERIFY(prefs.writes().isEmpty());
    // peek() still finds no text here, so the boolean was not replaced by a document.
    QVERIFY(!prefs.peek(QStringLiteral("notes_v1_default")));
}

void DocumentStoreTest::replaysQueuedChangesTheBooksLack()
{
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_T"), doc({"a"}));
    Fixture f(prefs);
    f.tenant.tenantId = QStringLiteral("T");
    const auto note = [](const char *text, const char *tenant) {
        return Mutation{"note", "UPSERT", json::object{{"note", text}, {"tenantId", tenant}}};
    };
    // Over the stored [a], the row a is already there, b matches because its tenant is trimmed, x
    // belongs to another tenant, and c goes in front of b.
    f.outbox.queued = {note("a", "T"), note("b", " T "), note("x", "other"), note("c", "T")};
    await(f.store.hydrate());
    await(f.store.flush());
    QCOMPARE(f.store.state().notes, (QList<QString>{"c", "b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_T")), doc({"c", "b", "a"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_T")), doc({"c", "b", "a"}));
    // Replayed, not queued again.
    QVERIFY(f.outbox.rows.isEmpty());
}

void DocumentStoreTest::handsMutationsToTheOutboxInOrder()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    await(f.store.hydrate());
    f.add(QStringLiteral("a"), {Mutation{"ledger_tx", "UPSERT", {}}, Mutation{"cash_entry", "UPSERT", {}}});
    f.add(QStringLiteral("remote"), {Mutation{"party", "UPSERT", {}}}, true);
    QCOMPARE(f.outbox.rows.size(), 2);
    QCOMPARE(f.outbox.rows[0].entityType, QStringLiteral("ledger_tx"));
    QCOMPARE(f.outbox.rows[1].entityType, QStringLiteral("cash_entry"));
    // A change from the server is stored but never queued again.
    QCOMPARE(f.store.state().notes, (QList<QString>{"remote", "a"}));
    await(f.store.flush());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"remote", "a"}));

    // Stamps: tenant only with a session, versions counting per stamper.
    MutationStamper stamper(f.tenant);
    // The stamper asks the tenant source at each stamp, so the session set below shows in the next
    // one. The version is its own running count, 1 then 2, and does not start again when the
    // tenant changes.
    const Mutation first = stamper.make("party", "UPSERT", json::object{{"id", "p"}});
    QCOMPARE(Json::write(first.payload), std::string(R"({"id":"p","version":1})"));
    f.tenant.tenantId = QStringLiteral("T9");
    const Mutation second = stamper.make("party", "UPSERT", json::object{{"id", "p"}});
    QCOMPARE(Json::write(second.payload), std::string(R"({"id":"p","tenantId":"T9","version":2})"));
}

void DocumentStoreTest::roundTripsThroughTheSqliteStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    {
        // The inner scope destroys this store before the file is opened again, so the second load
        // depends on what was written to it. QTemporaryDir is declared first and thus removes the
        // folder after the stores are gone.
        SqlitePreferenceStore prefs(path);
        Fixture f(prefs);
        await(f.store.hydrate());
        f.add(QStringLiteral("kept"));
        await(f.store.flush());
    }
    SqlitePreferenceStore prefs(path);
    Fixture f(prefs);
    await(f.store.hydrate());
    QCOMPARE(f.store.state().notes, QList<QString>{"kept"});
}

void DocumentStoreTest::commitsAppendToTheJournalUntilACheckpoint_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("record limit") << "limit";
    QTest::newRow("idle") << "idle";
    QTest::newRow("asked for (exit, backup)") << "asked";
    QTest::newRow("books leave memory (switch, sign-out)") << "unload";
}

void DocumentStoreTest::commitsAppendToTheJournalUntilACheckpoint()
{
    QFETCH(QString, trigger);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    SqlitePreferenceStore prefs(path);
    // The row's trigger picks the limits: 3 records, 50 ms of idle time, or limits too high to be
    // reached, so that a checkpoint comes from the call under test.
    JournalFixture f(prefs, trigger == "limit" ? 3 : 100, trigger == "idle" ? 50 : 600000);
    QVERIFY(f.store.journaled());
    await(f.store.hydrate());
    await(f.store.flush());
    const QByteArray empty = doc({});
    QCOMPARE(f.stored().primary, empty);

    // Changes go to the journal; the document stays as it was, and a load replays them in order.
    f.add(QStringLiteral("a"));
    f.add(QStringLiteral("b"));
    await(f.store.flush());
    PreferenceStore::StoredDocument stored = f.stored();
    QCOMPARE(stored.primary, empty);
    QCOMPARE(stored.backup, empty);
    // Oldest first, in the order of the commits. Replaying them puts a in front and then b, which
    // gives [b, a].
    QCOMPARE(stored.journal, (QList<QByteArray>{R"({"note":"a"})", R"({"note":"b"})"}));
    QCOMPARE(await(prefs.journaledKeys()), QStringList{QStringLiteral("notes_v1_default")});
    {
        // A second store on the same file plays the part of the next start and rebuilds the state
        // from the empty document plus two records. It makes no commits, so it adds nothing to the
        // journal.
        SqlitePreferenceStore again(path);
        JournalFixture g(again);
        await(g.store.hydrate());
        QCOMPARE(g.store.state().notes, (QList<QString>{"b", "a"}));
        QCOMPARE(g.store.journalRecords(), 2);
    }

    // The checkpoint writes both texts whole and starts an empty journal.
    if (trigger == "limit")
        f.add(QStringLiteral("c"));
    else if (trigger == "idle")
        QTRY_COMPARE(f.store.journalRecords(), 0);
    else if (trigger == "unload")
        f.store.unload();
    else
        await(f.store.checkpoint());
    // In the limit row, c is the third record and reaches the limit of 3, so the checkpoint
    // happens without being asked for.
    await(f.store.flush());
    QVERIFY(await(prefs.journaledKeys()).isEmpty());
    // unload() emptied the state, so the books have to be loaded again before d is committed
    // below.
    if (trigger == "unload")
        await(f.store.hydrate());
    // c was added in the limit row alone.
    const QByteArray whole = trigger == "limit" ? doc({"c", "b", "a"}) : doc({"b", "a"});
    stored = f.stored();
    QCOMPARE(stored.primary, whole);
    QCOMPARE(stored.backup, whole);
    QVERIFY(stored.journal.isEmpty());
    QCOMPARE(f.store.journalRecords(), 0);

    // Appends go on after it.
    f.add(QStringLiteral("d"));
    await(f.store.flush());
    QCOMPARE(f.stored().journal, QList<QByteArray>{R"({"note":"d"})"});
    SqlitePreferenceStore again(path);
    JournalFixture g(again);
    await(g.store.hydrate());
    QCOMPARE(g.store.state().notes.first(), QStringLiteral("d"));
    // d on top of [c, b, a] makes 4 notes, on top of [b, a] it makes 3.
    QCOMPARE(g.store.state().notes.size(), whole == doc({"c", "b", "a"}) ? 4 : 3);
}

void DocumentStoreTest::aDocumentWrittenBeforeTheJournalOpensAsBefore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    {
        // A folder of an earlier version: the document alone, in a file with no journal beside it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE preferences (key TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, "
                                      "value BLOB NOT NULL)")));
        for (const char *key : {"notes_v1_default", "notes_v1_backup_default"}) {
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO preferences VALUES(?, 's', ?)")));
            q.addBindValue(QString::fromLatin1(key));
            q.addBindValue(doc({"old"}));
            QVERIFY(q.exec());
        }
        // The query and the connection must be finished and out of scope before removeDatabase()
        // below, or Qt warns that the connection is still in use.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    QVERIFY(!QFile::exists(SqlitePreferenceStore::journalFilePath(path)));

    SqlitePreferenceStore prefs(path);
    JournalFixture f(prefs);
    await(f.store.hydrate());
    QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Loaded);
    QCOMPARE(f.store.state().notes, QList<QString>{"old"});
    f.add(QStringLiteral("new"));
    await(f.store.flush());
    // Opening and changing old books does not rewrite them: the new note is in the journal while
    // the document still says old.
    QCOMPARE(f.stored().primary, doc({"old"}));
    QCOMPARE(f.stored().journal.size(), 1);
    QVERIFY(QFile::exists(SqlitePreferenceStore::journalFilePath(path)));
}

void DocumentStoreTest::anUnreadableJournalRecordIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    {
        SqlitePreferenceStore prefs(path);
        JournalFixture f(prefs);
        await(f.store.hydrate());
        f.add(QStringLiteral("a"));
        await(f.store.flush());
        // Goes straight to the PreferenceStore, past commit(), so the journal holds a, this record
        // and b. It is valid JSON, but the replayer throws because it has no note.
        await(prefs.appendJournal(QStringLiteral("notes_v1_default"), {QByteArray(R"({"nothing":1})")}));
        f.add(QStringLiteral("b"));
        await(f.store.flush());
    }
    SqlitePreferenceStore prefs(path);
    JournalFixture f(prefs);
    await(f.store.hydrate());
    // Refused with the reason, never read as books without that change (or without those after it).
    QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Failed);
    // The position counts from 1, so the record between a and b is change 2.
    QVERIFY2(f.store.loadError().contains(QStringLiteral("change 2 of 3")), qPrintable(f.store.loadError()));
    QVERIFY(!f.store.hydrated());
    // A change made meanwhile waits; nothing is written over the stored books or their journal.
    f.add(QStringLiteral("later"));
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    const PreferenceStore::StoredDocument stored = f.stored();
    QCOMPARE(stored.primary, doc({}));
    // These are a, the record without a note, and b; later has not been appended.
    QCOMPARE(stored.journal.size(), 3);
}

void DocumentStoreTest::aFailedAppendStaysInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    SqlitePreferenceStore prefs(path);
    JournalFixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    // The outbox fails: no record may land before its rows, and none is lost or reordered meanwhile.
    f.outbox.failing = true;
    f.add(QStringLiteral("a"));
    QVERIFY_THROWS_EXCEPTION(DocumentStorageError, await(f.store.flush()));
    f.add(QStringLiteral("b"));
    // a was committed and flushed in vain, b only committed, and neither record may be in the
    // journal while landed() throws.
    QVERIFY(f.stored().journal.isEmpty());
    QVERIFY(!f.store.writer().problem().isEmpty());
    f.outbox.failing = false;
    await(f.store.flush());
    // One flush lands both records in commit order; the other way round they would replay to [a,
    // b] instead of [b, a].
    QCOMPARE(f.stored().journal, (QList<QByteArray>{R"({"note":"a"})", R"({"note":"b"})"}));
    QVERIFY(f.store.writer().problem().isEmpty());
}

void DocumentStoreTest::booksOpenFromTheirWholeDocumentBesideADamagedJournalFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    {
        SqlitePreferenceStore prefs(path);
        JournalFixture f(prefs);
        await(f.store.hydrate());
        f.add(QStringLiteral("a"));
        // Puts a into the whole document. b, added after it, stays in the journal, so the damage
        // below can cost b but not a.
        await(f.store.checkpoint());
        f.add(QStringLiteral("b"));
        await(f.store.flush());
        QCOMPARE(f.stored().journal.size(), 1);
    }
    QFile journal(SqlitePreferenceStore::journalFilePath(path));
    // Done after the store is gone. 8192 bytes of x do not start with an SQLite header, so the
    // file cannot be read as a database.
    QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
    journal.write(QByteArray(8192, 'x'));
    journal.close();

    // Not locked out: the books load from the last whole document and take changes again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("journal file .* is damaged")));
    {
        // The warning is announced above, before this store opens, and Qt Test fails the test if
        // the message does not appear.
        SqlitePreferenceStore prefs(path);
        JournalFixture f(prefs);
        await(f.store.hydrate());
        QCOMPARE(f.store.loadStatus(), DocumentLoadStatus::Loaded);
        // b was in the damaged journal alone and is gone with it.
        QCOMPARE(f.store.state().notes, QList<QString>{"a"});
        f.add(QStringLiteral("c"));
        await(f.store.flush());
    }
    SqlitePreferenceStore prefs(path);
    JournalFixture f(prefs);
    await(f.store.hydrate());
    // A further start finds c, so a change made after the damage is kept like any other.
    QCOMPARE(f.store.state().notes, (QList<QString>{"c", "a"}));
}

// Runs with an event loop but no GUI, which the retry and idle timers need. The .moc include has
// to follow the class that uses Q_OBJECT.
QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "test_document_store.moc"
