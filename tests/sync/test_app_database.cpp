/*
 * Checks how AppDatabase and DatabaseOutboxWriter keep a queue of changes, pull positions and
 * refused changes in one SQLite file. A test enqueues mutations through the writer, which returns
 * before the rows are stored, awaits landed() to know they are, and then reads them back through
 * AppDatabase. Where the stored form matters, an Inspector looks at the same file over a
 * connection of its own. Fake clock and id sources make times and keys predictable, so expected
 * rows can be written as constants. Each test works in a temporary folder of its own, so none
 * depends on what another has left behind.
 */
#include "app_database.h"
#include "database_outbox_writer.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace {

// The file as the schema defines it, written out independently of the code that creates it.
const QStringList kTables = {"parties",    "ledger_transactions", "cashbook_entries", "sync_outbox",
                             "sync_state", "sync_cursors",        "sync_refused"};

// SQLite keeps the text of a CREATE TABLE statement in sqlite_master, so even a change of spacing
// or quoting makes the comparison fail. A new column has to be entered both here and in kColumns.
const QHash<QString, QString>
    kCreateStatements =
        {
            {"parties",
             R"(CREATE TABLE "parties" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, "type" TEXT NOT NULL, "name" TEXT NOT NULL, "phone" TEXT, "opening_balance" INTEGER NOT NULL DEFAULT 0, "credit_limit" INTEGER, "is_deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("is_deleted" IN (0, 1)), "version" INTEGER NOT NULL DEFAULT 1, "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, "is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"},
            {"ledger_transactions",
             R"(CREATE TABLE "ledger_transactions" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, "party_id" TEXT NOT NULL, "amount" INTEGER NOT NULL, "transaction_type" TEXT NOT NULL, "payment_method" TEXT NOT NULL, "transaction_date" INTEGER NOT NULL, "note" TEXT, "bill_image_url" TEXT, "reversal_of_id" TEXT, "version" INTEGER NOT NULL DEFAULT 1, "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, "is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"},
            {"cashbook_entries",
             R"(CREATE TABLE "cashbook_entries" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, "amount" INTEGER NOT NULL, "flow_type" TEXT NOT NULL, "category" TEXT NOT NULL, "linked_transaction_id" TEXT, "entry_date" INTEGER NOT NULL, "note" TEXT, "created_at" INTEGER NOT NULL, "is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"},
            {"sync_outbox",
             R"(CREATE TABLE "sync_outbox" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "idempotency_key" TEXT NOT NULL UNIQUE, "entity_type" TEXT NOT NULL, "operation" TEXT NOT NULL, "payload_json" TEXT NOT NULL, "retry_count" INTEGER NOT NULL DEFAULT 0, "last_error" TEXT, "created_at" INTEGER NOT NULL))"},
            {"sync_state",
             R"(CREATE TABLE "sync_state" ("id" INTEGER NOT NULL, "device_id" TEXT NOT NULL, "server_cursor" INTEGER NOT NULL DEFAULT 0, "last_pulled_at" INTEGER, "last_pushed_at" INTEGER, PRIMARY KEY ("id")))"},
            {"sync_cursors",
             R"(CREATE TABLE "sync_cursors" ("user_id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, "server_cursor" INTEGER NOT NULL DEFAULT 0, "caught_up" INTEGER NOT NULL DEFAULT 0 CHECK ("caught_up" IN (0, 1)), "last_pulled_at" INTEGER, PRIMARY KEY ("user_id", "tenant_id")))"},
            {"sync_refused",
             R"(CREATE TABLE "sync_refused" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "idempotency_key" TEXT NOT NULL UNIQUE, "entity_type" TEXT NOT NULL, "operation" TEXT NOT NULL, "payload_json" TEXT NOT NULL, "created_at" INTEGER NOT NULL, "refused_at" INTEGER NOT NULL, "reason" TEXT NOT NULL, "resent_key" TEXT UNIQUE))"},
};

// PRAGMA table_info rows: "name type notnull default pk", default "-" when there is none.
const QHash<QString, QStringList> kColumns = {
    {"parties",
     {"id TEXT 1 - 1", "tenant_id TEXT 1 - 0", "type TEXT 1 - 0", "name TEXT 1 - 0", "phone TEXT 0 - 0",
      "opening_balance INTEGER 1 0 0", "credit_limit INTEGER 0 - 0", "is_deleted INTEGER 1 0 0",
      "version INTEGER 1 1 0", "created_at INTEGER 1 - 0", "updated_at INTEGER 1 - 0", "is_synced INTEGER 1 0 0"}},
    {"ledger_transactions",
     {"id TEXT 1 - 1", "tenant_id TEXT 1 - 0", "party_id TEXT 1 - 0", "amount INTEGER 1 - 0",
      "transaction_type TEXT 1 - 0", "payment_method TEXT 1 - 0", "transaction_date INTEGER 1 - 0", "note TEXT 0 - 0",
      "bill_image_url TEXT 0 - 0", "reversal_of_id TEXT 0 - 0", "version INTEGER 1 1 0", "created_at INTEGER 1 - 0",
      "updated_at INTEGER 1 - 0", "is_synced INTEGER 1 0 0"}},
    {"cashbook_entries",
     {"id TEXT 1 - 1", "tenant_id TEXT 1 - 0", "amount INTEGER 1 - 0", "flow_type TEXT 1 - 0", "category TEXT 1 - 0",
      "linked_transaction_id TEXT 0 - 0", "entry_date INTEGER 1 - 0", "note TEXT 0 - 0", "created_at INTEGER 1 - 0",
      "is_synced INTEGER 1 0 0"}},
    {"sync_outbox",
     {"id INTEGER 1 - 1", "idempotency_key TEXT 1 - 0", "entity_type TEXT 1 - 0", "operation TEXT 1 - 0",
      "payload_json TEXT 1 - 0", "retry_count INTEGER 1 0 0", "last_error TEXT 0 - 0", "created_at INTEGER 1 - 0"}},
    {"sync_state",
     {"id INTEGER 1 - 1", "device_id TEXT 1 - 0", "server_cursor INTEGER 1 0 0", "last_pulled_at INTEGER 0 - 0",
      "last_pushed_at INTEGER 0 - 0"}},
    {"sync_cursors",
     {"user_id TEXT 1 - 1", "tenant_id TEXT 1 - 2", "server_cursor INTEGER 1 0 0", "caught_up INTEGER 1 0 0",
      "last_pulled_at INTEGER 0 - 0"}},
    {"sync_refused",
     {"id INTEGER 1 - 1", "idempotency_key TEXT 1 - 0", "entity_type TEXT 1 - 0", "operation TEXT 1 - 0",
      "payload_json TEXT 1 - 0", "created_at INTEGER 1 - 0", "refused_at INTEGER 1 - 0", "reason TEXT 1 - 0",
      "resent_key TEXT 0 - 0"}},
};

// User and business differ between the two owners, so a test can also cross them, as with Ali's
// user id and Bano's business, and show that a position belongs to the pair and not to either
// half.
const CursorOwner kAli{QStringLiteral("user-ali"), QStringLiteral("shop-ali")};
const CursorOwner kBano{QStringLiteral("user-bano"), QStringLiteral("shop-bano")};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after. QTest needs the metatypes for the data
// columns of upgradesAnOlderFile.
Q_DECLARE_METATYPE(CursorOwner)
Q_DECLARE_METATYPE(PullPosition)

namespace {

// A second connection to the same file, on the test's own thread, for looking at what was stored.
class Inspector {
public:
    // Qt finds connections by name, and adding a second one under a name in use replaces the
    // first. The counter gives each Inspector its own name, so several can exist in one test run.
    explicit Inspector(const QString &path)
        : m_name(QStringLiteral("inspector-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // Qt warns and breaks queries if a connection is removed while a QSqlDatabase handle to it
    // exists. The handle used for closing is a temporary that is gone by the end of its statement,
    // so the removal comes after it.
    ~Inspector()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Every row of the query, fields joined by '|', NULL shown as "-".
    QStringList rows(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        // A failing statement ends the whole test program with its text and SQLite's message, so
        // callers need no error check of their own.
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        QStringList out;
        // A statement without a result, such as CREATE or UPDATE, gives no rows here and returns
        // an empty list; exec() relies on this.
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields << (query.value(i).isNull() ? QStringLiteral("-") : query.value(i).toString());
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    // The first row with its fields joined as in rows(), so a query for several columns gives one
    // string such as "text|integer|0". No row at all gives an empty string.
    QString value(const QString &sql) const
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }
    void exec(const QString &sql) const { rows(sql); }

private:
    static inline int s_count = 0;
    QString m_name;
};

// Hands out the same id every time, to collide on the idempotency key.
class RepeatingUuidSource final : public UuidSource {
public:
    QString newId() override { return QStringLiteral("00000000-0000-4000-8000-00000000000a"); }
};

// Members are built from top to bottom and destroyed in reverse. The clock and id source therefore
// exist before the database and writer that are given them, and the folder is removed last, after
// both are gone.
struct Fixture {
    QTemporaryDir dir;
    FakeClock clock{DateTime::fromParts(2024, 3, 5, 15, 15, 42, 870000), 300}; // 10:15:42.870 UTC
    FakeUuidSource uuids;
    AppDatabase db{dir.path(), clock};
    DatabaseOutboxWriter writer{db, uuids, clock};

    // Returns as soon as the writer has taken the change. The key comes from uuids: in a new
    // Fixture the first three calls give keys ending in 1, 2 and 3, which tests use to name a row.
    void queue(const QString &entityType, const QString &operation, json::object payload = {})
    {
        writer.enqueue(Mutation{entityType, operation, std::move(payload)});
    }
    // Every insert issued so far has run and reported back.
    void settleInserts()
    {
        // landed() throws when a row could not be stored, so this is for tests that expect the
        // writer to succeed or to have dropped what it cannot store.
        await(writer.landed());
        // A failed QCOMPARE leaves only this helper; QTest records the failure, but the calling
        // test goes on.
        QCOMPARE(writer.inFlight(), 0);
    }
};

// Keeps the order of the rows, so comparing the result checks the order of the queue as well as
// its contents.
QList<qint64> ids(const QList<SyncOutboxData> &rows)
{
    QList<qint64> out;
    for (const SyncOutboxData &row : rows)
        out << row.id;
    return out;
}

} // namespace

// QTest runs the private slots as test functions. A slot ending in _data is not a test itself but
// supplies the rows for the slot of the same name, which then runs once per row.
class AppDatabaseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createsTheFileWithItsSchemaOnFirstUse();
    void keepsAnExistingFile();
    void neverReusesOutboxIds();
    void queuesMutationsAsRows_data();
    void queuesMutationsAsRows();
    void storesWholeSecondsFloored_data();
    void storesWholeSecondsFloored();
    void readsTheOldest200();
    void keepsACursorPerUserAndBusiness();
    void upgradesAnOlderFile_data();
    void upgradesAnOlderFile();
    void refusedChangesLeaveTheQueue();
    void sendsOnlyRowsOfAKnownBusiness();
    void storesTheRowsOfOneCommitTogether();
    void dropsFailedInserts();
    void retriesFailedInsertsInOrder();
    void reportsReadFailures();
};

void AppDatabaseTest::createsTheFileWithItsSchemaOnFirstUse()
{
    Fixture f;
    // The name is written out and not taken from AppDatabase::fileName(), so a changed name fails
    // here. Under another name the data in an existing folder would no longer be found.
    const QString path = QDir(f.dir.path()).filePath(QStringLiteral("rukkabooks.sqlite"));
    QCOMPARE(f.db.filePath(), path);
    // Creating the object opens nothing; the first statement does.
    QVERIFY(!QFile::exists(path));
    // SQLite on Unix consults this variable when it places temporary files, so it is checked
    // before the first statement opens the database.
    QCOMPARE(qEnvironmentVariable("SQLITE_TMPDIR"), QDir::tempPath());
    // The read that opens the file also shows that an owner without a stored position gets a
    // default PullPosition and no error.
    QCOMPARE(await(f.db.readCursor(kAli)), PullPosition{});
    QVERIFY(QFile::exists(path));

    // Made only after the existence check above, because an SQLite connection can create a missing
    // file itself and would hide that AppDatabase had not.
    Inspector inspect(path);
    QCOMPARE(inspect.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
    // Tables in creation order with their exact text; besides them only the indexes SQLite makes for
    // primary keys and UNIQUE, and its AUTOINCREMENT bookkeeping. No views, triggers or own indexes.
    QStringList tables;
    // sqlite_master gets a row for each object as it is created, so ordering by rowid gives
    // creation order, which the comparison with kTables depends on.
    const QStringList master =
        inspect.rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"));
    for (const QString &row : master) {
        // Splitting works because no schema statement contains the '|' that rows() puts between
        // fields. Fields are type, name, table and SQL text.
        const QStringList fields = row.split(QLatin1Char('|'));
        if (fields[0] == QLatin1String("table") && fields[1] == QLatin1String("sqlite_sequence"))
            continue;
        if (fields[0] == QLatin1String("index")) {
            // SQLite stores no SQL text for the indexes it makes itself, which rows() shows as
            // "-". An index made by a CREATE INDEX statement has text and fails here.
            QVERIFY2(fields[1].startsWith(QLatin1String("sqlite_autoindex_")) && fields[3] == QLatin1String("-"),
                     qPrintable(row));
            continue;
        }
        QCOMPARE(fields[0], QStringLiteral("table"));
        // An unexpected table has no entry in the hash, so value() gives an empty string and the
        // comparison fails for it too.
        QCOMPARE(fields[3], kCreateStatements.value(fields[1]));
        tables << fields[1];
    }
    QCOMPARE(tables, kTables);
    // sync_state is absent because an INTEGER primary key is the rowid itself and needs no index.
    // For the same reason sync_outbox has one index, for its unique key, and sync_refused has two,
    // for idempotency_key and resent_key.
    QCOMPARE(inspect.rows(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY tbl_name")),
             (QStringList{"cashbook_entries", "ledger_transactions", "parties", "sync_cursors", "sync_outbox",
                          "sync_refused", "sync_refused"}));

    for (const QString &table : kTables) {
        QStringList columns;
        // The column name notnull is quoted because NOTNULL is also an SQLite operator. For a
        // composite key, pk gives the place in the key, hence 1 and 2 in sync_cursors.
        for (const QString &row : inspect.rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk "
                                                              "FROM pragma_table_info('%1') ORDER BY cid")
                                                   .arg(table)))
            columns << QString(row).replace(QLatin1Char('|'), QLatin1Char(' '));
        QCOMPARE(columns, kColumns.value(table));
        // The tables are empty although readCursor has run, so reading a missing position stores
        // nothing.
        QCOMPARE(inspect.value(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringLiteral("0"));
    }
}

void AppDatabaseTest::keepsAnExistingFile()
{
    QTemporaryDir dir;
    FakeClock clock;
    FakeUuidSource uuids;
    {
        // The inner block ends the life of the first database and writer, so the second
        // AppDatabase has to open the file from disk.
        AppDatabase db(dir.path(), clock);
        DatabaseOutboxWriter writer(db, uuids, clock);
        writer.enqueue(Mutation{"party", "UPSERT", json::object{{"id", "p1"}}});
        // landed() is not awaited here: a read issued after enqueue() already sees the row.
        QCOMPARE(await(db.pendingOutbox()).size(), 1);
    }
    AppDatabase db(dir.path(), clock);
    const QList<SyncOutboxData> rows = await(db.pendingOutbox());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].payloadJson, QStringLiteral(R"({"id":"p1"})"));
}

void AppDatabaseTest::neverReusesOutboxIds()
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.queue("party", "UPSERT");
    await(f.writer.landed());
    const QList<SyncOutboxData> first = await(f.db.pendingOutbox());
    // Ids start at 1 and follow the order of enqueueing.
    QCOMPARE(ids(first), (QList<qint64>{1, 2, 3, 4, 5}));
    for (const SyncOutboxData &row : first)
        await(f.db.deleteOutbox(row.idempotencyKey));
    QVERIFY(await(f.db.pendingOutbox()).isEmpty());

    f.queue("party", "UPSERT");
    await(f.writer.landed());
    // The table is empty at this point, and a plain rowid would start again at 1. AUTOINCREMENT
    // remembers the highest id ever given out, so the next is 6.
    QCOMPARE(ids(await(f.db.pendingOutbox())), QList<qint64>{6});
    // Also across a reopen of the file.
    f.db.close();
    // The inner reads run first and supply the key of row 6. They also show that a closed database
    // opens again by itself on the next statement.
    await(f.db.deleteOutbox(await(f.db.pendingOutbox()).first().idempotencyKey));
    f.db.close();
    f.queue("party", "UPSERT");
    await(f.writer.landed());
    // Row 6 was deleted and the file closed before this insert, so 7 can only come from the
    // counter that SQLite keeps in the file, not from memory.
    QCOMPARE(ids(await(f.db.pendingOutbox())), QList<qint64>{7});

    // Deleting confirms exactly the row with that key.
    f.queue("cash_entry", "UPSERT");
    await(f.writer.landed());
    const QList<SyncOutboxData> two = await(f.db.pendingOutbox());
    // two[1] is row 8, so row 7 has to remain although it is older.
    await(f.db.deleteOutbox(two[1].idempotencyKey));
    QCOMPARE(ids(await(f.db.pendingOutbox())), QList<qint64>{7});
    f.settleInserts();
}

void AppDatabaseTest::queuesMutationsAsRows_data()
{
    QTest::addColumn<QString>("entityType");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("payload"); // JSON text handed in, empty for no payload
    QTest::addColumn<QString>("storedEntityType");
    QTest::addColumn<QString>("storedOperation");
    QTest::addColumn<QString>("storedPayload");

    QTest::newRow("complete") << "ledger_tx"
                              << "DELETE"
                              << R"({"id":"e1","tenantId":"T","version":3})"
                              << "ledger_tx"
                              << "DELETE"
                              << R"({"id":"e1","tenantId":"T","version":3})";
    // Guards the payload text through parsing and writing: keys are not sorted, 1.0 does not
    // become 1, the ü is not escaped and a null member is kept.
    QTest::newRow("keys keep their order") << "party"
                                           << "UPSERT"
                                           << R"({"z":1,"a":[1.0,"ü"],"m":null})"
                                           << "party"
                                           << "UPSERT"
                                           << R"({"z":1,"a":[1.0,"ü"],"m":null})";
    QTest::newRow("no payload") << "cash_entry"
                                << "UPSERT"
                                << ""
                                << "cash_entry"
                                << "UPSERT"
                                << "{}";
    // Missing names are replaced and not rejected: an empty entity type becomes "unknown" here,
    // and in the next row an empty operation becomes "UPSERT". The field that was given stays as
    // it is.
    QTest::newRow("no entity type") << ""
                                    << "SOFT_DELETE"
                                    << "{}"
                                    << "unknown"
                                    << "SOFT_DELETE"
                                    << "{}";
    QTest::newRow("no operation") << "party"
                                  << ""
                                  << "{}"
                                  << "party"
                                  << "UPSERT"
                                  << "{}";
}

void AppDatabaseTest::queuesMutationsAsRows()
{
    QFETCH(QString, entityType);
    QFETCH(QString, operation);
    QFETCH(QString, payload);
    QFETCH(QString, storedEntityType);
    QFETCH(QString, storedOperation);
    QFETCH(QString, storedPayload);
    Fixture f;
    json::object object;
    // Empty text is no JSON document, so it is not parsed; the object stays empty and the row must
    // hold "{}".
    if (!payload.isEmpty())
        object = Json::parse(payload.toStdString())->as_object();
    f.queue(entityType, operation, object);
    f.settleInserts();

    const QList<SyncOutboxData> rows = await(f.db.pendingOutbox());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].idempotencyKey, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    QCOMPARE(rows[0].entityType, storedEntityType);
    QCOMPARE(rows[0].operation, storedOperation);
    QCOMPARE(rows[0].payloadJson, storedPayload);
    QCOMPARE(rows[0].retryCount, 0);
    QCOMPARE(rows[0].lastError, std::nullopt);
    // Stored as SQL text, not as a blob.
    Inspector inspect(f.db.filePath());
    // SQLite lets a TEXT column hold a blob, so the declared column type proves nothing; typeof
    // reports how each value is really stored.
    QCOMPARE(inspect.value(QStringLiteral("SELECT typeof(payload_json), typeof(idempotency_key), "
                                          "typeof(created_at), retry_count, last_error FROM sync_outbox")),
             QStringLiteral("text|text|integer|0|-"));
}

void AppDatabaseTest::storesWholeSecondsFloored_data()
{
    QTest::addColumn<DateTime>("queuedAt"); // UTC
    QTest::addColumn<qint64>("storedSeconds");
    QTest::newRow("drops the fraction") << DateTime::fromParts(2024, 3, 5, 10, 15, 42, 870000, true)
                                        << qint64(1709633742);
    // Half a second before 1970 is -500000 microseconds. Flooring gives -1, while integer
    // division, which rounds towards zero, would give 0 and move the time into 1970.
    QTest::newRow("floors before 1970") << DateTime::fromParts(1969, 12, 31, 23, 59, 59, 500000, true) << qint64(-1);
}

void AppDatabaseTest::storesWholeSecondsFloored()
{
    QFETCH(DateTime, queuedAt);
    QFETCH(qint64, storedSeconds);
    Fixture f;
    // The clock holds local time, so the 300 minutes are added here and have to be taken off again
    // before storing. If they were not, the first row would be 18000 seconds too late, at
    // 1709651742 and not 1709633742.
    f.clock.set(DateTime(queuedAt.micros() + qint64(300) * 60'000'000, false)); // local is UTC+5
    f.queue("party", "UPSERT");
    await(f.writer.landed());
    const QList<SyncOutboxData> rows = await(f.db.pendingOutbox());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].createdAt, DateTime(storedSeconds * 1'000'000, true));
    // Reads the bare number as well, since the check above passes through AppDatabase's own
    // conversion and could not show an error made the same way in both directions.
    QCOMPARE(Inspector(f.db.filePath()).value(QStringLiteral("SELECT created_at FROM sync_outbox")),
             QString::number(storedSeconds));
    f.settleInserts();
}

void AppDatabaseTest::readsTheOldest200()
{
    Fixture f;
    // 205 rows less the one deleted leave 204, more than one batch of 200. With id 2 gone the
    // batch is id 1 and ids 3 to 201, so the gap does not shorten it.
    for (int i = 0; i < 205; ++i)
        f.queue("party", "UPSERT", json::object{{"n", i}});
    await(f.writer.landed());
    await(f.db.deleteOutbox(QStringLiteral("00000000-0000-4000-8000-000000000002")));
    const QList<SyncOutboxData> rows = await(f.db.pendingOutbox());
    QCOMPARE(rows.size(), 200);
    QCOMPARE(await(f.db.outboxCount()), qint64(204)); // all of them, not one batch
    QCOMPARE(rows.first().id, 1);
    QCOMPARE(rows[1].id, 3);
    QCOMPARE(rows.last().id, 201);
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i - 1].id < rows[i].id);
    f.settleInserts();
}

void AppDatabaseTest::keepsACursorPerUserAndBusiness()
{
    Fixture f;
    QCOMPARE(await(f.db.readCursor(kAli)), PullPosition{});
    QCOMPARE(await(f.db.readSyncState()), std::nullopt);

    await(f.db.saveCursor(kAli, PullPosition{57, true}, QStringLiteral("device-1")));
    QCOMPARE(await(f.db.readCursor(kAli)), (PullPosition{57, true}));
    // Another user, and the same user's other business, start from the beginning.
    QCOMPARE(await(f.db.readCursor(kBano)), PullPosition{});
    // Ali's user with Bano's business is a pair of its own, although each half appears in an owner
    // used here.
    QCOMPARE(await(f.db.readCursor(CursorOwner{kAli.userId, kBano.tenantId})), PullPosition{});
    await(f.db.saveCursor(kBano, PullPosition{3, false}, QStringLiteral("device-2")));
    QCOMPARE(await(f.db.readCursor(kAli)), (PullPosition{57, true}));
    QCOMPARE(await(f.db.readCursor(kBano)), (PullPosition{3, false}));

    // The machine's row keeps the device and the time of the last pull, and leaves the push time alone.
    SyncStateData expected;
    // Saving a position also updates the single row of sync_state. The time is the clock's
    // 10:15:42.870 UTC cut to whole seconds, and the device is the one of the latest save, not of
    // the first.
    expected.id = 1;
    expected.deviceId = QStringLiteral("device-2");
    expected.lastPulledAt = DateTime::fromParts(2024, 3, 5, 10, 15, 42, 0, true);
    QCOMPARE(await(f.db.readSyncState()), expected);
    Inspector inspect(f.db.filePath());
    // Set through the second connection so that the next save has a push time it could wrongly
    // overwrite.
    inspect.exec(QStringLiteral("UPDATE sync_state SET last_pushed_at = 1700000000"));
    f.clock.advanceSeconds(60);
    await(f.db.saveCursor(kAli, PullPosition{99, true}, std::nullopt));
    // Without a device id the save writes "unknown-device" over device-2. The server_cursor column
    // stays 0 although 99 was saved, as positions live in sync_cursors. The pull time moved on by
    // 60 seconds, from 1709633742 to 1709633802.
    QCOMPARE(inspect.rows(QStringLiteral("SELECT * FROM sync_state")),
             QStringList{QStringLiteral("1|unknown-device|0|1709633802|1700000000")});

    // A business deleted from this machine leaves no position behind.
    await(f.db.forgetCursors(kAli.tenantId));
    QCOMPARE(await(f.db.readCursor(kAli)), PullPosition{});
    QCOMPARE(await(f.db.readCursor(kBano)), (PullPosition{3, false}));
}

void AppDatabaseTest::upgradesAnOlderFile_data()
{
    QTest::addColumn<QString>("claimingDevice");
    QTest::addColumn<CursorOwner>("owner");
    QTest::addColumn<PullPosition>("aliGets");
    // The old cursor goes only to the device named in the old sync_state row, device-ali, and
    // keeps its value 41. Bano's row claims with another device, so after it not even Ali has a
    // position.
    QTest::newRow("the same device takes it over") << "device-ali" << kAli << PullPosition{41, true};
    QTest::newRow("another device starts again") << "device-bano" << kBano << PullPosition{};
}

void AppDatabaseTest::upgradesAnOlderFile()
{
    // A file as the previous version left it: one cursor for the machine, and a change queued without a
    // session beside a change of a business.
    QFETCH(QString, claimingDevice);
    QFETCH(CursorOwner, owner);
    QFETCH(PullPosition, aliGets);
    QTemporaryDir dir;
    {
        // The Inspector creates the file here. Its block ends before AppDatabase is used, so the
        // old file is complete and closed when the upgrade runs.
        Inspector old(QDir(dir.path()).filePath(AppDatabase::fileName()));
        // In the order of kTables the first five end with sync_state, so sync_cursors and
        // sync_refused do not exist yet and the upgrade has to make them.
        for (const QString &statement : AppDatabase::schemaStatements().mid(0, 5))
            old.exec(statement);
        old.exec(QStringLiteral("PRAGMA user_version = 1"));
        old.exec(QStringLiteral("INSERT INTO sync_state VALUES (1, 'device-ali', 41, 1700000000, NULL)"));
        // k1 has no tenantId and k2 belongs to shop-ali; the upgrade has to tell them apart by the
        // payload, since the table has no column for the business.
        old.exec(QStringLiteral("INSERT INTO sync_outbox (idempotency_key, entity_type, operation, payload_json, "
                                "created_at) VALUES ('k1', 'party', 'UPSERT', '{\"id\":\"p1\"}', 1700000000), "
                                "('k2', 'party', 'UPSERT', '{\"id\":\"p2\",\"tenantId\":\"shop-ali\"}', 1700000001)"));
    }
    FakeClock clock;
    AppDatabase db(dir.path(), clock);
    // The claim is the first statement on this database, so it also sets off the upgrade of the
    // file.
    QCOMPARE(await(db.claimOldCursor(owner, claimingDevice)), owner == kAli);
    // Whoever claimed or not, the old cursor is gone: nobody else starts from it.
    QCOMPARE(await(db.claimOldCursor(kAli, QStringLiteral("device-ali"))), false);
    QCOMPARE(await(db.readCursor(kAli)), aliGets);
    QCOMPARE(await(db.readCursor(kBano)), PullPosition{});

    // The change without a business waits in the refused list; the other stays queued.
    const QList<SyncOutboxData> queued = await(db.pendingOutboxFor({QStringLiteral("shop-ali")}));
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0].idempotencyKey, QStringLiteral("k2"));
    // The count no longer includes k1: the change was moved to the refused list, not copied.
    QCOMPARE(await(db.outboxCount()), qint64(1));
    const QList<RefusedChange> refused = await(db.refusedChanges());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].payloadJson, QStringLiteral(R"({"id":"p1"})"));
    QVERIFY(refused[0].reason.contains(QStringLiteral("nobody was signed in")));
    Inspector inspect(db.filePath());
    QCOMPARE(inspect.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
}

void AppDatabaseTest::refusedChangesLeaveTheQueue()
{
    Fixture f;
    // Payload ids match outbox ids here, because the three changes are queued in order into an
    // empty table.
    const auto tenant = [](int n) { return json::object{{"id", n}, {"tenantId", "T"}}; };
    f.queue("party", "UPSERT", tenant(1));
    f.queue("ledger_tx", "UPSERT", tenant(2));
    f.queue("party", "UPSERT", tenant(3));
    f.settleInserts();
    const QString second = QStringLiteral("00000000-0000-4000-8000-000000000002");
    // Moves the clock between queueing and refusal, so that createdAt (10:15:42) and refusedAt
    // (10:16:12) can be told apart.
    f.clock.advanceSeconds(30);
    await(f.db.refuseOutbox(second, QStringLiteral("unknown party")));

    // Out of the push and of the replay; listed with when it was made and why it was refused.
    QCOMPARE(ids(await(f.db.pendingOutboxFor({QStringLiteral("T")}))), (QList<qint64>{1, 3}));
    QCOMPARE(await(f.db.queuedFor(QStringLiteral("T"))).size(), 2);
    QList<RefusedChange> refused = await(f.db.refusedChanges());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].entityType, QStringLiteral("ledger_tx"));
    QCOMPARE(refused[0].payloadJson, QStringLiteral(R"({"id":2,"tenantId":"T"})"));
    QCOMPARE(refused[0].reason, QStringLiteral("unknown party"));
    QCOMPARE(refused[0].createdAt, DateTime::fromParts(2024, 3, 5, 10, 15, 42, 0, true));
    QCOMPARE(refused[0].refusedAt, DateTime::fromParts(2024, 3, 5, 10, 16, 12, 0, true));

    // Sent again: queued last under a new key, not listed, and never replayed over the books.
    QVERIFY(await(f.db.sendRefusedAgain(refused[0].id, QStringLiteral("again-1"))));
    // A change already sent again cannot be sent a second time under another key; otherwise a
    // repeated request would queue it twice.
    QVERIFY(!await(f.db.sendRefusedAgain(refused[0].id, QStringLiteral("again-2"))));
    QVERIFY(await(f.db.refusedChanges()).isEmpty());
    const QList<SyncOutboxData> pending = await(f.db.pendingOutboxFor({QStringLiteral("T")}));
    QCOMPARE(pending.size(), 3);
    QCOMPARE(pending.last().idempotencyKey, QStringLiteral("again-1"));
    // The new row is last in the queue but keeps the time at which the change was first made.
    QCOMPARE(pending.last().createdAt, refused[0].createdAt);
    // The push sees three rows: 1, 3 and again-1. The replay sees only 1 and 3.
    QCOMPARE(await(f.db.queuedFor(QStringLiteral("T"))).size(), 2);

    // Refused again: back in the list with the new reason. Then taken: gone from both.
    await(f.db.refuseOutbox(QStringLiteral("again-1"), QStringLiteral("still unknown")));
    refused = await(f.db.refusedChanges());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].reason, QStringLiteral("still unknown"));
    QVERIFY(await(f.db.sendRefusedAgain(refused[0].id, QStringLiteral("again-3"))));
    // Deleting the outbox row confirms the change, and this also clears its entry in sync_refused,
    // as the count of 0 below shows. Rows 1 and 3 are what is left in the queue.
    await(f.db.deleteOutbox(QStringLiteral("again-3")));
    QVERIFY(await(f.db.refusedChanges()).isEmpty());
    QCOMPARE(await(f.db.outboxCount()), qint64(2));
    Inspector inspect(f.db.filePath());
    QCOMPARE(inspect.value(QStringLiteral("SELECT count(*) FROM sync_refused")), QStringLiteral("0"));

    // Dismissed: gone for good.
    await(f.db.refuseOutbox(QStringLiteral("00000000-0000-4000-8000-000000000003"), QStringLiteral("no")));
    refused = await(f.db.refusedChanges());
    await(f.db.dismissRefused(refused[0].id));
    QVERIFY(await(f.db.refusedChanges()).isEmpty());
    QCOMPARE(ids(await(f.db.pendingOutboxFor({QStringLiteral("T")}))), QList<qint64>{1});
}

void AppDatabaseTest::sendsOnlyRowsOfAKnownBusiness()
{
    Fixture f;
    // The cases are no business, a blank one, the one asked for and another. A tenantId of spaces
    // counts as none.
    f.queue("party", "UPSERT", json::object{{"id", 1}});
    f.queue("party", "UPSERT", json::object{{"id", 2}, {"tenantId", "  "}});
    f.queue("party", "UPSERT", json::object{{"id", 3}, {"tenantId", "T"}});
    f.queue("party", "UPSERT", json::object{{"id", 4}, {"tenantId", "U"}});
    f.settleInserts();
    QCOMPARE(ids(await(f.db.pendingOutboxFor({QStringLiteral("T")}))), QList<qint64>{3});
    // An empty list of businesses selects nothing; it does not mean that there is no filter.
    QCOMPARE(ids(await(f.db.pendingOutboxFor({}))), QList<qint64>{});

    // The application's outbox does not take a change that names no business.
    f.writer.setRefuseWithoutTenant(true);
    const int failures = f.writer.failures();
    f.queue("party", "UPSERT", json::object{{"id", 5}});
    f.queue("party", "UPSERT", json::object{{"id", 6}, {"tenantId", "T"}});
    f.settleInserts();
    QCOMPARE(f.writer.failures(), failures + 1);
    // These are row ids, not payload ids. The change with payload id 5 was refused before it
    // reached the table and used up no row id, so payload 6 is stored as row 5.
    QCOMPARE(ids(await(f.db.pendingOutboxFor({QStringLiteral("T")}))), (QList<qint64>{3, 5}));
}

void AppDatabaseTest::storesTheRowsOfOneCommitTogether()
{
    // The second row of a commit (a payment's cash entry) cannot be stored: the first one must not be
    // stored without it. A trigger stands in for a failure between the two.
    Fixture f;
    // This row makes the file and its tables exist, which the trigger below needs, and gives the
    // later count something that must survive the failure.
    f.queue("party", "UPSERT", json::object{{"id", 0}, {"tenantId", "T"}});
    f.settleInserts();
    Inspector inspect(f.db.filePath());
    // RAISE(ABORT) undoes only the failing statement and leaves earlier ones in the transaction
    // standing. The ledger_tx row therefore disappears only if the writer's side rolls back the
    // whole commit.
    inspect.exec(QStringLiteral("CREATE TRIGGER fail_cash BEFORE INSERT ON sync_outbox WHEN "
                                "NEW.entity_type = 'cash_entry' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    f.writer.enqueueAll({Mutation{"ledger_tx", "UPSERT", json::object{{"id", "e1"}, {"tenantId", "T"}}},
                         Mutation{"cash_entry", "UPSERT", json::object{{"id", "c1"}, {"tenantId", "T"}}}});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(f.writer.landed()));
    QCOMPARE(await(f.db.outboxCount()), qint64(1));
    // Neither row is given up: both stay in flight, also the one whose own insert had worked.
    QCOMPARE(f.writer.inFlight(), 2);

    inspect.exec(QStringLiteral("DROP TRIGGER fail_cash"));
    // Nothing new is enqueued, so awaiting landed() is enough to have the waiting rows stored once
    // the cause is gone.
    f.settleInserts();
    QStringList types;
    for (const SyncOutboxData &row : await(f.db.pendingOutbox()))
        types << row.entityType;
    QCOMPARE(types, (QStringList{"party", "ledger_tx", "cash_entry"}));
}

void AppDatabaseTest::dropsFailedInserts()
{
    Fixture f;
    // A number JSON cannot hold is dropped at once (no attempt could store it); a clash on the
    // idempotency key keeps the stored row, so a batch retried after it had landed is not stored twice.
    f.queue("party", "UPSERT", json::object{{"n", 1}});
    // JSON has no notation for infinity. The change counts as a failure and is dropped, and it
    // must not hold up {"n":4}, which is queued after it.
    f.queue("party", "UPSERT", json::object{{"bad", std::numeric_limits<double>::infinity()}});
    RepeatingUuidSource same;
    DatabaseOutboxWriter repeating(f.db, same, f.clock);
    repeating.enqueue(Mutation{"party", "UPSERT", json::object{{"n", 2}}});
    // Has the same key as the row before. The first row wins, so {"n":2} stays and {"n":3} is not
    // stored.
    repeating.enqueue(Mutation{"party", "UPSERT", json::object{{"n", 3}}});
    f.queue("party", "UPSERT", json::object{{"n", 4}});
    f.settleInserts();
    await(repeating.landed());
    QCOMPARE(f.writer.failures(), 1);
    // A key clash is not counted as a failure, because to the writer it means that the row is
    // already stored.
    QCOMPARE(repeating.failures(), 0);
    QStringList payloads;
    for (const SyncOutboxData &row : await(f.db.pendingOutbox()))
        payloads << row.payloadJson;
    QCOMPARE(payloads, (QStringList{R"({"n":1})", R"({"n":2})", R"({"n":4})"}));
}

void AppDatabaseTest::retriesFailedInsertsInOrder()
{
    // The database file cannot be created at first (its folder is a file); once it can, every queued
    // row lands, in order, and landed() completes.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QFile blocker(folder);
    // Opening for writing creates an empty file with the folder's name, so no database can be
    // created beneath that path.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeClock clock;
    FakeUuidSource uuids;
    AppDatabase db(folder, clock);
    DatabaseOutboxWriter writer(db, uuids, clock);
    writer.enqueue(Mutation{"party", "UPSERT", json::object{{"n", 1}}});
    writer.enqueue(Mutation{"party", "UPSERT", json::object{{"n", 2}}});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(writer.landed()));
    // Only a lower bound, so the test does not depend on how many attempts the writer has made by
    // now.
    QVERIFY(writer.failures() >= 1);
    QVERIFY(!writer.lastError().isEmpty());
    QCOMPARE(writer.inFlight(), 2);

    // The file has to go before a folder of the same name can be made. Database and writer are
    // kept, so the rows waiting in memory are the ones that get stored.
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().mkpath(folder));
    writer.enqueue(Mutation{"party", "UPSERT", json::object{{"n", 3}}});
    await(writer.landed());
    QCOMPARE(writer.inFlight(), 0);
    // A successful write clears the last error, so an error text means that the trouble still
    // lasts; the test asks nothing about the failure count here.
    QVERIFY(writer.lastError().isEmpty());
    QStringList payloads;
    for (const SyncOutboxData &row : await(db.pendingOutbox()))
        payloads << row.payloadJson;
    QCOMPARE(payloads, (QStringList{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
    // Read back for a tenant: rows without one belong to "default".
    QCOMPARE(await(db.queuedFor(QStringLiteral("default"))).size(), 3);
    // These payloads carry no tenantId, so they must not show up under a business that merely
    // happens to be asked for.
    QVERIFY(await(db.queuedFor(QStringLiteral("T1"))).isEmpty());
}

void AppDatabaseTest::reportsReadFailures()
{
    // A documents folder that is a file: nothing can be opened.
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FakeClock clock;
    FakeUuidSource uuids;
    AppDatabase db(blocked, clock);
    DatabaseOutboxWriter writer(db, uuids, clock);
    writer.enqueue(Mutation{"party", "UPSERT", {}});
    // The writer reports its failure through landed(), while the database calls below throw
    // SqliteError themselves. The row's failure must not stop later calls from reporting their
    // own.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(writer.landed()));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.pendingOutbox()));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.queuedFor(QStringLiteral("default"))));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.readCursor(kAli)));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.saveCursor(kAli, PullPosition{1, true}, std::nullopt)));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.refusedChanges()));
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(db.deleteOutbox(QStringLiteral("k"))));
    // Kept for another attempt, never dropped.
    QCOMPARE(writer.inFlight(), 1);
}

// Runs with a QCoreApplication, so no display is needed but there is still an event loop for
// asynchronous work. The moc file has to be included after it because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AppDatabaseTest)
#include "test_app_database.moc"
