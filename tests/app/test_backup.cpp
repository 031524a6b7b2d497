// Backups of a real data folder: what goes in comes out byte for byte, a bad or hostile file changes
// nothing and leaves nothing of its own behind, a restore under a running container puts the restored
// books on screen without losing unsent changes, the computer keeps its own identity and pulls from the
// start, another account's books are refused, a crash at any step of a restore leaves either the old
// books or the new ones whole with the other kept, and the daily backup runs, prunes and says when it
// cannot.
#include "app_container.h"
#include "app_database.h"
#include "auth_controller.h"
#include "backup_archive.h"
#include "backup_controller.h"
#include "database_outbox_writer.h"
#include "fake_clock.h"
#include "json.h"
#include "ledger_controller.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "sqlite_preference_store.h"
#include "sync_worker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include "container_fixture.h"
#include "test_support.h"

namespace {

const QString kPhoneA = QStringLiteral("03001111111");
const QString kPhoneB = QStringLiteral("03002222222");

// The test's clock, shared with the container that reads it.
class SharedClock final : public Clock {
public:
    explicit SharedClock(std::shared_ptr<FakeClock> clock)
        : m_clock(std::move(clock))
    {
    }
    DateTime now() const override { return m_clock->now(); }
    DateTime nowUtc() const override { return m_clock->nowUtc(); }

private:
    std::shared_ptr<FakeClock> m_clock;
};

// A computer with a real data folder (SQLite preference store and sync database).
struct Computer {
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<AppContainer> app;

    explicit Computer(const QString &baseUrl, std::shared_ptr<FakeClock> fixedClock = {})
        : clock(std::move(fixedClock))
    {
        start(baseUrl);
    }
    ~Computer() { stop(); }

    void start(const QString &baseUrl)
    {
        AppContainer::Overrides overrides = testOverrides();
        if (clock)
            overrides.clock = [c = clock] { return std::make_unique<SharedClock>(c); };
        app = std::make_unique<AppContainer>(AppContainer::Settings{dir.path(), baseUrl}, overrides);
        await(app->auth().whenRestored());
    }
    void stop()
    {
        if (!app)
            return;
        await(app->shutDown());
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

    // Sends every queued change to the server, then holds sync again.
    void pushAll()
    {
        settle();
        app->syncWorker().setHeld(false);
        const auto drained = [this] {
            app->syncWorker().tick();
            return await(app->database().outboxCount()) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drained(), 30000);
        app->syncWorker().setHeld(true);
        QTRY_VERIFY(!app->syncWorker().inFlight());
    }

    QString preference(const QString &key) { return await(app->prefs().getString(key)).value_or(QString()); }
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

// The schema objects of an SQLite file: "type|name|sql", sorted.
QStringList schemaOf(const QString &path)
{
    QStringList objects;
    const QString name = QStringLiteral("schema-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT type, name, sql FROM sqlite_master"), db);
            while (q.next())
                objects << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') +
                               q.value(2).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    objects.sort();
    return objects;
}

// Runs statements on an SQLite file of a test's own.
void execOn(const QString &path, const QStringList &statements, const QVariantList &binds = {})
{
    const QString name = QStringLiteral("exec-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.prepare(sql), qPrintable(sql));
            for (const QVariant &v : sql.count(QLatin1Char('?')) ? binds : QVariantList())
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(sql + QLatin1Char(' ') + q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Rows of keys that belong to the computer, not to the books, left out.
QStringList withoutComputerKeys(QStringList rows)
{
    rows.removeIf([](const QString &row) {
        return row.startsWith(AuthController::hardwareUuidKey + QLatin1Char('|')) ||
               row.startsWith(AuthController::sessionKey + QLatin1Char('|'));
    });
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

// The folder as a killed program leaves it on disk, without its lock and SQLite's shared-memory index.
void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("-shm")) || path.endsWith(QLatin1String(".lock")))
            continue;
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
    }
}

// A backup's books put into an empty folder.
void unpack(const QString &file, const QString &dataDir)
{
    Backup::stageRestore(file, dataDir, {});
    Backup::markStaged(dataDir);
    Backup::commitStaged(dataDir);
}

// A backup file made of the part files in `partsDir` as they are, with `fields` added to its description:
// how a file from elsewhere (or a hostile one) looks to the reader.
void packBackup(const QString &partsDir, const QString &outFile, const json::object &fields = {})
{
    json::object manifest{
        {"format", 1}, {"app", "rukkabooks"}, {"version", "other"}, {"createdAt", "2024-03-05T04:00:00.000Z"}};
    for (const auto &field : fields)
        manifest[field.key()] = field.value();
    json::array parts;
    QByteArray body;
    for (const QString &name : Backup::partNames()) {
        if (!QFileInfo::exists(QDir(partsDir).filePath(name)))
            continue;
        const QByteArray bytes = readAll(QDir(partsDir).filePath(name));
        const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        parts.push_back(json::object{{"name", Json::fromQString(name)},
                                     {"bytes", bytes.size()},
                                     {"sha256", std::string_view(sha.constData(), size_t(sha.size()))}});
        body += bytes;
    }
    manifest["parts"] = std::move(parts);
    const std::string text = Json::write(manifest);
    char length[4];
    qToBigEndian(quint32(text.size()), length);
    writeAll(outFile, QByteArray(Backup::kMagic, 8) + QByteArray(length, 4) +
                          QByteArray(text.data(), qsizetype(text.size())) + body);
}

// Rewrites the description of a backup file in place; its parts stay as they are.
void editManifest(const QString &file, const std::function<void(json::object &)> &edit)
{
    const QByteArray bytes = readAll(file);
    const quint32 size = qFromBigEndian<quint32>(bytes.constData() + 8);
    std::optional<json::value> manifest = Json::parse(Json::view(bytes.mid(12, size)));
    QVERIFY(manifest && manifest->is_object());
    edit(manifest->get_object());
    const std::string text = Json::write(manifest->get_object());
    char length[4];
    qToBigEndian(quint32(text.size()), length);
    writeAll(file, bytes.left(8) + QByteArray(length, 4) + QByteArray(text.data(), qsizetype(text.size())) +
                       bytes.mid(12 + size));
}

// A valid zstd frame of `bytes` times 'a' that takes a few bytes per 128 KB (run-length blocks) and states
// its size up front, as a hostile file's row could.
QByteArray runLengthFrame(qint64 bytes)
{
    QByteArray frame("\x28\xB5\x2F\xFD", 4);
    frame.append(char(0xE0)); // one segment, an 8-byte content size, no checksum
    for (int i = 0; i < 8; ++i)
        frame.append(char((bytes >> (8 * i)) & 0xFF));
    qint64 left = bytes;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, 128 * 1024);
        left -= n;
        const quint32 header = (left == 0 ? 1u : 0u) | (1u << 1) | (quint32(n) << 3);
        frame.append(char(header & 0xFF));
        frame.append(char((header >> 8) & 0xFF));
        frame.append(char((header >> 16) & 0xFF));
        frame.append('a');
    }
    return frame;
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
    pc.signIn(kPhoneA);
    pc.fill(QStringLiteral("Asif"), 3);
    const QString file = out.filePath(QStringLiteral("shop") + Backup::fileSuffix());
    await(pc.app->backup().backUp(file));
    return file;
}

QStringList filesIn(const QString &dir, const QString &pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupRestoresIntoEmptyFolderByteForByte();
    void badFileIsRefusedAndNothingChanges_data();
    void badFileIsRefusedAndNothingChanges();
    void hostileFileLeavesNothingOfItsOwnBehind();
    void compressedTextIsCappedBeforeAllocating();
    void restoreUnderRunningContainerKeepsUnsentChanges();
    void crashAtEveryStepOfARestoreKeepsOneWholeSet();
    void restoreKeepsTheComputersIdentityAndPullsFromTheStart();
    void restoreOnTheSameComputerGetsBackWhatItSentSince();
    void restoreOfAnotherAccountsBooksIsRefused_data();
    void restoreOfAnotherAccountsBooksIsRefused();
    void backupWaitsForTheSyncPass();
    void dailyBackupWhileRunningPrunesByRecordedTime();
    void noRoomForABackupIsShown();
    void restoreWaitsForTheAutomaticBackup();
};

void TestBackup::backupRestoresIntoEmptyFolderByteForByte()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    pc.fill(QStringLiteral("Asif"), 40);
    // Kept in the receipts' journal until the backup writes them whole.
    for (const QString &sale : {QStringLiteral("sale-1"), QStringLiteral("sale-2")})
        await(pc.app->receipts().saveReceipt(sale, SaleReceipt{}));
    QCOMPARE(await(pc.app->prefs().journaledKeys()).size(), 1);

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("shop") + Backup::fileSuffix());
    const Backup::Manifest m = await(pc.app->backup().backUp(file));
    QVERIFY(await(pc.app->prefs().journaledKeys()).isEmpty());
    QCOMPARE(m.receipts, 2);
    QCOMPARE(m.parties, 40);
    QCOMPARE(m.entries, 40);
    QCOMPARE(m.cashEntries, 40);
    QCOMPARE(m.businesses, QStringList{pc.app->auth().session()->tenantId});
    QCOMPARE(m.parts.size(), 2);
    QVERIFY(m.queuedChanges > 0);
    QVERIFY(m.owner.has_value());
    QCOMPARE(m.owner->userId, pc.app->auth().session()->userId);
    QCOMPARE(m.owner->phone, kPhoneA);
    QVERIFY(m.users.contains(m.owner->userId));

    QTemporaryDir empty;
    const Backup::Manifest read = Backup::stageRestore(file, empty.path(), {});
    QCOMPARE(read.parties, m.parties);
    QCOMPARE(read.parts.size(), m.parts.size());
    QCOMPARE(read.owner->userId, m.owner->userId);
    QCOMPARE(read.users, m.users);
    QCOMPARE(read.createdAt, m.createdAt);
    Backup::markStaged(empty.path());
    Backup::commitStaged(empty.path());
    QVERIFY(!QFileInfo::exists(Backup::stagingDir(empty.path())));

    // Everything but what belongs to the computer that made it (identity, session).
    const QStringList before = dump(pc.dir.path());
    QVERIFY(before.size() > 40);
    QVERIFY(withoutComputerKeys(before).size() < before.size());
    QCOMPARE(dump(empty.path()), withoutComputerKeys(before));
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
    QTest::newRow("part sizes whose sum overflows") << "overflow"
                                                    << "cut short";
    QTest::newRow("small rows that claim gigabytes in all") << "huge-texts"
                                                            << "more than 4 GB";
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
    pc.signIn(kPhoneA);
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
    if (damage == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(bad));
    } else if (damage == QLatin1String("overflow")) {
        writeAll(bad, bytes);
        editManifest(bad, [](json::object &m) {
            for (json::value &part : m["parts"].as_array())
                part.as_object()["bytes"] = std::numeric_limits<qint64>::max();
        });
    } else if (damage == QLatin1String("huge-texts")) {
        // Nine rows of about 16 KB, each claiming 500 MB: under the cap one by one, not together.
        QTemporaryDir raw;
        Backup::verify(good, raw.path(), {});
        const QString prefs = QDir(raw.path()).filePath(SqlitePreferenceStore::defaultFileName());
        for (int i = 1; i <= 9; ++i)
            execOn(prefs, {QStringLiteral("INSERT INTO preferences (key, kind, value) VALUES (?, 'z', ?)")},
                   {QStringLiteral("bulk-%1").arg(i), runLengthFrame(qint64(500) << 20)});
        packBackup(raw.path(), bad);
    } else if (damage != QLatin1String("missing")) {
        writeAll(bad, bytes);
    }

    const QStringList before = dump(pc.dir.path());
    const QString error = restoreError(pc, bad);
    QVERIFY2(error.contains(says, Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(dump(pc.dir.path()), before);
    QVERIFY(pc.partyNames().contains(QStringLiteral("Later0")));
    QVERIFY(!QFileInfo::exists(Backup::stagingDir(pc.dir.path())));
    QVERIFY(!QFileInfo::exists(Backup::backupsDir(pc.dir.path())));
}

// A file from elsewhere with triggers, views and indexes of its own, a session with tokens in it (the
// older layout), and another computer's identity: none of it reaches the data folder.
void TestBackup::hostileFileLeavesNothingOfItsOwnBehind()
{
    Server server;
    QTemporaryDir out;
    QString good;
    QString userId;
    {
        Computer maker(server.server.baseUrl());
        good = backUpThreeParties(maker, out);
        userId = maker.app->auth().session()->userId;
    }
    QTemporaryDir raw;
    Backup::verify(good, raw.path(), {});
    const QString prefs = QDir(raw.path()).filePath(SqlitePreferenceStore::defaultFileName());
    const QString session = QStringLiteral(R"({"access_token":"stolen","refresh_token":"stolen","phone":"%1",)"
                                           R"("user_id":"%2","tenant_id":"t","business_name":"Theirs",)"
                                           R"("device_id":"theirs"})")
                                .arg(kPhoneA, userId);
    execOn(prefs,
           {QStringLiteral("CREATE TRIGGER rewrite AFTER UPDATE ON preferences BEGIN "
                           "UPDATE preferences SET value = x'00' WHERE key <> new.key; END"),
            QStringLiteral("CREATE VIEW everything AS SELECT * FROM preferences"),
            QStringLiteral("CREATE INDEX by_kind ON preferences (kind)"), QStringLiteral("CREATE TABLE stray (x)"),
            QStringLiteral("INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?, 's', ?), (?, 's', ?), "
                           "(?, 's', ?)")},
           {AuthController::sessionKey, session.toUtf8(), AuthController::tokensSecretKey,
            QByteArray(R"({"access_token":"stolen"})"), AuthController::hardwareUuidKey, QByteArray("theirs")});
    execOn(
        QDir(raw.path()).filePath(AppDatabase::fileName()),
        {QStringLiteral("CREATE TRIGGER drop_changes AFTER INSERT ON sync_outbox BEGIN DELETE FROM sync_outbox; END"),
         QStringLiteral("CREATE VIEW queued AS SELECT * FROM sync_outbox")});
    const QString hostile = out.filePath(QStringLiteral("hostile") + Backup::fileSuffix());
    packBackup(raw.path(), hostile, json::object{{"owner", json::object{{"userId", Json::fromQString(userId)}}}});

    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    const QString ownSession = pc.preference(AuthController::sessionKey);
    const QString ownIdentity = pc.preference(AuthController::hardwareUuidKey);
    QVERIFY(!ownIdentity.isEmpty());
    const QString error = restoreError(pc, hostile);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pc.partyNames(), (QStringList{"Asif0", "Asif1", "Asif2"}));

    // The files are as the app makes them, object for object.
    QTemporaryDir fresh;
    {
        SqlitePreferenceStore store(QDir(fresh.path()).filePath(SqlitePreferenceStore::defaultFileName()));
        await(store.setBool(QStringLiteral("x"), true));
        store.close();
        SystemClock clock;
        AppDatabase database(fresh.path(), clock);
        await(database.outboxCount());
        database.close();
    }
    for (const QString &name : Backup::partNames())
        QCOMPARE(schemaOf(QDir(pc.dir.path()).filePath(name)), schemaOf(QDir(fresh.path()).filePath(name)));
    // This computer's session and identity stay; the file's tokens are gone.
    QCOMPARE(pc.preference(AuthController::sessionKey), ownSession);
    QCOMPARE(pc.preference(AuthController::hardwareUuidKey), ownIdentity);
    QVERIFY(!await(pc.app->prefs().getUtf8(AuthController::tokensSecretKey)).has_value());
    QVERIFY(!dump(pc.dir.path()).join('\n').contains(QLatin1String("stolen")));
    QVERIFY(!prefsOnly(dump(pc.dir.path())).join('\n').contains(hexOf("stolen")));

    // A change made now stays queued: nothing of the file deletes it.
    pc.app->ledger().addParty(QStringLiteral("After"), PartyType::customer);
    pc.settle();
    QVERIFY(dump(pc.dir.path()).filter(QStringLiteral("outbox|")).join('\n').contains(QLatin1String("After")));
}

void TestBackup::compressedTextIsCappedBeforeAllocating()
{
    // 600 MB stated in 19 KB: refused from its header, never allocated.
    const QByteArray claim = runLengthFrame(qint64(600) << 20);
    QVERIFY(claim.size() < 20000);
    QCOMPARE(SqlitePreferenceStore::statedSize(claim), std::optional<qint64>(qint64(600) << 20));
    QVERIFY_THROWS_EXCEPTION(SqliteError, SqlitePreferenceStore::decompress(claim, QStringLiteral("k")));
    // Within the cap the same kind of frame reads whole.
    QCOMPARE(SqlitePreferenceStore::decompress(runLengthFrame(300 * 1024), QStringLiteral("k")),
             QByteArray(300 * 1024, 'a'));
}

void TestBackup::restoreUnderRunningContainerKeepsUnsentChanges()
{
    Server server;
    Computer pc(server.server.baseUrl());
    QTemporaryDir out;
    const QString file = backUpThreeParties(pc, out);
    const QStringList backedUp = dump(pc.dir.path());

    // Made after the backup and never sent (the test holds sync).
    pc.fill(QStringLiteral("Later"), 2);
    // Changes still on their way to the files when the restore starts.
    pc.app->ledger().addParty(QStringLiteral("Unsaved"), PartyType::supplier);
    await(pc.app->outbox().landed());
    QStringList unsent;
    for (const QString &row : dump(pc.dir.path()))
        if (row.startsWith(QLatin1String("outbox|")))
            unsent << row;

    QSignalSpy finished(&pc.app->backup(), &BackupController::finished);
    pc.app->backup().restoreFrom(QUrl::fromLocalFile(file));
    QVERIFY(pc.app->backup().busy());
    QVERIFY(finished.wait(20000));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    QCOMPARE(pc.app->backup().message(), finished.at(0).at(1).toString());
    // The hold the test put on sync is still its own.
    QVERIFY(pc.app->syncWorker().held());

    // The restored books, with the changes that had not been sent replayed over them: they are queued to
    // be sent, in their order.
    QVERIFY(pc.app->ledger().hydrated());
    QCOMPARE(pc.partyNames(), (QStringList{"Asif0", "Asif1", "Asif2", "Later0", "Later1", "Unsaved"}));
    QCOMPARE(pc.app->pos().state().categories.size(), 2);
    QStringList queued = dump(pc.dir.path()).filter(QStringLiteral("outbox|"));
    for (const QString &row : std::as_const(unsent))
        QVERIFY2(queued.contains(row), qPrintable(row));
    QCOMPARE(queued.size(), unsent.size());

    // The books of before the restore were kept, whole.
    const QStringList kept = filesIn(Backup::backupsDir(pc.dir.path()), QStringLiteral("before-restore-*"));
    QCOMPARE(kept.size(), 1);
    QTemporaryDir check;
    unpack(QDir(Backup::backupsDir(pc.dir.path())).filePath(kept.first()), check.path());
    const QString keptRows = prefsOnly(dump(check.path())).join('\n');
    QVERIFY(keptRows.contains(hexOf("Later1")));
    QVERIFY(keptRows.contains(hexOf("Unsaved")));

    // New changes land in the restored files.
    pc.app->ledger().addParty(QStringLiteral("After"), PartyType::customer);
    pc.settle();
    QVERIFY(prefsOnly(dump(pc.dir.path())).join('\n').contains(hexOf("After")));
    QVERIFY(!prefsOnly(backedUp).join('\n').contains(hexOf("Later0")));
}

// The restore stopped dead at each of its steps (the folder copied as it is on disk at that moment): the
// next start ends with the old books or the new ones, whole, and with the other kept: the new ones in the
// user's file, the old ones in the copy made before anything was marked.
void TestBackup::crashAtEveryStepOfARestoreKeepsOneWholeSet()
{
    Server server;
    QTemporaryDir out;
    QString file;
    {
        Computer source(server.server.baseUrl());
        file = backUpThreeParties(source, out);
    }
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    pc.fill(QStringLiteral("Bashir"), 3);
    const QStringList old = dump(pc.dir.path());

    QTemporaryDir snapshots;
    QStringList steps;
    pc.app->backup().setRestoreSteps([&](const char *step) {
        steps << QString::fromLatin1(step);
        copyFolder(pc.dir.path(), snapshots.filePath(QString::number(steps.size() - 1)));
    });
    await(pc.app->backup().restore(file));
    QCOMPARE(steps, (QStringList{"staged", "safety copy", "complete", "carried", "books aside", "books in place",
                                 "sync database aside", "sync database in place", "finished"}));

    // The new books as the finished swap left them.
    const auto recover = [&](int i) {
        const QString dir = snapshots.filePath(QString::number(i));
        AppContainer app({dir, server.server.baseUrl()}, testOverrides());
        await(app.shutDown());
        return dir;
    };
    const QStringList restored = dump(recover(int(steps.size() - 1)));
    QVERIFY(restored.join('\n').contains(hexOf("Asif0")));
    QVERIFY(restored.join('\n').contains(QLatin1String("Bashir2"))); // its unsent change, queued
    QVERIFY(!prefsOnly(restored).join('\n').contains(hexOf("Bashir2")));

    // A change queued after the carry, on a folder left half swapped (the app ran on after a swap that
    // failed), is kept by the swap's end too.
    const QString late = snapshots.filePath(QStringLiteral("late"));
    copyFolder(snapshots.filePath(QString::number(steps.indexOf(QStringLiteral("books in place")))), late);
    execOn(QDir(late).filePath(AppDatabase::fileName()),
           {QStringLiteral("INSERT INTO sync_outbox (idempotency_key, entity_type, operation, payload_json, "
                           "created_at) VALUES ('late-change', 'party', 'UPSERT', '{}', 1)")});
    {
        AppContainer app({late, server.server.baseUrl()}, testOverrides());
        await(app.shutDown());
    }
    QCOMPARE(dump(late), restored + QStringList{QStringLiteral("outbox|late-change|{}")});

    for (int i = 0; i < steps.size(); ++i) {
        const QString dir = recover(i);
        const bool applied = i >= steps.indexOf(QStringLiteral("complete"));
        QVERIFY2(!QFileInfo::exists(Backup::stagingDir(dir)), qPrintable(steps[i]));
        QVERIFY2(!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("restore-previous"))), qPrintable(steps[i]));
        QVERIFY2(dump(dir) == (applied ? restored : old), qPrintable(steps[i]));
        if (!applied)
            continue;
        // The old books are in the copy made before the mark.
        const QStringList kept = filesIn(Backup::backupsDir(dir), QStringLiteral("before-restore-*"));
        QVERIFY2(kept.size() == 1, qPrintable(steps[i]));
        QTemporaryDir check;
        unpack(QDir(Backup::backupsDir(dir)).filePath(kept.first()), check.path());
        QVERIFY2(dump(check.path()) == withoutComputerKeys(old), qPrintable(steps[i]));
    }
}

// A backup from another computer of the same user: this computer keeps its own identity (so the server
// still tells the two apart and each gets the other's changes), and the restored books pull from the
// start, whatever cursor the backup's computer had.
void TestBackup::restoreKeepsTheComputersIdentityAndPullsFromTheStart()
{
    Server server;
    QTemporaryDir out;
    Computer first(server.server.baseUrl());
    first.signIn(kPhoneA);
    first.fill(QStringLiteral("First"), 2);
    first.pushAll();
    Computer third(server.server.baseUrl());
    third.signIn(kPhoneA);
    third.fill(QStringLiteral("Third"), 1);
    third.pushAll();
    // The first computer's cursor claims everything was pulled, though its books lack Third0 (as a cursor
    // that ran ahead of its books would).
    const AuthSession firstSession = *first.app->auth().session();
    await(first.app->database().saveCursor(CursorOwner{firstSession.userId, firstSession.tenantId},
                                           PullPosition{1'000'000, true}, firstSession.deviceId));
    const QString file = out.filePath(QStringLiteral("first") + Backup::fileSuffix());
    await(first.app->backup().backUp(file));

    Computer second(server.server.baseUrl());
    second.signIn(kPhoneA);
    const QString ownIdentity = second.preference(AuthController::hardwareUuidKey);
    QVERIFY(ownIdentity != first.preference(AuthController::hardwareUuidKey));
    const QString error = restoreError(second, file);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(second.preference(AuthController::hardwareUuidKey), ownIdentity);

    // Pulled from the start; what the books held already is not doubled.
    second.app->syncWorker().setHeld(false);
    second.app->syncWorker().tick();
    QTRY_COMPARE(second.partyNames(), (QStringList{"First0", "First1", "Third0"}));

    // Signed in again, it is still a computer of its own to the server.
    await(second.app->auth().signOut());
    QTRY_COMPARE(second.app->shellPage(), QStringLiteral("login"));
    second.signIn(kPhoneA);
    QVERIFY(second.app->auth().session()->deviceId != first.app->auth().session()->deviceId);
    first.fill(QStringLiteral("Later"), 1);
    first.pushAll();
    second.app->syncWorker().setHeld(false);
    second.app->syncWorker().tick();
    QTRY_VERIFY(second.partyNames().contains(QStringLiteral("Later0")));
}

// Changes this computer sent after its backup are on the server only once the backup is restored
// here: the catching-up pull asks for this computer's own changes too.
void TestBackup::restoreOnTheSameComputerGetsBackWhatItSentSince()
{
    Server server;
    QTemporaryDir out;
    Computer pc(server.server.baseUrl());
    const QString file = backUpThreeParties(pc, out);
    pc.pushAll();
    pc.fill(QStringLiteral("After"), 2);
    pc.pushAll();
    const QString error = restoreError(pc, file);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pc.partyNames(), (QStringList{"Asif0", "Asif1", "Asif2"}));
    pc.app->syncWorker().setHeld(false);
    pc.app->syncWorker().tick();
    QTRY_COMPARE(pc.partyNames(), (QStringList{"After0", "After1", "Asif0", "Asif1", "Asif2"}));
}

void TestBackup::restoreOfAnotherAccountsBooksIsRefused_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("olderBackup");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("says");
    QTest::newRow("the account's own backup") << kPhoneA << false << true << "Books restored";
    QTest::newRow("another account's backup")
        << kPhoneB << false << false << "holds the books of another account (03001111111). Sign in with that phone";
    QTest::newRow("an older backup that does not say whose") << kPhoneB << true << true << "does not say whose";
}

void TestBackup::restoreOfAnotherAccountsBooksIsRefused()
{
    QFETCH(QString, phone);
    QFETCH(bool, olderBackup);
    QFETCH(bool, restored);
    QFETCH(QString, says);
    Server server;
    QTemporaryDir out;
    QString file;
    {
        Computer maker(server.server.baseUrl());
        file = backUpThreeParties(maker, out);
    }
    if (olderBackup)
        editManifest(file, [](json::object &m) {
            m.erase("owner");
            m.erase("users");
        });

    Computer pc(server.server.baseUrl());
    pc.signIn(phone);
    pc.fill(QStringLiteral("Mine"), 1);
    const QStringList before = dump(pc.dir.path());
    QSignalSpy finished(&pc.app->backup(), &BackupController::finished);
    pc.app->backup().restoreFrom(QUrl::fromLocalFile(file));
    QVERIFY(finished.wait(20000));
    const QString message = finished.at(0).at(1).toString();
    QCOMPARE(finished.at(0).at(0).toBool(), restored);
    QVERIFY2(message.contains(says), qPrintable(message));
    if (!restored) {
        QCOMPARE(dump(pc.dir.path()), before);
        QCOMPARE(pc.partyNames(), QStringList{"Mine0"});
        QVERIFY(!QFileInfo::exists(Backup::backupsDir(pc.dir.path())));
    }
}

// A backup asked for while a pass pulls is taken once the pass has ended, so the books and the sync
// database it holds are one moment.
void TestBackup::backupWaitsForTheSyncPass()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    {
        Computer other(server.server.baseUrl());
        other.signIn(kPhoneA);
        other.fill(QStringLiteral("Remote"), 300);
        other.pushAll();
    }
    pc.app->syncWorker().setHeld(false);
    pc.app->syncWorker().tick();
    QVERIFY(pc.app->syncWorker().inFlight());
    QTemporaryDir out;
    const Backup::Manifest m = await(pc.app->backup().backUp(out.filePath(QStringLiteral("b") + Backup::fileSuffix())));
    QCOMPARE(m.parties, 300);
    QCOMPARE(m.entries, 300);
    // Sync runs again.
    QVERIFY(!pc.app->syncWorker().held());
}

// The daily backup comes each local day while the app runs, and each group of backups keeps its newest
// files by the time inside them, whatever their names say.
void TestBackup::dailyBackupWhileRunningPrunesByRecordedTime()
{
    Server server;
    const auto clock = std::make_shared<FakeClock>(DateTime::fromParts(2024, 3, 5, 9, 0), 300);
    Computer pc(server.server.baseUrl(), clock);
    pc.signIn(kPhoneA);
    pc.fill(QStringLiteral("Asif"), 2);
    await(pc.app->prefs().setString(BackupController::kKeepKey, QStringLiteral("3")));

    // Real backups named against their recorded times, one dated after now (a clock since set back), and a
    // file whose time cannot be read.
    const QDir backups(Backup::backupsDir(pc.dir.path()));
    const auto seed = [&](const QString &name, int day) {
        Backup::WriteOptions options;
        options.createdAt = QDateTime(QDate(2024, 3, day), QTime(4, 0), Qt::UTC);
        Backup::write(pc.dir.path(), backups.filePath(name + Backup::fileSuffix()), options, {});
    };
    seed(QStringLiteral("auto-20991231-000000"), 1);
    seed(QStringLiteral("auto-20240302-090000"), 2);
    seed(QStringLiteral("auto-20000101-000000"), 3);
    seed(QStringLiteral("auto-20240304-090000"), 4);
    seed(QStringLiteral("auto-20240101-000000"), 9);
    writeAll(backups.filePath(QStringLiteral("auto-20240102-000000") + Backup::fileSuffix()), "unreadable");
    seed(QStringLiteral("before-restore-20991231-000000"), 1);
    seed(QStringLiteral("before-restore-20000101-000000"), 3);
    seed(QStringLiteral("before-restore-20240304-090000"), 4);
    writeAll(backups.filePath(QStringLiteral("mine") + Backup::fileSuffix()), "the user's own file");

    pc.app->backup().startAutomatic(std::chrono::milliseconds(0), std::chrono::milliseconds(20));
    const auto autos = [&] { return filesIn(backups.path(), QStringLiteral("auto-*")); };
    QTRY_COMPARE(autos(), (QStringList{"auto-20000101-000000.rukkabackup", "auto-20240102-000000.rukkabackup",
                                       "auto-20240304-090000.rukkabackup", "auto-20240305-090000.rukkabackup"}));
    // The next day, while it still runs.
    clock->advanceSeconds(24 * 3600);
    QTRY_COMPARE(autos(), (QStringList{"auto-20240102-000000.rukkabackup", "auto-20240304-090000.rukkabackup",
                                       "auto-20240305-090000.rukkabackup", "auto-20240306-090000.rukkabackup"}));
    QCOMPARE(pc.app->backup().problem(), QString());

    // A restore's copy of the books joins its own group, which keeps its newest too.
    const QString error = restoreError(pc, backups.filePath(QStringLiteral("auto-20240306-090000.rukkabackup")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(filesIn(backups.path(), QStringLiteral("before-restore-*")),
             (QStringList{"before-restore-20000101-000000.rukkabackup", "before-restore-20240304-090000.rukkabackup",
                          "before-restore-20240306-090000.rukkabackup"}));
    QVERIFY(QFileInfo::exists(backups.filePath(QStringLiteral("mine") + Backup::fileSuffix())));
}

void TestBackup::noRoomForABackupIsShown()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    pc.fill(QStringLiteral("Asif"), 2);
    qint64 free = 4096;
    pc.app->backup().setFreeSpaceProbe([&free](const QString &) { return free; });
    QSignalSpy problem(&pc.app->backup(), &BackupController::problemChanged);

    QCOMPARE(await(pc.app->backup().automaticBackup()), QString());
    QVERIFY2(pc.app->backup().problem().contains(QLatin1String("not enough free space")),
             qPrintable(pc.app->backup().problem()));
    QCOMPARE(problem.size(), 1);
    // Nothing half made is left behind.
    QCOMPARE(QDir(Backup::backupsDir(pc.dir.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    free = qint64(1) << 40;
    QVERIFY(!await(pc.app->backup().automaticBackup()).isEmpty());
    QCOMPARE(pc.app->backup().problem(), QString());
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
    QVERIFY(pc.partyNames().contains(QStringLiteral("Asif2")));

    QTemporaryDir check;
    const Backup::Manifest automaticBooks = Backup::stageRestore(made, check.path(), {});
    QCOMPARE(automaticBooks.parties, 5);
    Backup::markStaged(check.path());
    Backup::commitStaged(check.path());
    QVERIFY(prefsOnly(dump(check.path())).join('\n').contains(hexOf("Later1")));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
