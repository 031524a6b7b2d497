/*
 * Makes, restores and prunes backup files in coroutines, while the heavy file work goes as jobs to
 * m_pool. A user's request runs through begin(), runForUser(), then backUp() or restore(), and
 * finishes in end(); the timers enter at automaticBackup(), which shares backUp() but leaves
 * m_busy alone. m_busy and m_automaticRunning keep the two paths apart: an automatic backup does
 * not start while either is set, and a user's operation waits until the automatic one has ended.
 * Writing a backup needs sync held and the stores saved first, an order that both callers of
 * writeHeld() keep.
 */
#include "backup_controller.h"

#include "clock.h"
#include "logging.h"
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

// A set manifest means success; error has a meaning only when manifest is empty.
struct Outcome {
    std::optional<Backup::Manifest> manifest;
    QString error;
};

// Turns an exception into a value inside the job, because a plain std::exception leaving a
// QtConcurrent job would reach the waiting side as QUnhandledException, without its text. The
// waiting coroutine throws it again as Backup::Error.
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

QString stamp()
{
    // Capital MM is the month and small mm the minutes. Two calls within one second give the same
    // name, and nothing here looks whether the file exists.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString countOf(qint64 n, const char *one, const char *many)
{
    // Zero takes the plural: 0 gives "0 entries", 1 gives "1 entry".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

BackupController::BackupController(BackupHost &host, QString appVersion, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_appVersion(std::move(appVersion))
{
    // With one thread the jobs run one after another, so a prune cannot overlap a write or a
    // staging.
    m_pool.setMaxThreadCount(1);
    // A computer left on for days still gets its daily backup.
    connect(&m_automaticTimer, &QTimer::timeout, this, [this] { automaticBackup(); });
}

BackupController::~BackupController()
{
    // Blocks until running and queued jobs are over. They work on copies of what they need, not on
    // members of this object.
    m_pool.waitForDone();
}

QUrl BackupController::backupsFolder() const
{
    return QUrl::fromLocalFile(Backup::backupsDir(m_host.dataDir()));
}

QUrl BackupController::suggestedFile() const
{
    return QUrl::fromLocalFile(QDir(Backup::backupsDir(m_host.dataDir()))
                                   .filePath(QStringLiteral("rukkabooks-") + stamp() + Backup::fileSuffix()));
}

// Maps a job's own 0 to 1 onto a part of the whole bar. With from 0.4 and to 0.9, p = 0.2 gives
// 0.4 + 0.5 * 0.2 = 0.5, shown as 50 percent.
Backup::Progress BackupController::progressSink(double from, double to)
{
    // Called on the worker thread; only whole percents travel to the UI thread.
    QPointer<BackupController> self(this);
    // Shared, so that copies of the returned function compare with the same last percent. Starting
    // at -1 lets 0 percent through.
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
                // Runs later on the controller's thread, so the state is looked at again: a report
                // arriving after end() must not overwrite the final progress, and an automatic
                // backup, which leaves m_busy false, moves no bar.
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
    // The fields change before the first signal, so a slot that reads several properties sees one
    // consistent state. end() keeps the same order and emits finished last.
    m_busy = true;
    m_progress = 0;
    m_message.clear();
    Q_EMIT busyChanged();
    Q_EMIT progressChanged();
    Q_EMIT messageChanged();
}

void BackupController::end(bool ok, const QString &message)
{
    m_busy = false;
    m_progress = ok ? 1 : 0;
    m_message = message;
    Q_EMIT busyChanged();
    Q_EMIT progressChanged();
    Q_EMIT messageChanged();
    Q_EMIT finished(ok, message);
}

Backup::WriteOptions BackupController::writeOptions()
{
    Backup::WriteOptions options;
    options.appVersion = m_appVersion;
    options.createdAt = nowUtc();
    options.owner = m_host.signedIn();
    options.freeBytes = m_freeBytes;
    return options;
}

// Needs a successful holdSync() and saveEverything() beforehand and releases nothing itself. The
// parameters are taken by value because the coroutine outlives the call expression that started
// it.
QCoro::Task<Backup::Manifest> BackupController::writeHeld(QString file, Backup::Progress progress)
{
    const QString dataDir = m_host.dataDir();
    // Gathered before the job starts, so the host and the clock are not asked from the worker
    // thread.
    const Backup::WriteOptions options = writeOptions();
    const auto job = [dataDir, file, options, progress] {
        return capture([&] { return Backup::write(dataDir, file, options, progress); });
    };
    QFuture<Outcome> future = QtConcurrent::run(&m_pool, job);
    Outcome out = co_await future;
    if (!out.manifest)
        throw Backup::Error(out.error.toStdString());
    co_return std::move(*out.manifest);
}

QCoro::Task<Backup::Manifest> BackupController::backUp(QString file)
{
    QPointer<BackupController> self(this);
    // The two files are one moment: no pass moves the cursor past books the copy lacks, and the changes
    // still on their way to the files belong in the backup.
    try {
        // Has its own try because a failed hold holds nothing: this way out must not pass
        // releaseSync().
        co_await m_host.holdSync();
    } catch (const std::exception &e) {
        throw Backup::Error(e.what());
    }
    std::optional<Backup::Manifest> made;
    QString error;
    try {
        co_await m_host.saveEverything();
        const Backup::Progress progress = progressSink(0, 1);
        if (self)
            made = co_await writeHeld(file, progress);
    } catch (const std::exception &e) {
        // Kept rather than thrown on, so that success and failure both reach releaseSync() below.
        error = QString::fromUtf8(e.what());
    }
    // Comes before releaseSync(), since m_host is reached through this object.
    if (!self)
        throw Backup::Error("the app is closing");
    m_host.releaseSync();
    if (!made)
        throw Backup::Error(error.toStdString());
    co_return std::move(*made);
}

// An empty result means the restore may go on. With nobody signed in, a backup of whichever user
// is accepted.
std::optional<QString> BackupController::refusalFor(const Backup::Manifest &m)
{
    const std::optional<Backup::Owner> user = m_host.signedIn();
    // Backups made before the users were recorded say nothing; the message after the restore says so.
    if (!user || m.users.isEmpty() || m.users.contains(user->userId))
        return std::nullopt;
    // The owner serves only the wording; the decision above rests on the list of users.
    if (m.owner && !m.owner->phone.isEmpty())
        return QStringLiteral("This backup holds the books of another account (%1). Sign in with that phone number "
                              "to restore it. Nothing was changed.")
            .arg(m.owner->phone);
    return QStringLiteral("This backup holds the books of another account. Sign in with the phone number it was "
                          "made with to restore it. Nothing was changed.");
}

// Works in stages: stage the file, check whose it is, hold sync, keep the current books, mark the
// stage, swap. Until the swap begins, a failure drops the stage and leaves the current books in
// place. Staging fills progress to 0.4 and the safety copy to 0.9; end() sets the rest.
QCoro::Task<Backup::Manifest> BackupController::restore(QString file)
{
    QPointer<BackupController> self(this);
    const QString dataDir = m_host.dataDir();
    const Backup::Steps steps = m_steps;
    // Captures the path by value, so it needs nothing of this object.
    const auto dropStage = [dataDir] { QDir(Backup::stagingDir(dataDir)).removeRecursively(); };
    // 1. The file is read and checked in full, and fresh files are made from it, before anything of the
    //    data folder changes.
    const Backup::Progress staging = progressSink(0, 0.4);
    const auto stage = [file, dataDir, staging, steps] {
        return capture([&] { return Backup::stageRestore(file, dataDir, staging, steps); });
    };
    QFuture<Outcome> staged = QtConcurrent::run(&m_pool, stage);
    Outcome checked = co_await staged;
    if (!self)
        throw Backup::Error("the app is closing");
    if (!checked.manifest) {
        dropStage();
        throw Backup::Error(checked.error.toStdString());
    }
    // Possible only now, as the manifest comes out of the staging; sync is not held yet, so
    // dropping the stage is all the cleaning up there is.
    if (const std::optional<QString> refusal = refusalFor(*checked.manifest)) {
        dropStage();
        throw Backup::Error(refusal->toStdString());
    }

    // 2. Sync stays held from the copy of the current books to the swap, so that nothing is pushed or
    //    pulled between the two.
    try {
        co_await m_host.holdSync();
    } catch (const std::exception &e) {
        dropStage();
        throw Backup::Error(QStringLiteral("The backup was not restored: %1. Nothing was changed.")
                                .arg(QString::fromUtf8(e.what()))
                                .toStdString());
    }
    std::optional<QString> error;
    // Tells the clean-up below which failure it has: one before the swap, which can be undone by
    // dropping the stage, or one in the middle of it.
    bool swapFailed = false;
    try {
        // 3. The current books, kept as a backup of their own and synced, before the stage is marked: a
        //    crash from here on finishes the restore, and this copy is what the books were.
        std::optional<QString> keepError;
        QString keepFile;
        // A failure here comes before the stage is marked, so the outer handler can still give up
        // the restore without touching the books.
        try {
            co_await m_host.saveEverything();
            keepFile = newFileIn(Backup::beforeRestorePrefix());
            const Backup::Progress keeping = progressSink(0.4, 0.9);
            (void)co_await writeHeld(keepFile, keeping);
        } catch (const std::exception &e) {
            keepError = QString::fromUtf8(e.what());
        }
        if (keepError)
            throw Backup::Error((QStringLiteral("The current books could not be saved first (") + *keepError +
                                 QStringLiteral("), so nothing was restored."))
                                    .toStdString());
        if (steps)
            steps("safety copy");
        const QString keptName = QFileInfo(keepFile).fileName();
        // Passing the name protects the copy just made from the pruning. A prune that fails is
        // only logged and does not stop the restore.
        co_await pruneGroup(Backup::beforeRestorePrefix(), keptName);
        const auto mark = [dataDir, steps] {
            return capture([&] {
                Backup::markStaged(dataDir, steps);
                // The content is not used: capture() signals success by a set manifest, and
                // marking has none of its own to give.
                return Backup::Manifest{};
            });
        };
        QFuture<Outcome> marking = QtConcurrent::run(&m_pool, mark);
        const Outcome marked = co_await marking;
        if (!marked.manifest)
            throw Backup::Error((QStringLiteral("The backup was not restored: ") + marked.error +
                                 QStringLiteral(". Nothing was changed."))
                                    .toStdString());

        // 4. The files are swapped while nothing uses them; the stores then read the restored books.
        const auto swap = [dataDir, steps] { Backup::commitStaged(dataDir, steps); };
        try {
            co_await m_host.replaceData(swap);
        } catch (const std::exception &e) {
            // Asks the data folder how far the swap got, because the exception alone does not
            // tell. The answer picks the message and decides whether sync is released and the
            // stage removed.
            swapFailed = Backup::swapBegun(dataDir);
            if (swapFailed)
                throw Backup::Error(QStringLiteral("The restore could not be finished (%1). Close and start the app "
                                                   "again to finish it.")
                                        .arg(QString::fromUtf8(e.what()))
                                        .toStdString());
            throw Backup::Error(QStringLiteral("The backup was not restored: %1. Nothing was changed.")
                                    .arg(QString::fromUtf8(e.what()))
                                    .toStdString());
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        throw Backup::Error("the app is closing");
    // A swap cut short leaves sync held until the next start has finished it.
    if (!swapFailed) {
        // Matches the holdSync() above, on success as well as after a failure that left the data
        // folder unswapped.
        m_host.releaseSync();
        if (error)
            dropStage();
    }
    if (error)
        throw Backup::Error(error->toStdString());
    // Describes the restored file, not the safety copy.
    co_return std::move(*checked.manifest);
}

QCoro::Task<int> BackupController::keepCount()
{
    int keep = kDefaultKeep;
    try {
        const std::optional<QString> stored = co_await m_host.prefs().getString(kKeepKey);
        bool ok = false;
        // A missing, non-numeric, zero or negative setting leaves the default: "12" keeps 12
        // backups, while "0" and "abc" keep 7.
        const int value = stored ? stored->toInt(&ok) : 0;
        if (ok && value > 0)
            keep = value;
    } catch (...) {
        // Unreadable: the default.
        qCWarning(lcBackup, "The number of backups to keep could not be read; keeping %d: %s", kDefaultKeep,
                  qPrintable(Logging::reason(std::current_exception())));
    }
    co_return keep;
}

QCoro::Task<void> BackupController::pruneGroup(QString prefix, QString madeNow)
{
    const int keep = co_await keepCount();
    const QString dataDir = m_host.dataDir();
    const QDateTime now = nowUtc();
    const auto job = [dataDir, prefix, keep, now, madeNow] {
        try {
            Backup::prune(dataDir, prefix, keep, now, madeNow);
        } catch (const std::exception &e) {
            qCWarning(lcBackup, "Old backups could not be removed: %s", e.what());
        }
    };
    QFuture<void> pruned = QtConcurrent::run(&m_pool, job);
    co_await pruned;
}

QDateTime BackupController::nowUtc()
{
    // Microseconds to milliseconds; the rest below a millisecond is cut off.
    return QDateTime::fromMSecsSinceEpoch(m_host.clock().nowUtc().micros() / 1000, Qt::UTC);
}

int BackupController::utcOffsetSeconds()
{
    const Clock &clock = m_host.clock();
    // now() is read first, so the difference can fall just short of the offset. Five hours less 3
    // microseconds is 299.99999995 minutes, which rounds to 300 and gives 18000 seconds; cutting
    // off would give 17940.
    const qint64 micros = clock.now().micros() - clock.nowUtc().micros();
    // Zones are whole minutes; the two readings are a moment apart.
    return int(std::llround(double(micros) / 60e6) * 60);
}

// Only picks a free name and creates nothing, so the name stays free only until something else
// writes it.
QString BackupController::newFileIn(const QString &prefix)
{
    const QDir dir(Backup::backupsDir(m_host.dataDir()));
    // The local wall time, as a UTC value moved by the zone's offset.
    const QDateTime local = nowUtc().addSecs(utcOffsetSeconds());
    const QString name = Backup::fileNameIn(prefix, local);
    QString path = dir.filePath(name);
    // The number goes before the suffix: when the plain name is taken, "-2" is tried, then "-3",
    // until no such file exists.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(name.chopped(Backup::fileSuffix().size()) + QStringLiteral("-%1").arg(n) +
                            Backup::fileSuffix());
    return path;
}

void BackupController::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

QCoro::Task<QString> BackupController::automaticBackup()
{
    QPointer<BackupController> self(this);
    const QString dataDir = m_host.dataDir();
    // A check that falls into a user's operation is skipped, not queued; a later timer tick looks
    // again.
    if (m_busy || m_automaticRunning || Backup::automaticDoneOn(dataDir, nowUtc(), utcOffsetSeconds()))
        co_return QString();
    // Set before the first suspension, so a second check or a user's operation starting meanwhile
    // sees it.
    m_automaticRunning = true;
    const QString file = newFileIn(Backup::automaticPrefix());
    QString failure;
    try {
        co_await backUp(file);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return QString();
    // Pruning follows success only, so a day without a new backup does not cost an old one.
    if (failure.isEmpty()) {
        const QString madeName = QFileInfo(file).fileName();
        co_await pruneGroup(Backup::automaticPrefix(), madeName);
    }
    if (!self)
        co_return QString();
    if (!failure.isEmpty())
        qCWarning(lcBackup, "Automatic backup failed: %s", qPrintable(failure));
    setProblem(failure.isEmpty() ? QString() : QStringLiteral("Today's backup could not be made: %1").arg(failure));
    // Cleared before the notify, because afterAutomaticBackup() tests the flag again when it
    // wakes, and after the pruning, so that a waiting restore does not start in the middle of it.
    m_automaticRunning = false;
    m_automaticEnded.notify();
    co_return failure.isEmpty() ? file : QString();
}

void BackupController::startAutomatic(std::chrono::milliseconds firstCheck, std::chrono::milliseconds interval)
{
    QTimer::singleShot(firstCheck, this, [this] { automaticBackup(); });
    // Counts from this call, not from the first check: with the defaults, checks come after 10
    // seconds, 1 hour, 2 hours and so on.
    m_automaticTimer.setInterval(interval);
    m_automaticTimer.start();
}

QCoro::Task<void> BackupController::afterAutomaticBackup()
{
    QPointer<BackupController> self(this);
    while (self && self->m_automaticRunning)
        co_await m_automaticEnded.wait();
}

void BackupController::backUpNow(const QUrl &file)
{
    if (m_busy)
        return;
    // Marks the controller busy before the coroutine waits for a running automatic backup, so a
    // second request is turned away during that wait too.
    begin();
    runForUser(Operation::backUp, file.isEmpty() ? pickedPath(suggestedFile()) : pickedPath(file));
}

void BackupController::restoreFrom(const QUrl &file)
{
    // Unlike a backup, a restore has no default file: an empty URL is ignored without a message or
    // a finished signal.
    if (m_busy || file.isEmpty())
        return;
    begin();
    runForUser(Operation::restore, pickedPath(file));
}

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
            // Ledger and cash entries are counted together: 300 and 40 read as "340 entries".
            message = QStringLiteral("Backup saved: %1 (%2, %3, %4).")
                          .arg(QDir::toNativeSeparators(file), countOf(m.businesses.size(), "business", "businesses"),
                               countOf(m.parties, "party", "parties"),
                               countOf(m.entries + m.cashEntries, "entry", "entries"));
            // A backup made by hand also clears the notice about a failed automatic one.
            if (self)
                setProblem(QString());
        } else {
            const Backup::Manifest m = co_await restore(file);
            message = QStringLiteral("Books restored from the backup of %1. Your previous books were kept in the "
                                     "backups folder.")
                          .arg(m.createdAt.toLocalTime().toString(QStringLiteral("d MMM yyyy, h:mm AP")));
            // These are the backups refusalFor() lets through without being able to compare users.
            if (m.users.isEmpty())
                message += QStringLiteral(" This backup was made by an older version and does not say whose books it "
                                          "holds: check that they are yours.");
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
