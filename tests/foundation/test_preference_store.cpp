/*
 * Exercises the SQLite preference store from both sides: values go in and out through its awaited
 * calls, while helper functions open the same files over separate connections to inspect or alter
 * what lies on disk. The tests cover typed values, compression of large texts, and journals, which
 * are small records appended beside a document until a checkpoint writes the document whole and
 * ends them. The preference file holds the texts and a mark per journal; a second file holds the
 * records, and a record counts only under the current mark. Tests that edit a file do so between
 * two lives of a store, closing one and then opening another on the same path.
 */
#include "sqlite_preference_store.h"

#include <QCoroTask>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"

// Each test that needs files makes its own QTemporaryDir, so no rows carry over from one test to
// another.
class PreferenceStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesStringsBooleansAndRemovals();
    void survivesReopeningTheFile();
    void refusesReadingAValueOfAnotherType();
    void reportsAnUnopenableFile();
    void compressesLargeStrings();
    void readsAndRewritesRowsOfOlderFiles();
    void damagedCompressedValueIsAnError_data();
    void damagedCompressedValueIsAnError();
    void journalsAppendReadAndEndAtACheckpoint();
    void journalRowsOutsideTheMarkAreNeverRead_data();
    void journalRowsOutsideTheMarkAreNeverRead();
    void journalFileHasSmallPages();
    void aDamagedJournalFileIsSetAside_data();
    void aDamagedJournalFileIsSetAside();
    void aRowThatFailsToReadIsNotTheLastRow();
};

namespace {

// A JSON-like text that compresses as documents do.
QByteArray documentLike(int records)
{
    QByteArray text = "{\"entries\":[";
    for (int i = 0; i < records; ++i)
        text += QStringLiteral(R"({"id":"e%1","partyId":"p%2","amountPaisas":%3,"date":"2024-03-05T14:07:09.123"},)")
                    .arg(i)
                    .arg(i % 97)
                    .arg(i * 37 % 100000)
                    .toUtf8();
    // With no records this would remove the opening bracket instead of a comma.
    text.chop(1);
    return text + "]}";
}

// Each row as stored, read through a connection of its own.
struct StoredRow {
    // The store's type tag for the row: these tests meet "s" for a string kept as it is, "z" for a
    // compressed one and "b" for a boolean.
    QByteArray kind;
    QByteArray value;
};

// Reads past the store, so a test sees the compressed bytes and not the text they stand for. Gives
// nullopt both when the file cannot be opened and when the key has no row.
std::optional<StoredRow> storedRow(const QString &path, const QString &key)
{
    std::optional<StoredRow> row;
    {
        // The inner scope destroys the connection object and its query before removeDatabase runs;
        // Qt warns that a connection is still in use if a copy of it is alive then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT kind, value FROM preferences WHERE key = ?"));
            q.addBindValue(key);
            if (q.exec() && q.next())
                row = StoredRow{q.value(0).toString().toLatin1(), q.value(1).toByteArray()};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return row;
}

// Runs one statement with its values bound in order, on whichever file is named. SQLite creates a
// file that does not exist, which lets a test build a preference file without the store. The
// return type is void because QVERIFY leaves the function with a bare return.
void execOn(const QString &path, const QString &sql, const QVariantList &values = {})
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare(sql));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(sql));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit"));
}

// A single value read through a connection of its own (with the journal file attached).
QVariant queryValue(const QString &path, const QString &sql)
{
    // Stays invalid when opening or querying fails, and then reads as an empty string or 0.
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // Attached as "journal", so a query can reach the records as journal.changes and ask
            // for journal.page_size, while the preference file answers to "main".
            q.exec(QStringLiteral("ATTACH DATABASE '%1' AS journal").arg(SqlitePreferenceStore::journalFilePath(path)));
            if (q.exec(sql) && q.next())
                value = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

} // namespace

void PreferenceStoreTest::storesStringsBooleansAndRemovals()
{
    QTemporaryDir dir;
    SqlitePreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    // An absent key is nullopt and not an error, which keeps it apart from a stored empty string.
    QCOMPARE(await(store.getString(QStringLiteral("missing"))), std::nullopt);
    await(store.setString(QStringLiteral("name"), QStringLiteral("Dukaan ✓ کھاتہ")));
    QCOMPARE(await(store.getString(QStringLiteral("name"))), QStringLiteral("Dukaan ✓ کھاتہ"));
    // A leading U+FEFF is text, not a byte-order mark: it reads back as stored, and so does one alone.
    for (const QString &marked : {QChar(0xFEFF) + QStringLiteral("Dukaan"), QString(QChar(0xFEFF))}) {
        await(store.setString(QStringLiteral("name"), marked));
        QCOMPARE(await(store.getString(QStringLiteral("name"))), marked);
    }
    // A null QString is still a value: the key reads back as present and empty, not as nullopt.
    await(store.setString(QStringLiteral("name"), QString()));
    QCOMPARE(await(store.getString(QStringLiteral("name"))), QString());
    await(store.setBool(QStringLiteral("flag"), true));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::optional<bool>(true));
    await(store.setBool(QStringLiteral("flag"), false));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::optional<bool>(false));
    await(store.remove(QStringLiteral("flag")));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::nullopt);
    // Removing a key that was never stored must pass quietly; an exception here would fail the
    // test.
    await(store.remove(QStringLiteral("never-there")));
}

void PreferenceStoreTest::survivesReopeningTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    // 3 MiB of a single repeated letter, so the round trip covers a value that is far larger in
    // memory than in its compressed form.
    const QByteArray big(3 * 1024 * 1024, 'x');
    {
        SqlitePreferenceStore store(path);
        await(store.setUtf8(QStringLiteral("doc"), big));
    }
    SqlitePreferenceStore reopened(path);
    QCOMPARE(await(reopened.getUtf8(QStringLiteral("doc"))), std::optional<QByteArray>(big));
    reopened.close();

    // Written in write-ahead-log mode, checked through an independent connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    // Write-ahead logging is recorded in the database file itself, which is why a connection that
    // never set it still reports it.
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    // The query and then the connection handle are replaced by empty ones so that nothing refers
    // to "check" when it is removed. This does the work that the inner scopes do in the helpers
    // above.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void PreferenceStoreTest::refusesReadingAValueOfAnotherType()
{
    QTemporaryDir dir;
    SqlitePreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    await(store.setBool(QStringLiteral("k"), true));
    // The stored type is checked on reading: the boolean is neither turned into text nor reported
    // as absent.
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.getString(QStringLiteral("k"))));
}

void PreferenceStoreTest::reportsAnUnopenableFile()
{
    QTemporaryDir dir;
    // A directory where the file should be cannot be opened as a database.
    QDir(dir.path()).mkpath(QStringLiteral("prefs.sqlite"));
    // Constructing the store does not throw; the failure reaches the caller from the awaited call,
    // for reads and writes alike.
    SqlitePreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.getString(QStringLiteral("k"))));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.setString(QStringLiteral("k"), QStringLiteral("v"))));
}

void PreferenceStoreTest::compressesLargeStrings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QByteArray document = documentLike(20000);
    // Random bytes do not shrink under compression, and they are not valid UTF-8 either, so this
    // also shows that setUtf8 and getUtf8 carry bytes through without converting them.
    QByteArray noise(200 * 1024, Qt::Uninitialized);
    for (char &c : noise)
        c = char(QRandomGenerator::global()->generate());
    // About 800 bytes: it repeats as much as the large document, so only its size can keep it from
    // being compressed.
    const QByteArray small = documentLike(10);
    {
        SqlitePreferenceStore store(path);
        await(store.setUtf8(QStringLiteral("doc"), document));
        await(store.setUtf8(QStringLiteral("noise"), noise));
        await(store.setUtf8(QStringLiteral("small"), small));
        QCOMPARE(await(store.getUtf8(QStringLiteral("doc"))), std::optional<QByteArray>(document));
        QCOMPARE(await(store.getUtf8(QStringLiteral("noise"))), std::optional<QByteArray>(noise));
        QCOMPARE(await(store.getUtf8(QStringLiteral("small"))), std::optional<QByteArray>(small));
        // The type check holds for compressed rows too: a "z" row is a string, not a boolean.
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.getBool(QStringLiteral("doc"))));
    }
    const std::optional<StoredRow> doc = storedRow(path, QStringLiteral("doc"));
    QVERIFY(doc);
    QCOMPARE(doc->kind, QByteArray("z"));
    // Must take less than a quarter of the original size; on failure the stored size is printed.
    QVERIFY2(doc->value.size() * 4 < document.size(), QByteArray::number(doc->value.size()).constData());
    // One text written under two keys, as the document stores do, and read back from both.
    {
        SqlitePreferenceStore store(path);
        const QByteArray other = documentLike(20001);
        await(store.setUtf8(QStringLiteral("primary"), other));
        await(store.setUtf8(QStringLiteral("backup"), other));
        await(store.setUtf8(QStringLiteral("doc"), document));
        // Reads alternate between two texts of different length, so a text remembered from an
        // earlier call and handed out for the wrong key would show up.
        QCOMPARE(await(store.getUtf8(QStringLiteral("primary"))), std::optional<QByteArray>(other));
        QCOMPARE(await(store.getUtf8(QStringLiteral("backup"))), std::optional<QByteArray>(other));
        QCOMPARE(await(store.getUtf8(QStringLiteral("doc"))), std::optional<QByteArray>(document));
        QCOMPARE(await(store.getUtf8(QStringLiteral("backup"))), std::optional<QByteArray>(other));
    }
    // The same text yields the same stored bytes under both keys.
    QCOMPARE(storedRow(path, QStringLiteral("primary"))->value, storedRow(path, QStringLiteral("backup"))->value);
    // What does not get smaller, and what is small, is kept as it is.
    QCOMPARE(storedRow(path, QStringLiteral("noise"))->kind, QByteArray("s"));
    QCOMPARE(storedRow(path, QStringLiteral("small"))->kind, QByteArray("s"));

    // Switched off, values are stored as they are.
    SqlitePreferenceStore::Options plain;
    // Zero turns compression off; it does not mean "compress from the first byte". The write below
    // replaces a compressed row, whose stored value must then equal the plain text.
    plain.compressFromBytes = 0;
    SqlitePreferenceStore uncompressed(path, plain);
    await(uncompressed.setUtf8(QStringLiteral("doc"), document));
    uncompressed.close();
    QCOMPARE(storedRow(path, QStringLiteral("doc"))->value, document);
}

void PreferenceStoreTest::readsAndRewritesRowsOfOlderFiles()
{
    // A file as earlier versions wrote it: default page size, every string stored as it is.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    execOn(path, QStringLiteral("CREATE TABLE preferences (key TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, "
                                "value BLOB NOT NULL)"));
    const QByteArray document = documentLike(5000);
    // Kind and value are written by hand: "s" with the raw text and "b" with the character 1, the
    // forms the store has to keep reading.
    execOn(path, QStringLiteral("INSERT INTO preferences VALUES ('doc', 's', ?), ('flag', 'b', ?)"),
           {document, QByteArray("1")});

    SqlitePreferenceStore store(path);
    QCOMPARE(await(store.getUtf8(QStringLiteral("doc"))), std::optional<QByteArray>(document));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::optional<bool>(true));
    // Writing the same text again is enough to convert the row: its kind goes from "s" to "z", so
    // an unchanged text must not cause the write to be skipped.
    await(store.setUtf8(QStringLiteral("doc"), document));
    QCOMPARE(await(store.getUtf8(QStringLiteral("doc"))), std::optional<QByteArray>(document));
    store.close();
    QCOMPARE(storedRow(path, QStringLiteral("doc"))->kind, QByteArray("z"));
}

void PreferenceStoreTest::damagedCompressedValueIsAnError_data()
{
    // Selects a branch of the switch in the test body; 5 has no case of its own and falls to the
    // default.
    QTest::addColumn<int>("damage");
    QTest::newRow("cut short") << 0;
    QTest::newRow("one byte changed") << 1;
    QTest::newRow("not compressed at all") << 2;
    QTest::newRow("empty") << 3;
    QTest::newRow("states a huge size") << 4;
    QTest::newRow("trailing bytes") << 5;
}

void PreferenceStoreTest::damagedCompressedValueIsAnError()
{
    QFETCH(int, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QByteArray document = documentLike(5000);
    {
        SqlitePreferenceStore store(path);
        await(store.setUtf8(QStringLiteral("doc"), document));
    }
    // The damage starts from bytes the store itself wrote, so apart from "not compressed at all"
    // and "empty" each case keeps part of a real compressed value.
    QByteArray stored = storedRow(path, QStringLiteral("doc"))->value;
    switch (damage) {
    case 0:
        stored.truncate(stored.size() / 2);
        break;
    case 1:
        // The exclusive or flips a single bit, so the byte is sure to change (0x41 becomes 0x61,
        // for instance). The length stays the same, and a size check alone would not notice.
        stored[stored.size() / 2] = char(stored.at(stored.size() / 2) ^ 0x20);
        break;
    case 2:
        // Plain text under kind "z": the store must go by the kind and fail, not fall back to
        // returning the bytes as text.
        stored = document.left(1000);
        break;
    case 3:
        // Empty but not null, so it is bound as an empty value; a null would be refused by a NOT
        // NULL column and never reach the reader.
        stored = QByteArray("", 0);
        break;
    case 4: {
        // A frame header that states 2^40 bytes of content.
        // Magic number, an 8-byte content size and a window, then the size: 2^40 bytes.
        const char header[] = {'\x28', '\xB5', '\x2F', '\xFD', '\xC0', 0, 0, 0, 0, 0, 0, 1, 0, 0};
        // The header replaces as many bytes as it has, so the value keeps its length and only its
        // claim is false. A reader that reserved memory on that claim would ask for 1 TiB.
        stored = QByteArray(header, sizeof header) + stored.mid(int(sizeof header));
        break;
    }
    default:
        // The compressed data is complete here, so decoding its beginning works; the bytes left
        // over must still make the read fail.
        stored += "extra";
        break;
    }
    // Changes the value only and leaves kind "z" in place, so the store will try to decompress it.
    execOn(path, QStringLiteral("UPDATE preferences SET value = ? WHERE key = 'doc'"), {stored});
    // Never text, never empty: the caller learns that the value could not be read.
    SqlitePreferenceStore reopened(path);
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(reopened.getUtf8(QStringLiteral("doc"))));
}

void PreferenceStoreTest::journalsAppendReadAndEndAtACheckpoint()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QString key = QStringLiteral("doc");
    const QString backup = QStringLiteral("doc_backup");
    const QByteArray large = documentLike(3000); // compressed, like a real document
    {
        SqlitePreferenceStore prefs(path);
        QVERIFY(prefs.keepsJournals());
        await(prefs.setUtf8(key, "v0"));
        // One call may carry several records. They must come back in the order given, across calls
        // as well: r1 and r2, then r3.
        await(prefs.appendJournal(key, {"r1", "r2"}));
        await(prefs.appendJournal(key, {"r3"}));
        await(prefs.appendJournal(QStringLiteral("other"), {"x"}));
    }
    SqlitePreferenceStore prefs(path);
    PreferenceStore::StoredDocument stored = await(prefs.readDocument(key, backup));
    QCOMPARE(stored.primary, QByteArray("v0"));
    QVERIFY(!stored.backup);
    // Read by a second store object, so the records and their order come from the files and not
    // from memory.
    QCOMPARE(stored.journal, (QList<QByteArray>{"r1", "r2", "r3"}));

    // Both texts and the end of the journal together; other journals are untouched.
    await(prefs.writeCheckpoint(key, {{key, large}, {backup, large}}));
    stored = await(prefs.readDocument(key, backup));
    QCOMPARE(stored.primary, large);
    QCOMPARE(stored.backup, large);
    QVERIFY(stored.journal.isEmpty());
    QCOMPARE(storedRow(path, key)->kind, QByteArray("z"));
    // A journal can exist for a key that has no text, and an empty backup key asks for no backup.
    QCOMPARE(await(prefs.readDocument(QStringLiteral("other"), QString())).journal, QList<QByteArray>{"x"});
    QCOMPARE(queryValue(path, QStringLiteral("SELECT count(*) FROM journal.changes WHERE key = 'doc'")).toInt(), 0);

    // The journal can be used again after a checkpoint, and r4 comes back without the earlier
    // records.
    await(prefs.appendJournal(key, {"r4"}));
    QCOMPARE(await(prefs.readDocument(key, backup)).journal, QList<QByteArray>{"r4"});
    // A removed document takes its journal along: a later document under the key starts without one.
    await(prefs.remove(key));
    // Without the removal of the journal, r4 would now be read as a change to this unrelated
    // document.
    await(prefs.setUtf8(key, "again"));
    QVERIFY(await(prefs.readDocument(key, backup)).journal.isEmpty());
}

void PreferenceStoreTest::journalRowsOutsideTheMarkAreNeverRead_data()
{
    QTest::addColumn<QString>("cut");
    // A crash between the checkpoint's transaction and the deletion of the rows it took in.
    QTest::newRow("rows of the previous epoch left") << "old epoch";
    // A preference file put in place by a restore (or an older file) has no mark for the journal's rows.
    QTest::newRow("preference file without marks") << "no mark";
}

void PreferenceStoreTest::journalRowsOutsideTheMarkAreNeverRead()
{
    // Both cases end in the same state: the journal file holds a row for the key that the
    // preference file's marks do not cover.
    QFETCH(QString, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QString key = QStringLiteral("doc");
    {
        SqlitePreferenceStore prefs(path);
        await(prefs.appendJournal(key, {"taken in"}));
    }
    // Taken before the checkpoint, because the stray row added later has to carry the epoch that
    // was current when its record was first written.
    const QString epoch =
        queryValue(path, QStringLiteral("SELECT epoch FROM journal_marks WHERE key = 'doc'")).toString();
    // Also stops the test if the query itself failed, since queryValue then yields an empty
    // string.
    QVERIFY(!epoch.isEmpty());
    {
        SqlitePreferenceStore prefs(path);
        if (cut == "old epoch") {
            // The checkpoint deletes the rows it took in, so the crash is imitated by putting one
            // back under its old epoch. The journal file is opened directly here, hence "changes"
            // without a schema prefix.
            await(prefs.writeCheckpoint(key, {{key, "whole"}}));
            prefs.close();
            execOn(SqlitePreferenceStore::journalFilePath(path),
                   QStringLiteral("INSERT INTO changes(key, epoch, record) VALUES('doc', ?, 'taken in')"), {epoch});
        } else {
            prefs.close();
            // Leaves the record in the journal file untouched and removes the mark that made it
            // count.
            execOn(path, QStringLiteral("DELETE FROM journal_marks"));
        }
    }
    SqlitePreferenceStore prefs(path);
    QVERIFY(await(prefs.readDocument(key, QString())).journal.isEmpty());
    // New records go under a mark of their own; the stray row is never read with them.
    await(prefs.appendJournal(key, {"new"}));
    // The stray row has the same key as the new one; only the epoch tells them apart.
    QCOMPARE(await(prefs.readDocument(key, QString())).journal, QList<QByteArray>{"new"});
}

// In write-ahead mode SQLite logs whole pages, so even a one-byte record costs at least one page:
// 4096 bytes in the journal file against 65536 in the preference file.
void PreferenceStoreTest::journalFileHasSmallPages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    {
        SqlitePreferenceStore prefs(path);
        await(prefs.appendJournal(QStringLiteral("doc"), {"r"}));
    }
    QCOMPARE(queryValue(path, QStringLiteral("PRAGMA main.page_size")).toInt(), 65536);
    QCOMPARE(queryValue(path, QStringLiteral("PRAGMA journal.page_size")).toInt(), 4096);
    QCOMPARE(queryValue(path, QStringLiteral("PRAGMA journal.journal_mode")).toString(), QStringLiteral("wal"));
}

void PreferenceStoreTest::aDamagedJournalFileIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage over the whole file") << "garbage";
    QTest::newRow("text, not a database") << "text";
    QTest::newRow("cut to half its size") << "truncated";
    QTest::newRow("pages after the first overwritten") << "pages";
}

// Damages a closed journal file in one of four ways, then expects the store to move it aside, go
// on with a fresh one and still deliver the document from the preference file. The records in the
// damaged file are not recovered.
void PreferenceStoreTest::aDamagedJournalFileIsSetAside()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QString journalPath = SqlitePreferenceStore::journalFilePath(path);
    const QString key = QStringLiteral("doc");
    {
        SqlitePreferenceStore prefs(path);
        await(prefs.setUtf8(key, "whole"));
        // Records over many pages, so that a cut or an overwritten page falls among them.
        for (int i = 0; i < 40; ++i)
            await(prefs.appendJournal(key, {QByteArray(1500, char('a' + i % 26))}));
    }
    // Closing the store must have moved the write-ahead log into the journal file. Otherwise
    // records could still come from the log and the damage below would miss them.
    QVERIFY(!QFile::exists(journalPath + QStringLiteral("-wal")));
    QFile file(journalPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Forty records of 1500 bytes are 60000 bytes, well over the 40960 required here, so half the
    // file or all pages after the first do contain records.
    QVERIFY(size > 10 * 4096);
    if (damage == "garbage") {
        // A fixed seed gives the same garbage in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        QByteArray noise(size, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        file.write(noise);
    } else if (damage == "text") {
        file.resize(0);
        file.write(QByteArray("these are not the records you are looking for\n").repeated(100));
    } else if (damage == "truncated") {
        file.resize(size / 2);
    } else {
        // The first page, with SQLite's file header and the schema, stays intact. The file
        // therefore still looks like a database, and the damage shows only when later pages are
        // read.
        file.seek(4096);
        file.write(QByteArray(size - 4096, '\xee'));
    }
    file.close();
    // Read back after closing, so that buffered writes are on disk; these bytes are compared later
    // with the file set aside.
    QFile copy(journalPath);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray damaged = copy.readAll();
    copy.close();

    // The store opens, says so in the log, and the document reads as last written whole.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("journal file .* is damaged")));
    SqlitePreferenceStore prefs(path);
    PreferenceStore::StoredDocument stored = await(prefs.readDocument(key, QString()));
    QCOMPARE(stored.primary, QByteArray("whole"));
    QVERIFY(stored.journal.isEmpty());
    QCOMPARE(await(prefs.getUtf8(key)), QByteArray("whole"));

    // The damaged file is kept as it was under a name with the time; a new one takes the records.
    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral("prefs_journal_damaged_*.sqlite")}, QDir::Files);
    // Exactly one file: the damage is dealt with once, not again for each call made on the store.
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    // Appending and then reading through a new store shows that the replacement journal is a
    // lasting file and is not itself taken for damaged.
    await(prefs.appendJournal(key, {"after"}));
    prefs.close();
    SqlitePreferenceStore reopened(path);
    QCOMPARE(await(reopened.readDocument(key, QString())).journal, QList<QByteArray>{"after"});
}

void PreferenceStoreTest::aRowThatFailsToReadIsNotTheLastRow()
{
    // The journal's rows are read one step at a time; a step that fails (here the third row's value
    // overflows) must fail the read rather than end it with the rows before.
    QTemporaryDir dir;
    SqliteWorker worker(dir.filePath(QStringLiteral("rows.sqlite")), {});
    // Runs on the worker's own connection. An exception thrown inside travels through call and
    // await to the test.
    const auto read = [](QSqlDatabase &db) {
        SqliteWorker::exec(db, QStringLiteral("CREATE TABLE t (x INTEGER)"));
        SqliteWorker::exec(db, QStringLiteral("INSERT INTO t VALUES (1), (2), (3), (4)"));
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The argument of abs is the smallest 64-bit integer, whose magnitude does not fit, so
        // SQLite reports an integer overflow. CASE evaluates it for x = 3 alone; the other rows
        // yield plain numbers.
        SqliteWorker::prepare(query, QStringLiteral("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) "
                                                    "ELSE x END FROM t ORDER BY x"));
        SqliteWorker::exec(query);
        int rows = 0;
        while (SqliteWorker::next(query))
            ++rows;
        // Getting this far would mean that the failed step was taken for the end of the rows; no
        // exception would follow and the check below would fail.
        return rows;
    };
    QVERIFY_THROWS_EXCEPTION(SqliteError, await(worker.call(read)));
}

// Supplies the QCoreApplication that Qt's SQL drivers need, without requiring a display.
QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "test_preference_store.moc"
