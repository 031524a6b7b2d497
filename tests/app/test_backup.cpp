// Backups of a real data folder: what goes in comes out byte for byte, a bad file changes nothing, a
// restore under a running container puts the restored books on screen, and a crash while the files are
// swapped leaves either the old books or the new ones, whole.
#include "app_container.h"
#include "app_database.h"
#include "auth_controller.h"
#include "backup_archive.h"
#include "backup_controller.h"
#include "database_outbox_writer.h"
#include "ledger_controller.h"
#include "pos_controller.h"
#include "sqlite_preference_store.h"
#include "sync_worker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "container_fixture.h"
#include "test_support.h"

namespace {

// A computer with a real data folder (SQLite preference store and sync database).
struct Computer {
    QTemporaryDir dir;
    std::unique_ptr<AppContainer> app;

    explicit Computer(const QString &baseUrl) { start(baseUrl); }
    ~Computer() { stop(); }

    void start(const QString &baseUrl)
    {
        AppContainer::Overrides overrides = testOverrides();
        app = std::make_unique<AppContainer>(AppContainer::Settings{dir.path(), baseUrl}, overrides);
        await(app->auth().whenRestored());
    }
    void stop()
    {
        if (!app)
            return;
        app->dispose();
        app.reset();
    }

    void signIn(const QString &phone)
    {
        const std::optional<QString> code = await(app->auth().requestOtp(phone));
        QVERIFY(code.has_value());
        await(app->auth().verifyOtp(*code));
        QTRY_VERIFY(app->ledger().hydrated());
        QTRY_VERIFY(app->pos().state().hydrated);
        // No pushes: the outbox must stay as the test left it.
        app->syncWorker().setHeld(true);
        QTRY_VERIFY(!app->syncWorker().inFlight());
    }

    // A modest shop: parties with entries, cash, a catalog.
    void fill(const QString &tag, int parties)
    {
        for (int i = 0; i < parties; ++i) {
            const Party p = app->ledger().addParty(tag + QString::number(i), PartyType::customer);
            app->ledger().addEntry(p.id, TxType::creditGiven, 1000 + i, DateTime::fromParts(2024, 3, 1 + i % 28),
                                   std::nullopt, QStringLiteral("note ") + tag);
            app->ledger().addCash(500 + i, QStringLiteral("Sale"), true);
        }
        app->pos().addCategory(tag + QStringLiteral(" drinks"));
        settle();
    }

    void settle()
    {
        await(app->saveEverything());
        QTRY_COMPARE(app->outbox().inFlight(), 0);
    }

    QStringList partyNames() const { return partyNamesOf(*app); }
};

// Every row of both files, as stored: the comparison is byte for byte.
QStringList dump(const QString &dataDir)
{
    QStringList rows;
    const QString name = QStringLiteral("dump-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(dataDir).filePath(SqlitePreferenceStore::defaultFileName()));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT key, kind, hex(value) FROM preferences ORDER BY key"), db);
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') +
                            q.value(2).toString();
        }
        db.close();
        db.setDatabaseName(QDir(dataDir).filePath(AppDatabase::fileName()));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT idempotency_key, payload_json FROM sync_outbox ORDER BY id"), db);
            while (q.next())
                rows << QStringLiteral("outbox|") + q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QStringList prefsOnly(QStringList rows)
{
    rows.removeIf([](const QString &row) { return row.startsWith(QLatin1String("outbox|")); });
    return rows;
}

QString hexOf(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toHex().toUpper());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString restoreError(Computer &pc, const QString &file)
{
    try {
        await(pc.app->backup().restore(file));
    } catch (const Backup::Error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Signs `pc` in, gives it the parties Asif0 to Asif2 and backs it up into `out`; gives the file.
QString backUpThreeParties(Computer &pc, const QTemporaryDir &out)
{
    pc.signIn(QStringLiteral("03001111111"));
    pc.fill(QStringLiteral("Asif"), 3);
    const QString file = out.filePath(QStringLiteral("shop") + Backup::fileSuffix());
    await(pc.app->backup().backUp(file));
    return file;
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupRestoresIntoEmptyFolderByteForByte();
    void badFileIsRefusedAndNothingChanges_data();
    void badFileIsRefusedAndNothingChanges();
    void restoreUnderRunningContainerReloadsBooks();
    void crashWhileSwappingKeepsOneWholeSet_data();
    void crashWhileSwappingKeepsOneWholeSet();
    void automaticBackupOncePerDayKeepsNewest();
    void restoreWaitsForTheAutomaticBackup();
};

void TestBackup::backupRestoresIntoEmptyFolderByteForByte()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(QStringLiteral("03001111111"));
    pc.fill(QStringLiteral("Asif"), 40);

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("shop") + Backup::fileSuffix());
    const Backup::Manifest m = await(pc.app->backup().backUp(file));
    QCOMPARE(m.parties, 40);
    QCOMPARE(m.entries, 40);
    QCOMPARE(m.cashEntries, 40);
    QCOMPARE(m.businesses, QStringList{pc.app->auth().session()->tenantId});
    QCOMPARE(m.parts.size(), 2);
    QVERIFY(m.queuedChanges > 0);

    QTemporaryDir empty;
    const Backup::Manifest read = Backup::stageRestore(file, empty.path(), {});
    QCOMPARE(read.parties, m.parties);
    QCOMPARE(read.parts.size(), m.parts.size());
    Backup::commitStaged(empty.path());
    QVERIFY(!QFileInfo::exists(Backup::stagingDir(empty.path())));

    const QStringList before = dump(pc.dir.path());
    QVERIFY(before.size() > 40);
    QCOMPARE(dump(empty.path()), before);
}

void TestBackup::badFileIsRefusedAndNothingChanges_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("says");
    QTest::newRow("truncated") << "truncate"
                               << "cut short";
    QTest::newRow("byte flipped in a part") << "flip-part"
                                            << "checksum";
    QTest::newRow("byte flipped in the description") << "flip-manifest"
                                                     << "damaged";
    QTest::newRow("bytes appended") << "append"
                                    << "beyond";
    QTest::newRow("another app's file") << "foreign"
                                        << "not a Rukka Books backup";
    QTest::newRow("another app's SQLite file") << "sqlite"
                                               << "not a Rukka Books backup";
    QTest::newRow("empty file") << "empty"
                                << "not a Rukka Books backup";
    QTest::newRow("file that cannot be read") << "missing"
                                              << "cannot be read";
    QTest::newRow("a folder") << "folder"
                              << "cannot be read";
}

void TestBackup::badFileIsRefusedAndNothingChanges()
{
    QFETCH(QString, damage);
    QFETCH(QString, says);
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(QStringLiteral("03001111111"));
    pc.fill(QStringLiteral("Asif"), 5);
    QTemporaryDir out;
    const QString good = out.filePath(QStringLiteral("good") + Backup::fileSuffix());
    await(pc.app->backup().backUp(good));
    pc.fill(QStringLiteral("Later"), 2);

    QByteArray bytes = readAll(good);
    const QString bad = out.filePath(QStringLiteral("bad") + Backup::fileSuffix());
    if (damage == QLatin1String("truncate"))
        bytes.chop(1000);
    else if (damage == QLatin1String("flip-part"))
        bytes[bytes.size() - 5000] = char(bytes[bytes.size() - 5000] ^ 0x10);
    else if (damage == QLatin1String("flip-manifest"))
        bytes[20] = char(bytes[20] ^ 0x01);
    else if (damage == QLatin1String("append"))
        bytes.append("more");
    else if (damage == QLatin1String("foreign"))
        bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, 'x');
    else if (damage == QLatin1String("sqlite"))
        bytes = readAll(QDir(pc.dir.path()).filePath(AppDatabase::fileName()));
    else if (damage == QLatin1String("empty"))
        bytes.clear();
    if (damage == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(bad));
    else if (damage != QLatin1String("missing"))
        writeAll(bad, bytes);

    const QStringList before = dump(pc.dir.path());
    const QString error = restoreError(pc, bad);
    QVERIFY2(error.contains(says, Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(dump(pc.dir.path()), before);
    QVERIFY(pc.partyNames().contains(QStringLiteral("Later0")));
    QVERIFY(!QFileInfo::exists(Backup::stagingDir(pc.dir.path())));
    QVERIFY(!QFileInfo::exists(Backup::backupsDir(pc.dir.path())));
}

void TestBackup::restoreUnderRunningContainerReloadsBooks()
{
    Server server;
    Computer pc(server.server.baseUrl());
    QTemporaryDir out;
    const QString file = backUpThreeParties(pc, out);
    const QStringList backedUp = dump(pc.dir.path());

    pc.fill(QStringLiteral("Later"), 2);
    // Changes still on their way to the files when the restore starts.
    pc.app->ledger().addParty(QStringLiteral("Unsaved"), PartyType::supplier);

    QSignalSpy finished(&pc.app->backup(), &BackupController::finished);
    pc.app->backup().restoreFrom(QUrl::fromLocalFile(file));
    QVERIFY(pc.app->backup().busy());
    QVERIFY(finished.wait(20000));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    QCOMPARE(pc.app->backup().message(), finished.at(0).at(1).toString());

    QVERIFY(pc.app->ledger().hydrated());
    QCOMPARE(pc.partyNames(), (QStringList{"Asif0", "Asif1", "Asif2"}));
    QCOMPARE(pc.app->pos().state().categories.size(), 1);
    // Sync runs again (and may push the restored outbox at once).
    QVERIFY(!pc.app->syncWorker().held());
    QCOMPARE(prefsOnly(dump(pc.dir.path())), prefsOnly(backedUp));

    // The books of before the restore were kept, whole.
    const QStringList kept = QDir(Backup::backupsDir(pc.dir.path())).entryList({"before-restore-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QTemporaryDir check;
    Backup::stageRestore(QDir(Backup::backupsDir(pc.dir.path())).filePath(kept.first()), check.path(), {});
    Backup::commitStaged(check.path());
    const QString keptRows = prefsOnly(dump(check.path())).join('\n');
    QVERIFY(keptRows.contains(hexOf("Later1")));
    QVERIFY(keptRows.contains(hexOf("Unsaved")));

    // New changes land in the restored files.
    pc.app->ledger().addParty(QStringLiteral("After"), PartyType::customer);
    pc.settle();
    QVERIFY(prefsOnly(dump(pc.dir.path())).join('\n').contains(hexOf("After")));
    QVERIFY(!prefsOnly(dump(pc.dir.path())).join('\n').contains(hexOf("Unsaved")));
}

void TestBackup::crashWhileSwappingKeepsOneWholeSet_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("newBooks");
    // The moments a crash can fall on, as commitStaged goes through them.
    QTest::newRow("staging not complete") << 0 << false;
    QTest::newRow("staged, nothing moved") << 1 << true;
    QTest::newRow("current books moved aside") << 2 << true;
    QTest::newRow("books swapped, outbox not") << 3 << true;
    QTest::newRow("outbox moved aside") << 4 << true;
    QTest::newRow("all swapped, folders left") << 5 << true;
}

void TestBackup::crashWhileSwappingKeepsOneWholeSet()
{
    QFETCH(int, step);
    QFETCH(bool, newBooks);
    Server server;
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("shop") + Backup::fileSuffix());
    QStringList restored;
    {
        Computer source(server.server.baseUrl());
        source.signIn(QStringLiteral("03001111111"));
        source.fill(QStringLiteral("Asif"), 4);
        await(source.app->backup().backUp(file));
        restored = dump(source.dir.path());
    }
    Computer pc(server.server.baseUrl());
    pc.signIn(QStringLiteral("03002222222"));
    pc.fill(QStringLiteral("Bashir"), 3);
    const QStringList old = dump(pc.dir.path());
    pc.stop();

    const QDir data(pc.dir.path());
    const QDir staging(Backup::stagingDir(pc.dir.path()));
    const QDir previous(data.filePath(QStringLiteral("restore-previous")));
    Backup::stageRestore(file, pc.dir.path(), {});
    if (step == 0)
        QVERIFY(QFile::remove(staging.filePath(QStringLiteral("complete"))));
    const auto moveAside = [&](const QString &name) {
        QVERIFY(data.mkpath(previous.path()));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            if (QFileInfo::exists(data.filePath(name + suffix)))
                QVERIFY(QFile::rename(data.filePath(name + suffix), previous.filePath(name + suffix)));
        }
    };
    const QString prefs = SqlitePreferenceStore::defaultFileName();
    const QString db = AppDatabase::fileName();
    if (step >= 2)
        moveAside(prefs);
    if (step >= 3)
        QVERIFY(QFile::rename(staging.filePath(prefs), data.filePath(prefs)));
    if (step >= 4)
        moveAside(db);
    if (step >= 5) {
        QVERIFY(QFile::rename(staging.filePath(db), data.filePath(db)));
        QVERIFY(QFile::remove(staging.filePath(QStringLiteral("complete"))));
    }

    // The next start finishes or drops it before anything opens the files.
    pc.start(server.server.baseUrl());
    QVERIFY(!QFileInfo::exists(staging.path()));
    QVERIFY(!QFileInfo::exists(previous.path()));
    QCOMPARE(dump(pc.dir.path()), newBooks ? restored : old);
}

void TestBackup::automaticBackupOncePerDayKeepsNewest()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(QStringLiteral("03001111111"));
    pc.fill(QStringLiteral("Asif"), 2);
    const QDir backups(Backup::backupsDir(pc.dir.path()));
    QVERIFY(backups.mkpath(QStringLiteral(".")));
    // Older days' backups, and a file of the user's that is never pruned.
    for (int day = 1; day <= 9; ++day)
        writeAll(backups.filePath(QStringLiteral("auto-202401%1-080000").arg(day, 2, 10, QLatin1Char('0')) +
                                  Backup::fileSuffix()),
                 "old");
    writeAll(backups.filePath(QStringLiteral("before-restore-20240101-000000") + Backup::fileSuffix()), "mine");
    await(pc.app->prefs().setString(BackupController::kKeepKey, QStringLiteral("3")));

    const QString made = await(pc.app->backup().automaticBackup());
    QVERIFY(!made.isEmpty());
    QTemporaryDir check;
    Backup::stageRestore(made, check.path(), {});
    QCOMPARE(await(pc.app->backup().automaticBackup()), QString());

    const QStringList left = backups.entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, (QStringList{"auto-20240108-080000.rukkabackup", "auto-20240109-080000.rukkabackup",
                                QFileInfo(made).fileName(), "before-restore-20240101-000000.rukkabackup"}));
}

// A restore asked for while the automatic backup runs starts after it: the automatic backup holds the
// books as they were, whole, and the restore still happens.
void TestBackup::restoreWaitsForTheAutomaticBackup()
{
    Server server;
    Computer pc(server.server.baseUrl());
    QTemporaryDir out;
    const QString file = backUpThreeParties(pc, out);
    pc.fill(QStringLiteral("Later"), 2);

    QSignalSpy finished(&pc.app->backup(), &BackupController::finished);
    QCoro::Task<QString> automatic = pc.app->backup().automaticBackup();
    pc.app->backup().restoreFrom(QUrl::fromLocalFile(file));
    const QString made = await(std::move(automatic));
    QVERIFY(!made.isEmpty());
    QVERIFY(finished.isEmpty() || finished.size() == 1);
    QVERIFY(finished.size() == 1 || finished.wait(20000));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    QCOMPARE(pc.partyNames(), (QStringList{"Asif0", "Asif1", "Asif2"}));

    QTemporaryDir check;
    const Backup::Manifest automaticBooks = Backup::stageRestore(made, check.path(), {});
    QCOMPARE(automaticBooks.parties, 5);
    Backup::commitStaged(check.path());
    QVERIFY(prefsOnly(dump(check.path())).join('\n').contains(hexOf("Later1")));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
