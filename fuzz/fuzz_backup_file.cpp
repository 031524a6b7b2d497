/*
 * Writes each input to one file in a temporary folder, stages a restore from it and inspects the
 * two databases the staging leaves behind. LLVMFuzzerInitialize has to run first, as it makes the
 * folder that all runs share. A refused input ends the run early; otherwise objectsOf lists what
 * each staged database holds and the entry point compares that with the names it allows. Both ways
 * out remove the data folder, so that one input's staged files cannot be taken for the next one's.
 */
#include "app_database.h"
#include "backup_archive.h"
#include "fuzz_support.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

// A backup file as a restore reads it: whatever the bytes, it is refused with Backup::Error or made into
// fresh files that hold only the app's own tables, with nothing of this computer's identity or session.
namespace {

QTemporaryDir *g_dir = nullptr;

QStringList objectsOf(const QString &path, bool preferences)
{
    QStringList objects;
    // A fresh name for each call, since addDatabase replaces a connection that already has the
    // name.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner scope destroys the queries and the handle before removeDatabase, which must
        // not run while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        Fuzz::check(db.open(), "a staged file does not open");
        QSqlQuery q(db);
        Fuzz::check(q.exec(QStringLiteral("SELECT type, name FROM sqlite_master")), "a staged file is unreadable");
        while (q.next())
            objects << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        if (preferences) {
            QSqlQuery keys(db);
            Fuzz::check(keys.exec(QStringLiteral("SELECT count(*) FROM preferences WHERE key IN "
                                                 "('hardware_uuid', 'rukkabooks_session')")) &&
                            keys.next() && keys.value(0).toInt() == 0,
                        "a staged file kept the computer's identity or session");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return objects;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, because the application must outlive this call and Qt keeps the reference to argc.
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    g_dir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = g_dir->filePath(QStringLiteral("input.rukkabackup"));
    const QString dataDir = g_dir->filePath(QStringLiteral("data"));
    {
        // Leaving this scope closes the file, so the bytes are on disk before stageRestore opens
        // it.
        QFile out(file);
        Fuzz::check(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input");
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        Backup::stageRestore(file, dataDir, {});
    } catch (const Backup::Error &) {
        QDir(dataDir).removeRecursively();
        return 0;
    }
    const QDir staging(Backup::stagingDir(dataDir));
    // For example "table preferences" passes by its ending and "index
    // sqlite_autoindex_preferences_1" by its middle, while "trigger t" fails.
    for (const QString &object : objectsOf(staging.filePath(SqlitePreferenceStore::defaultFileName()), true))
        Fuzz::check(object.endsWith(QLatin1String(" preferences")) || object.contains(QLatin1String("autoindex")),
                    "a staged preference file holds an object of the file's own");
    for (const QString &object : objectsOf(staging.filePath(AppDatabase::fileName()), false))
        Fuzz::check(object.startsWith(QLatin1String("table ")) || object.contains(QLatin1String("autoindex")),
                    "a staged sync database holds an object of the file's own");
    QDir(dataDir).removeRecursively();
    return 0;
}
