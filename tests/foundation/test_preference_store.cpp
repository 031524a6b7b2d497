#include "sqlite_preference_store.h"

#include <QCoroTask>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "test_support.h"

class PreferenceStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesStringsBooleansAndRemovals();
    void survivesReopeningTheFile();
    void refusesReadingAValueOfAnotherType();
    void reportsAnUnopenableFile();
};

void PreferenceStoreTest::storesStringsBooleansAndRemovals()
{
    QTemporaryDir dir;
    SqlitePreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    QCOMPARE(await(store.getString(QStringLiteral("missing"))), std::nullopt);
    await(store.setString(QStringLiteral("name"), QStringLiteral("Dukaan ✓ کھاتہ")));
    QCOMPARE(await(store.getString(QStringLiteral("name"))), QStringLiteral("Dukaan ✓ کھاتہ"));
    // A leading U+FEFF is text, not a byte-order mark: it reads back as stored, and so does one alone.
    for (const QString &marked : {QChar(0xFEFF) + QStringLiteral("Dukaan"), QString(QChar(0xFEFF))}) {
        await(store.setString(QStringLiteral("name"), marked));
        QCOMPARE(await(store.getString(QStringLiteral("name"))), marked);
    }
    await(store.setString(QStringLiteral("name"), QString()));
    QCOMPARE(await(store.getString(QStringLiteral("name"))), QString());
    await(store.setBool(QStringLiteral("flag"), true));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::optional<bool>(true));
    await(store.setBool(QStringLiteral("flag"), false));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::optional<bool>(false));
    await(store.remove(QStringLiteral("flag")));
    QCOMPARE(await(store.getBool(QStringLiteral("flag"))), std::nullopt);
    await(store.remove(QStringLiteral("never-there")));
}

void PreferenceStoreTest::survivesReopeningTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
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
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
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
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.getString(QStringLiteral("k"))));
}

void PreferenceStoreTest::reportsAnUnopenableFile()
{
    QTemporaryDir dir;
    // A directory where the file should be cannot be opened as a database.
    QDir(dir.path()).mkpath(QStringLiteral("prefs.sqlite"));
    SqlitePreferenceStore store(dir.filePath(QStringLiteral("prefs.sqlite")));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.getString(QStringLiteral("k"))));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.setString(QStringLiteral("k"), QStringLiteral("v"))));
}

QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "test_preference_store.moc"
