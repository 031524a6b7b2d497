/*
 * Runs backups and restores as coroutines on the controller's thread and hands the slow file work
 * to a one-thread pool. User requests go through `begin`, `runForUser` and `end`, which own the
 * busy flag, progress and message; the automatic run uses `backUp` directly and keeps its own
 * flag, which user requests wait on. Worker jobs return an `Outcome` instead of throwing, and the
 * coroutine turns a failed one back into a `Backup::Error`. After a suspension the controller may
 * be gone, so the outer coroutines check a `QPointer` before touching members.
 */
#include "backup_controller.h"

#include "app_container.h"
#include "picked_file.h"
#include "preference_store.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// What a worker job brings back: success is judged by `manifest` being set, and `error` has
// meaning only when it is not.
struct Outcome {
    std::optional<Backup::Manifest> manifest;
    QString error;
};

// Must run inside the job itself. QtConcurrent passes on only exceptions derived from `QException`
// with their type, so the text of a `std::runtime_error` would be lost; here it is kept as a
// string.
template <class F>
Outcome capture(F &&fn)
{
    Outcome out;
    try {
        out.manifest = fn();
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

// Local time with the year first, so 9 March 2025 at 14:05:07 gives 20250309-140507 and file names
// sort by date.
QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

BackupController::BackupController(AppContainer &container, QString appVersion, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_appVersion(std::move(appVersion))
{
    // One thread makes the jobs run one after another in the order they were queued.
    m_pool.setMaxThreadCount(1);
}

BackupController::~BackupController()
{
    // Blocks until the running job has ended, so no file is left half handled by a thread that
    // outlives the controller.
    m_pool.waitForDone();
}

QUrl BackupController::backupsFolder() const
{
    return QUrl::fromLocalFile(Backup::backupsDir(m_container.settings().dataDir));
}

QUrl BackupController::suggestedFile() const
{
    return QUrl::fromLocalFile(QDir(Backup::backupsDir(m_container.settings().dataDir))
                                   .filePath(QStringLiteral("rukkabooks-") + stamp() + Backup::fileSuffix()));
}

// Maps a job's own 0 to 1 onto the slice `from` to `to` of the whole operation. With 0.45 and 0.9,
// a job halfway through reports 0.675, which counts as 67 percent.
Backup::Progress BackupController::progressSink(double from, double to)
{
    // Called on the worker thread; only whole percents travel to the UI thread.
    QPointer<BackupController> self(this);
    // Shared because `std::function` copies its target: every copy of the sink must compare with
    // the same last percent. It starts at -1 so that 0 percent is reported too.
    auto last = std::make_shared<int>(-1);
    return [self, from, to, last](double p) {
        const double overall = from + (to - from) * p;
        const int percent = int(std::floor(overall * 100));
        if (percent == *last)
            return;
        *last = percent;
        QMetaObject::invokeMethod(
            self.data(),
            [self, overall] {
                // A report still queued when `end` has run is dropped here, so it cannot pull the
                // final progress back.
                if (self && self->m_busy) {
                    self->m_progress = overall;
                    Q_EMIT self->progressChanged();
                }
            },
            Qt::QueuedConnection);
    };
}

void BackupController::begin()
{
    m_busy = true;
    m_progress = 0;
    m_message.clear();
    Q_EMIT busyChanged();
    Q_EMIT progressChanged();
    Q_EMIT messageChanged();
}

void BackupController::end(bool ok, const QString &message)
{
    // All three fields are set before the first signal, so a slot reading any of them sees the
    // finished state. `finished` comes last.
    m_busy = false;
    m_progress = ok ? 1 : 0;
    m_message = message;
    Q_EMIT busyChanged();
    Q_EMIT progressChanged();
    Q_EMIT messageChanged();
    Q_EMIT finished(ok, message);
}

QCoro::Task<Backup::Manifest> BackupController::backUp(QString file)
{
    // The changes still on their way to the files belong in the backup.
    co_await m_container.saveEverything();
    // The job captures copies of these values, so the worker thread reads no member of the
    // controller.
    const QString dataDir = m_container.settings().dataDir;
    const QString version = m_appVersion;
    const Backup::Progress progress = progressSink(0, 1);
    const auto job = [dataDir, file, version, progress] {
        return capture([&] { return Backup::write(dataDir, file, version, progress); });
    };
    QFuture<Outcome> future = QtConcurrent::run(&m_pool, job);
    Outcome out = co_await future;
    if (!out.manifest)
        throw Backup::Error(out.error.toStdString());
    co_return std::move(*out.manifest);
}

QCoro::Task<Backup::Manifest> BackupController::restore(QString file)
{
    const QString dataDir = m_container.settings().dataDir;
    // 1. The file is read and checked in full before anything of the data folder changes.
    const Backup::Progress staging = progressSink(0, 0.45);
    const auto stage = [file, dataDir, staging] {
        return capture([&] { return Backup::stageRestore(file, dataDir, staging); });
    };
    QFuture<Outcome> staged = QtConcurrent::run(&m_pool, stage);
    Outcome checked = co_await staged;
    if (!checked.manifest) {
        // Whatever was staged before the refusal goes; the current books have not been touched
        // yet.
        QDir(Backup::stagingDir(dataDir)).removeRecursively();
        throw Backup::Error(checked.error.toStdString());
    }

    // 2. The books as they are now, kept as a backup of their own.
    std::optional<QString> keepError;
    try {
        co_await m_container.saveEverything();
        const QString keepFile = QDir(Backup::backupsDir(dataDir))
                                     .filePath(QStringLiteral("before-restore-") + stamp() + Backup::fileSuffix());
        const QString version = m_appVersion;
        const Backup::Progress keeping = progressSink(0.45, 0.9);
        const auto keep = [dataDir, keepFile, version, keeping] {
            return capture([&] { return Backup::write(dataDir, keepFile, version, keeping); });
        };
        QFuture<Outcome> kept = QtConcurrent::run(&m_pool, keep);
        Outcome keptOut = co_await kept;
        if (!keptOut.manifest)
            keepError = keptOut.error;
    } catch (const std::exception &e) {
        keepError = QString::fromUtf8(e.what());
    }
    // A failed save and a failed write both end here. The stage is already complete at this point,
    // and a complete stage left behind would be put in place at the next start, so it has to be
    // removed before refusing.
    if (keepError) {
        QDir(Backup::stagingDir(dataDir)).removeRecursively();
        throw Backup::Error(
            ("The current books could not be saved first (" + *keepError + "), so nothing was restored.")
                .toStdString());
    }

    // 3. The files are swapped while nothing uses them; the stores then read the restored books.
    const auto swap = [dataDir] { Backup::commitStaged(dataDir); };
    try {
        co_await m_container.replaceData(swap);
    } catch (const std::exception &e) {
        // Once files have begun to move, the staging folder must stay: the next start needs it to
        // finish the swap. Before that point, deleting it cancels the restore.
        if (Backup::swapBegun(dataDir))
            throw Backup::Error(QStringLiteral("The restore could not be finished (%1). Close and start the app "
                                               "again to finish it.")
                                    .arg(QString::fromUtf8(e.what()))
                                    .toStdString());
        QDir(Backup::stagingDir(dataDir)).removeRecursively();
        throw Backup::Error(QStringLiteral("The backup was not restored: %1. Nothing was changed.")
                                .arg(QString::fromUtf8(e.what()))
                                .toStdString());
    }
    co_return std::move(*checked.manifest);
}

QCoro::Task<QString> BackupController::automaticBackup()
{
    QPointer<BackupController> self(this);
    const QString dataDir = m_container.settings().dataDir;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_busy || m_automaticRunning || Backup::automaticDoneOn(dataDir, now))
        co_return QString();
    // Set before the first suspension, so a second call made meanwhile returns at the check above.
    // Each later exit with the controller alive must call `ended`, or a waiting user request would
    // never continue.
    m_automaticRunning = true;
    const auto ended = [self] {
        if (self) {
            self->m_automaticRunning = false;
            self->m_automaticEnded.notify();
        }
    };
    int keep = kDefaultKeep;
    try {
        const std::optional<QString> stored = co_await m_container.prefs().getString(kKeepKey);
        bool ok = false;
        // Only a positive whole number replaces the default: "14" keeps 14 files, while "0", "-2"
        // or "abc" leave 7.
        const int value = stored ? stored->toInt(&ok) : 0;
        if (ok && value > 0)
            keep = value;
    } catch (...) {
        // Unreadable: the default.
    }
    if (!self)
        co_return QString();
    const QString file = QDir(Backup::backupsDir(dataDir)).filePath(Backup::automaticFileName(now));
    try {
        co_await backUp(file);
    } catch (const std::exception &e) {
        qWarning("Automatic backup failed: %s", e.what());
        ended();
        co_return QString();
    }
    // Reached only after a successful write, so a failed backup never costs an older one.
    Backup::pruneAutomatic(dataDir, keep);
    ended();
    co_return file;
}

QCoro::Task<void> BackupController::afterAutomaticBackup()
{
    QPointer<BackupController> self(this);
    // The flag is read again after each wake-up, and `self` before it, since the controller may
    // have been destroyed during the wait.
    while (self && self->m_automaticRunning)
        co_await m_automaticEnded.wait();
}

void BackupController::backUpNow(const QUrl &file)
{
    if (m_busy)
        return;
    // Marks the controller busy before any waiting, so a second request is ignored and no
    // automatic backup starts while this one is queued behind a running one.
    begin();
    runForUser(Operation::backUp, file.isEmpty() ? pickedPath(suggestedFile()) : pickedPath(file));
}

void BackupController::restoreFrom(const QUrl &file)
{
    if (m_busy || file.isEmpty())
        return;
    begin();
    runForUser(Operation::restore, pickedPath(file));
}

// Nobody awaits this task, so failures derived from `std::exception` become the message here.
// `file` is taken by value because the caller's string is gone once the coroutine suspends.
QCoro::Task<void> BackupController::runForUser(Operation operation, QString file)
{
    QPointer<BackupController> self(this);
    co_await afterAutomaticBackup();
    if (!self)
        co_return;
    QString message;
    bool ok = false;
    try {
        if (operation == Operation::backUp) {
            const Backup::Manifest m = co_await backUp(file);
            const auto count = [](qint64 n, const char *one, const char *many) {
                return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
            };
            // Ledger and cash entries are added together: 120 and 30 read as "150 entries", and a
            // single one as "1 entry".
            message =
                QStringLiteral("Backup saved: %1 (%2, %3, %4).")
                    .arg(QDir::toNativeSeparators(file), count(m.businesses.size(), "business", "businesses"),
                         count(m.parties, "party", "parties"), count(m.entries + m.cashEntries, "entry", "entries"));
        } else {
            const Backup::Manifest m = co_await restore(file);
            message = QStringLiteral("Books restored from the backup of %1. Your previous books were kept in the "
                                     "backups folder.")
                          .arg(m.createdAt.toLocalTime().toString(QStringLiteral("d MMM yyyy, h:mm AP")));
        }
        ok = true;
    } catch (const std::exception &e) {
        // A refused restore's message already says what happened and that nothing changed.
        message = operation == Operation::backUp
                      ? QStringLiteral("The backup could not be made: %1").arg(QString::fromUtf8(e.what()))
                      : QString::fromUtf8(e.what());
    }
    if (self)
        end(ok, message);
}
