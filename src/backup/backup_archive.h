#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

// A backup of the data folder as one file:
//
//   8 bytes   "RUKKABK1"
//   4 bytes   length of the manifest, big-endian
//   manifest  compact JSON (UTF-8): format, app, version, createdAt, owner, users, businesses, counts, parts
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
// Told the name of each step of a restore once it is on disk (tests stop the world there).
using Steps = std::function<void(const char *step)>;

inline constexpr char kMagic[] = "RUKKABK1";
inline constexpr int kFormatVersion = 1;
inline QString fileSuffix()
{
    return QStringLiteral(".rukkabackup");
}

// What the stored texts of one file may come to once decompressed, all together; each one is capped by
// the preference store (SqlitePreferenceStore::kMaxTextBytes).
inline constexpr qint64 kMaxBooksBytes = qint64(4) << 30;

struct Part {
    QString name; // the file's name in the data folder
    qint64 bytes = 0;
    QByteArray sha256Hex;
};

// The signed-in user when the backup was made.
struct Owner {
    QString userId;
    QString phone;
};

struct Manifest {
    QString appVersion;
    QDateTime createdAt; // UTC
    // Unknown in backups made before it was recorded.
    std::optional<Owner> owner;
    // Every user whose books it holds (the owner and each user with a list of businesses in it); empty in
    // backups made before it was recorded.
    QStringList users;
    QStringList businesses;
    qint64 parties = 0;
    qint64 entries = 0;
    qint64 cashEntries = 0;
    qint64 items = 0;
    qint64 receipts = 0;
    qint64 queuedChanges = 0;
    QList<Part> parts;
};

struct WriteOptions {
    QString appVersion;
    // Recorded in the manifest (UTC); pruning sorts by it. Invalid: now.
    QDateTime createdAt;
    std::optional<Owner> owner;
    // Bytes free on the disk of a folder; none: as the system reports it.
    std::function<qint64(const QString &folder)> freeBytes;
};

// The two files of a data folder that a backup holds, in the order they are taken: the books before the
// outbox, so that a restored outbox holds every change of the restored books (and perhaps a few more,
// which the stores replay at load).
QStringList partNames();

// Writes a backup of `dataDir` to `outFile` (through a temporary file beside it, renamed when complete,
// then synced). Refuses at once when the disk lacks room for the copies it makes.
Manifest write(const QString &dataDir, const QString &outFile, const WriteOptions &options, const Progress &progress);

// Reads and checks a backup without touching any data folder: the layout, the manifest, each part's
// size and checksum, that each part is an SQLite file of the expected tables passing its integrity
// check, and that every document in it decodes within the size caps. The parts are left in `stagingDir`
// (created empty). Throws Error with a message for the user.
Manifest verify(const QString &file, const QString &stagingDir, const Progress &progress);

// Restoring into a data folder, safe against a crash at any moment:
//  1. `stageRestore` checks the file and makes fresh files in `restore-staging/` the way the app makes its
//     own, copying only the known tables and columns (nothing of the file's schema survives) and leaving
//     out what belongs to the computer (device identity, session, tokens) and the pull cursors.
//  2. The caller keeps a synced backup of the current folder; only then `markStaged` writes the mark that
//     makes a start after a crash finish the restore instead of dropping it.
//  3. `commitStaged` carries the current folder's device identity, session and queued changes into the
//     staged files, moves each current file (and its -wal/-shm) to `restore-previous/` and renames the
//     staged one in; finally both folders go.
QString stagingDir(const QString &dataDir);
Manifest stageRestore(const QString &file, const QString &dataDir, const Progress &progress, const Steps &steps = {});
void markStaged(const QString &dataDir, const Steps &steps = {});
// Puts the staged files in place. The caller has closed every connection to the files.
void commitStaged(const QString &dataDir, const Steps &steps = {});
// True once `commitStaged` has begun moving files: a failure after that is finished at the next start.
bool swapBegun(const QString &dataDir);
// Run before anything opens the data folder. True when an interrupted restore was finished.
bool recoverInterrupted(const QString &dataDir);

// Backups kept in `<dataDir>/backups`: the daily automatic ones ("auto-…") and the copies of the books
// made before each restore ("before-restore-…"). Each group keeps its newest files by the time recorded
// in them; other files there are never pruned.
QString backupsDir(const QString &dataDir);
QString automaticPrefix();
QString beforeRestorePrefix();
// A name in the group for a backup made at `localNow`.
QString fileNameIn(const QString &prefix, const QDateTime &localNow);
// The time recorded in a backup file; none when it cannot be read.
std::optional<QDateTime> createdAtOf(const QString &file);
// Whether an automatic backup was made on the local day of `nowUtc` (the local zone `utcOffsetSeconds`
// ahead of UTC). A backup dated later than now (made under a clock since set back) does not count.
bool automaticDoneOn(const QString &dataDir, const QDateTime &nowUtc, int utcOffsetSeconds);
// Removes all but the newest `keep` files of the group, never `madeNow`; files dated later than `nowUtc`
// count as the oldest, and files whose time cannot be read are left alone. Gives the names removed.
QStringList prune(const QString &dataDir, const QString &prefix, int keep, const QDateTime &nowUtc,
                  const QString &madeNow);

} // namespace Backup
