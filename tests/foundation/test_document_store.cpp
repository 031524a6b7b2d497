#include "document_store.h"
#include "json_read.h"
#include "memory_preference_store.h"
#include "sqlite_preference_store.h"

#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"

namespace {

// A small document: {"notes":["a","b"]}, newest first.
struct NotesState {
    QList<QString> notes;
    bool hydrated = false;
};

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

class FakeTenant final : public TenantContext {
public:
    std::optional<QString> tenantId;
    bool origin = true;
    std::optional<QString> sessionTenantId() const override { return tenantId; }
    bool isOriginTenant() const override { return origin; }
};

class RecordingOutbox final : public OutboxWriter {
public:
    QList<Mutation> rows;
    void enqueue(const Mutation &m) override { rows.append(m); }
};

const QString kBase = QStringLiteral("notes_v1");
const QString kBackupBase = QStringLiteral("notes_v1_backup");

struct Fixture {
    PreferenceStore &prefs;
    FakeTenant tenant;
    FakeClock clock{DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000), 300};
    RecordingOutbox outbox;
    int notifications = 0;
    DocumentStore<NotesState> store;

    explicit Fixture(PreferenceStore &p)
        : prefs(p)
        , store({kBase, kBackupBase, NotesState{}, decodeNotes, encodeNotes},
                DocumentStoreServices{p, tenant, clock, &outbox}, [this] { ++notifications; })
    {
    }

    void add(const QString &note, QList<Mutation> mutations = {}, bool fromRemote = false)
    {
        store.commit(
            [note](NotesState s) {
                s.notes.prepend(note);
                return s;
            },
            mutations, fromRemote);
    }
};

} // namespace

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
    void dropsAFailedWriteAndRewritesOnTheNextChange();
    void readFailureLeavesStorageAlone();
    void handsMutationsToTheOutboxInOrder();
    void roundTripsThroughTheSqliteStore();
};

void DocumentStoreTest::scopesKeysByTenant_data()
{
    QTest::addColumn<std::optional<QString>>("tenant");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("backup");
    QTest::newRow("no session") << std::optional<QString>() << "notes_v1_default"
                                << "notes_v1_backup_default";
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
    f.tenant.tenantId = tenant;
    QCOMPARE(f.store.storageKey(), primary);
    QCOMPARE(f.store.backupStorageKey(), backup);
    QCOMPARE(tenantScopedKey(QStringLiteral("rukkabooks_ledger_v1"), QStringLiteral("T")),
             QStringLiteral("rukkabooks_ledger_v1_T"));
}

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
    QCOMPARE(f.store.state().notes, (QList<QString>{"early", "stored"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"early", "stored"}));
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_backup_default")), doc({"early", "stored"}));
}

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
    prefs.setDelayMs(20);
    f.add(QStringLiteral("for A"));
    f.tenant.tenantId = QStringLiteral("B");
    f.tenant.origin = false;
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

void DocumentStoreTest::dropsAFailedWriteAndRewritesOnTheNextChange()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    prefs.setFailWrites(true);
    f.add(QStringLiteral("one"));
    await(f.store.flush());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({}));
    prefs.setFailWrites(false);
    f.add(QStringLiteral("two"));
    await(f.store.flush());
    QCOMPARE(prefs.peek(QStringLiteral("notes_v1_default")), doc({"two", "one"}));
}

void DocumentStoreTest::readFailureLeavesStorageAlone()
{
    MemoryPreferenceStore prefs;
    prefs.put(QStringLiteral("notes_v1_default"), doc({"stored"}));
    prefs.setFailReads(true);
    Fixture f(prefs);
    await(f.store.hydrate());
    await(f.store.flush());
    QVERIFY(f.store.hydrated());
    QVERIFY(f.store.state().notes.isEmpty());
    QVERIFY(prefs.writes().isEmpty());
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

QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "test_document_store.moc"
