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

// The local sync database: the outbox of local changes that still have to reach the server, and the
// pull cursor. One file for every business on the machine, "rukkabooks.sqlite" directly in the documents
// folder. One connection on a thread of its own; statements run one at a time in the order they were
// issued. Nothing is opened until the first statement, which also gives a new file its tables.
//
// Reads, deletes and cursor writes throw SqliteError; the sync worker counts that as a failed pass.
class AppDatabase final : public OutboxBacklog {
public:
    static constexpr int schemaVersion = 1;
    // How many queued changes one push takes.
    static constexpr int pendingLimit = 200;
    static QString fileName() { return QStringLiteral("rukkabooks.sqlite"); }
    // Stored when the API client holds no device id.
    static QString unknownDeviceId() { return QStringLiteral("unknown-device"); }
    // The CREATE TABLE statements of a new file, in creation order.
    static const QStringList &schemaStatements();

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
    // The stored pull cursor, 0 when none was ever saved.
    QCoro::Task<qint64> readCursor();
    // Inserts or updates row 1 with the cursor, the device id (or "unknown-device" when there is none)
    // and the current UTC time as the last pull; the last push time is left as it is.
    QCoro::Task<void> saveCursor(qint64 cursor, std::optional<QString> deviceId);
    QCoro::Task<std::optional<SyncStateData>> readSyncState();

    // Closes the connection once the statements issued so far have run.
    void close() { m_worker.close(); }

private:
    const Clock &m_clock;
    SqliteWorker m_worker;
};
