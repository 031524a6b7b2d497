#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

// A backup of the data folder as one file:
//
//   8 bytes   "RUKKABK1"
//   4 bytes   length of the manifest, big-endian
//   manifest  compact JSON (UTF-8): format, app, version, createdAt, businesses, counts, parts
//   parts     the bytes of each part, in the manifest's order, each exactly its stated size
//
// The parts are the preference store and the sync database, each a standalone SQLite file taken with
// `VACUUM INTO` from a connection of its own (WAL lets it read a consistent snapshot while the app writes).
// Each part carries its SHA-256 in the manifest; nothing may follow the last part.
//
// Every function here blocks; callers run them on a worker thread. Progress goes from 0 to 1.
namespace Backup {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Progress = std::function<void(double)>;

inline constexpr char kMagic[] = "RUKKABK1";
inline constexpr int kFormatVersion = 1;
inline QString fileSuffix()
{
    return QStringLiteral(".rukkabackup");
}

struct Part {
    QString name; // the file's name in the data folder
    qint64 bytes = 0;
    QByteArray sha256Hex;
};

struct Manifest {
    QString appVersion;
    QDateTime createdAt; // UTC
    QStringList businesses;
    qint64 parties = 0;
    qint64 entries = 0;
    qint64 cashEntries = 0;
    qint64 items = 0;
    qint64 receipts = 0;
    qint64 queuedChanges = 0;
    QList<Part> parts;
};

// The two files of a data folder that a backup holds, in the order they are taken: the books before the
// outbox, so that a restored outbox holds every change of the restored books (and perhaps a few more,
// which the stores replay at load).
QStringList partNames();

// Writes a backup of `dataDir` to `outFile` (through a temporary file beside it, renamed when complete).
Manifest write(const QString &dataDir, const QString &outFile, const QString &appVersion, const Progress &progress);

// Reads and checks a backup without touching any data folder: the layout, the manifest, each part's
// size and checksum, that each part is an SQLite file of the expected tables passing its integrity
// check, and that every document in it decodes. The parts are left in `stagingDir` (created empty).
// Throws Error with a message for the user.
Manifest verify(const QString &file, const QString &stagingDir, const Progress &progress);

// Restoring into a data folder, safe against a crash at any moment: the checked parts are staged in
// `restore-staging/` with a `complete` mark written last; then each current file (and its -wal/-shm) is
// moved to `restore-previous/` and the staged one renamed into place; finally both folders go. A start
// after a crash finishes what a complete stage began (`recoverInterrupted`) and drops an incomplete one.
QString stagingDir(const QString &dataDir);
Manifest stageRestore(const QString &file, const QString &dataDir, const Progress &progress);
// Puts the staged parts in place. The caller has closed every connection to the files.
void commitStaged(const QString &dataDir);
// True once `commitStaged` has begun moving files: a failure after that is finished at the next start.
bool swapBegun(const QString &dataDir);
// Run before anything opens the data folder. True when an interrupted restore was finished.
bool recoverInterrupted(const QString &dataDir);

// Automatic backups in `<dataDir>/backups`: the file name of one made now, whether one was made on the
// local day of `now`, and removal of all but the newest `keep`.
QString backupsDir(const QString &dataDir);
QString automaticFileName(const QDateTime &now);
bool automaticDoneOn(const QString &dataDir, const QDateTime &now);
QStringList pruneAutomatic(const QString &dataDir, int keep);

} // namespace Backup
