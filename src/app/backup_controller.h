#pragma once

#include "backup_archive.h"
#include "change_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

class AppContainer;

// "Back up now", "Restore from backup…" and the daily automatic backup, over the container's data folder.
// The file work runs on a thread of its own; the page reads `busy`, `progress` and `message`.
class BackupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The outcome of the last operation in plain words; empty while none has ended.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QUrl backupsFolder READ backupsFolder CONSTANT)
public:
    static inline const QString kKeepKey = QStringLiteral("rukkabooks_backup_keep_v1");
    static constexpr int kDefaultKeep = 7;

    BackupController(AppContainer &container, QString appVersion, QObject *parent = nullptr);
    ~BackupController() override;

    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    QString message() const { return m_message; }
    QUrl backupsFolder() const;
    // A name for a backup made now, in the backups folder.
    Q_INVOKABLE QUrl suggestedFile() const;

    Q_INVOKABLE void backUpNow(const QUrl &file);
    Q_INVOKABLE void restoreFrom(const QUrl &file);

    // Writes a backup of the data folder to `file` after every store has written its changes.
    QCoro::Task<Backup::Manifest> backUp(QString file);
    // Checks `file`, keeps the current data as a backup in the backups folder, then puts the file's data
    // in place and has every store read it. Throws Backup::Error (nothing changed) when refused.
    QCoro::Task<Backup::Manifest> restore(QString file);
    // Once a day: a backup into the backups folder, keeping the newest `rukkabooks_backup_keep_v1`
    // (7 unless set). Failures are dropped; the next start tries again. Gives the file made, if any.
    QCoro::Task<QString> automaticBackup();

Q_SIGNALS:
    void busyChanged();
    void progressChanged();
    void messageChanged();
    void finished(bool ok, const QString &message);

private:
    enum class Operation { backUp, restore };
    // "Back up now" or "Restore from backup…": runs it, then sets `message` and emits `finished`.
    QCoro::Task<void> runForUser(Operation operation, QString file);
    // A user's backup or restore starts once the automatic backup is over, so the two never mix their files.
    QCoro::Task<void> afterAutomaticBackup();
    void begin();
    void end(bool ok, const QString &message);
    Backup::Progress progressSink(double from, double to);

    AppContainer &m_container;
    QString m_appVersion;
    QThreadPool m_pool;
    bool m_busy = false;
    bool m_automaticRunning = false;
    ChangeNotifier m_automaticEnded{this};
    double m_progress = 0;
    QString m_message;
};
