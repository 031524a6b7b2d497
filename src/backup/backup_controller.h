#pragma once

#include "backup_archive.h"
#include "backup_host.h"
#include "change_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <chrono>

// "Back up now", "Restore from backup…" and the daily automatic backup, over the host's data folder.
// The file work runs on a thread of its own; the page reads `busy`, `progress` and `message`, the home
// `problem`.
class BackupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The outcome of the last operation in plain words; empty while none has ended.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // Why the last automatic backup could not be made, in plain words; empty once one is made.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QUrl backupsFolder READ backupsFolder CONSTANT)
public:
    static inline const QString kKeepKey = QStringLiteral("rukkabooks_backup_keep_v1");
    static constexpr int kDefaultKeep = 7;

    BackupController(BackupHost &host, QString appVersion, QObject *parent = nullptr);
    ~BackupController() override;

    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    QString message() const { return m_message; }
    QString problem() const { return m_problem; }
    QUrl backupsFolder() const;
    // A name for a backup made now, in the backups folder.
    Q_INVOKABLE QUrl suggestedFile() const;

    Q_INVOKABLE void backUpNow(const QUrl &file);
    Q_INVOKABLE void restoreFrom(const QUrl &file);

    // Writes a backup of the data folder to `file` as one moment: sync held and quiet, every store's
    // changes written, then both files copied.
    QCoro::Task<Backup::Manifest> backUp(QString file);
    // Checks `file` (it must hold the signed-in user's books), keeps the current books as a backup in the
    // backups folder, then puts the file's books in place and has every store read them. Throws
    // Backup::Error (nothing changed) when refused.
    QCoro::Task<Backup::Manifest> restore(QString file);
    // Once a local day: a backup into the backups folder, keeping the newest `rukkabooks_backup_keep_v1`
    // (7 unless set). A failure shows in `problem`; the next check tries again. Gives the file made, if any.
    QCoro::Task<QString> automaticBackup();
    // Checks for the day's automatic backup after `firstCheck`, then every `interval`, while the app runs.
    void startAutomatic(std::chrono::milliseconds firstCheck = std::chrono::seconds(10),
                        std::chrono::milliseconds interval = std::chrono::hours(1));

    // Tests: the disk's free bytes as a backup sees them, and each step of a restore once it is on disk.
    void setFreeSpaceProbe(std::function<qint64(const QString &folder)> probe) { m_freeBytes = std::move(probe); }
    void setRestoreSteps(Backup::Steps steps) { m_steps = std::move(steps); }

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void messageChanged();
    void problemChanged();
    void finished(bool ok, const QString &message);

private:
    enum class Operation { backUp, restore };
    // "Back up now" or "Restore from backup…": runs it, then sets `message` and emits `finished`.
    QCoro::Task<void> runForUser(Operation operation, QString file);
    // A user's backup or restore starts once the automatic backup is over, so the two never mix their files.
    QCoro::Task<void> afterAutomaticBackup();
    // The write of a backup while sync is held; the caller has written the stores' changes.
    QCoro::Task<Backup::Manifest> writeHeld(QString file, Backup::Progress progress);
    // Removes all but the newest kept files of the group (never `madeNow`), on the file thread.
    QCoro::Task<void> pruneGroup(QString prefix, QString madeNow);
    QCoro::Task<int> keepCount();
    std::optional<QString> refusalFor(const Backup::Manifest &m);
    Backup::WriteOptions writeOptions();
    // A file of the group named for now that does not exist yet.
    QString newFileIn(const QString &prefix);
    QDateTime nowUtc();
    int utcOffsetSeconds();
    void setProblem(const QString &problem);
    void begin();
    void end(bool ok, const QString &message);
    Backup::Progress progressSink(double from, double to);

    BackupHost &m_host;
    QString m_appVersion;
    QThreadPool m_pool;
    QTimer m_automaticTimer;
    bool m_busy = false;
    bool m_automaticRunning = false;
    ChangeNotifier m_automaticEnded{this};
    double m_progress = 0;
    QString m_message;
    QString m_problem;
    std::function<qint64(const QString &)> m_freeBytes;
    Backup::Steps m_steps;
};
