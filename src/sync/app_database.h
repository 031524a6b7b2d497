#pragma once

#include "clock.h"
#include "mutation.h"
#include "sqlite_worker.h"
#include "sync_rows.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The local sync database: the outbox of local changes that still have to reach the server, the changes
// the server refused, and a pull cursor per user and business. One file for every business on the
// machine, "rukkabooks.sqlite" directly in the documents folder. One connection on a thread of its own; statements run
// one at a time in the order they were issued. Nothing is opened until the first statement, which also gives a new file
// its tables.
//
// Reads, deletes and cursor writes throw SqliteError; the sync worker counts that as a failed pass.
class AppDatabase final : public OutboxBacklog {
public:
    static constexpr int schemaVersion = 2;
    // How many queued changes one push takes.
    static constexpr int pendingLimit = 200;
    static QString fileName() { return QStringLiteral("rukkabooks.sqlite"); }
    // Stored when the API client holds no device id.
    static QString unknownDeviceId() { return QStringLiteral("unknown-device"); }
    // The CREATE TABLE statements of a new file, in creation order.
    static const QStringList &schemaStatements();
    // Brings a file of an older version up to `schemaVersion` (one transaction); a new file gets every
    // table of `schemaStatements()`. Runs on the connection's own thread.
    static void upgradeSchema(QSqlDatabase &db);

    // `documentsDir` is the folder the file lives in; `clock` dates the cursor.
    AppDatabase(const QString &documentsDir, const Clock &clock);
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    const QString &filePath() const { return m_worker.filePath(); }

    // Inserts one outbox row; `id`, `retry_count` and `last_error` take their defaults. `createdAt` is
    // stored as whole Unix seconds, floored.
    QCoro::Task<void> insertOutbox(QString idempotencyKey, QString entityType, QString operation, QString payloadJson,
                                   DateTime createdAt);
    // One outbox row as the outbox writer hands it over.
    struct OutboxInsert {
        QString idempotencyKey;
        QString entityType;
        QString operation;
        QString payloadJson;
        qint64 createdAtSeconds = 0;
    };
    // Inserts the rows in one transaction: all of them land or none. A row whose idempotency key is
    // already stored is left out, so a batch that is tried again after a failure is never stored twice.
    QCoro::Task<void> insertOutboxRows(QList<OutboxInsert> rows);
    // Every queued change whose payload names the tenant, oldest first; rows whose payload is not a JSON
    // object are left out.
    QCoro::Task<QList<Mutation>> queuedFor(QString tenantId) override;
    // The oldest queued changes (lowest id first), at most `pendingLimit`.
    QCoro::Task<QList<SyncOutboxData>> pendingOutbox();
    // The same, among the rows whose payload names one of `tenantIds` as its "tenantId", or names none
    // (or cannot be read); rows of other businesses are passed over and stay queued.
    QCoro::Task<QList<SyncOutboxData>> pendingOutboxFor(QStringList tenantIds);
    // How many changes are queued in all.
    QCoro::Task<qint64> outboxCount();
    // Removes the rows the server confirmed under this key.
    QCoro::Task<void> deleteOutbox(QString idempotencyKey);
    // Where one user's pulls of one business stand. A user who never pulled that business on this
    // machine starts from the beginning and catches up with every change of it, this machine's own
    // included (a restore or a lost cursor leaves books behind the server).
    QCoro::Task<PullPosition> readCursor(CursorOwner owner);
    // Stores the owner's position, and in row 1 of sync_state the device id (or "unknown-device" when
    // there is none) and the current UTC time as the last pull; the last push time is left as it is.
    QCoro::Task<void> saveCursor(CursorOwner owner, PullPosition position, std::optional<QString> deviceId);
    QCoro::Task<std::optional<SyncStateData>> readSyncState();
    // Files from before cursors were kept per user hold one position for the whole machine, last saved
    // by the device named in sync_state. It goes to `owner` when `deviceId` is that device (the same
    // user signed in on this machine), and is dropped otherwise, so that nobody pulls from another
    // user's position. True when it was taken over.
    QCoro::Task<bool> claimOldCursor(CursorOwner owner, QString deviceId);
    // Forgets every position in a business that was deleted from this machine.
    QCoro::Task<void> forgetCursors(QString tenantId);

    // Moves a change the server refused out of the outbox into the refused changes, with the reason.
    QCoro::Task<void> refuseOutbox(QString idempotencyKey, QString reason);
    // The refused changes that were neither sent again nor dismissed, newest first.
    QCoro::Task<QList<RefusedChange>> refusedChanges();
    // Queues a refused change again, at the end of the outbox under a new key; it leaves the list once
    // the server takes it. It is never replayed over the books at load: newer changes may have
    // followed it. False when no such refused change is listed.
    QCoro::Task<bool> sendRefusedAgain(qint64 id, QString newIdempotencyKey);
    // Removes a refused change for good.
    QCoro::Task<void> dismissRefused(qint64 id);

    // Closes the connection once the statements issued so far have run.
    void close() { m_worker.close(); }

private:
    const Clock &m_clock;
    SqliteWorker m_worker;
};
