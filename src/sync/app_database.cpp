#include "app_database.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>
#include <limits>
#include <mutex>

namespace {

// SQLite puts its temporary files in the folder named by SQLITE_TMPDIR (on Unix; elsewhere it asks the
// platform). It is set once, before this process opens the database, to the platform's temporary folder.
QString databasePath(const QString &documentsDir)
{
    static std::once_flag once;
    std::call_once(once, [] { qputenv("SQLITE_TMPDIR", QFile::encodeName(QDir::tempPath())); });
    return QDir(documentsDir).filePath(AppDatabase::fileName());
}

void openDatabase(QSqlDatabase &db)
{
    // Every insert is its own transaction; WAL keeps that to one sync per queued change.
    SqliteWorker::exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlQuery version(db);
    SqliteWorker::prepare(version, QStringLiteral("PRAGMA user_version"));
    SqliteWorker::exec(version);
    const int userVersion = version.next() ? version.value(0).toInt() : 0;
    version.finish();
    if (userVersion != 0)
        return;
    // A new file: all tables or none, so that a failed first start is retried from scratch.
    SqliteWorker::exec(db, QStringLiteral("BEGIN"));
    try {
        for (const QString &statement : AppDatabase::schemaStatements())
            SqliteWorker::exec(db, statement);
        SqliteWorker::exec(db, QStringLiteral("PRAGMA user_version = 1"));
        SqliteWorker::exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Stored as whole seconds since the epoch; read back as that instant in UTC. A value beyond what a
// date-time can hold (only a damaged file has one) is clamped rather than overflowing.
DateTime fromUnixSeconds(qint64 seconds)
{
    qint64 micros = 0;
    if (__builtin_mul_overflow(seconds, qint64(1'000'000), &micros))
        micros = seconds < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return DateTime(micros, true);
}

std::optional<DateTime> optionalSeconds(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return fromUnixSeconds(value.toLongLong());
}

} // namespace

const QStringList &AppDatabase::schemaStatements()
{
    static const QStringList statements = {
        QStringLiteral(
            R"(CREATE TABLE "parties" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, "type" TEXT NOT NULL, )"
            R"("name" TEXT NOT NULL, "phone" TEXT, "opening_balance" INTEGER NOT NULL DEFAULT 0, )"
            R"("credit_limit" INTEGER, "is_deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("is_deleted" IN (0, 1)), )"
            R"("version" INTEGER NOT NULL DEFAULT 1, "created_at" INTEGER NOT NULL, )"
            R"("updated_at" INTEGER NOT NULL, )"
            R"("is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"),
        QStringLiteral(R"(CREATE TABLE "ledger_transactions" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, )"
                       R"("party_id" TEXT NOT NULL, "amount" INTEGER NOT NULL, "transaction_type" TEXT NOT NULL, )"
                       R"("payment_method" TEXT NOT NULL, "transaction_date" INTEGER NOT NULL, "note" TEXT, )"
                       R"("bill_image_url" TEXT, "reversal_of_id" TEXT, "version" INTEGER NOT NULL DEFAULT 1, )"
                       R"("created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, )"
                       R"("is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"),
        QStringLiteral(R"(CREATE TABLE "cashbook_entries" ("id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, )"
                       R"("amount" INTEGER NOT NULL, "flow_type" TEXT NOT NULL, "category" TEXT NOT NULL, )"
                       R"("linked_transaction_id" TEXT, "entry_date" INTEGER NOT NULL, "note" TEXT, )"
                       R"("created_at" INTEGER NOT NULL, )"
                       R"("is_synced" INTEGER NOT NULL DEFAULT 0 CHECK ("is_synced" IN (0, 1)), PRIMARY KEY ("id")))"),
        QStringLiteral(
            R"(CREATE TABLE "sync_outbox" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
            R"("idempotency_key" TEXT NOT NULL UNIQUE, "entity_type" TEXT NOT NULL, "operation" TEXT NOT NULL, )"
            R"("payload_json" TEXT NOT NULL, "retry_count" INTEGER NOT NULL DEFAULT 0, "last_error" TEXT, )"
            R"("created_at" INTEGER NOT NULL))"),
        QStringLiteral(
            R"(CREATE TABLE "sync_state" ("id" INTEGER NOT NULL, "device_id" TEXT NOT NULL, )"
            R"("server_cursor" INTEGER NOT NULL DEFAULT 0, "last_pulled_at" INTEGER, "last_pushed_at" INTEGER, )"
            R"(PRIMARY KEY ("id")))"),
    };
    return statements;
}

AppDatabase::AppDatabase(const QString &documentsDir, const Clock &clock)
    : m_clock(clock)
    , m_worker(databasePath(documentsDir), openDatabase)
{
}

QCoro::Task<void> AppDatabase::insertOutbox(QString idempotencyKey, QString entityType, QString operation,
                                            QString payloadJson, DateTime createdAt)
{
    const qint64 createdAtSeconds = createdAt.toUnixSeconds();
    const auto insert = [idempotencyKey, entityType, operation, payloadJson, createdAtSeconds](QSqlDatabase &db) {
        QSqlQuery query(db);
        SqliteWorker::prepare(query, QStringLiteral("INSERT INTO sync_outbox "
                                                    "(idempotency_key, entity_type, operation, payload_json, "
                                                    "created_at) VALUES (?, ?, ?, ?, ?)"));
        // Texts bind as TEXT (a QByteArray would be a BLOB); callers never pass a null string.
        query.addBindValue(idempotencyKey);
        query.addBindValue(entityType);
        query.addBindValue(operation);
        query.addBindValue(payloadJson);
        query.addBindValue(createdAtSeconds);
        SqliteWorker::exec(query);
    };
    co_await m_worker.call(insert);
}

namespace {

QList<SyncOutboxData> readOutboxRows(QSqlQuery &query)
{
    QList<SyncOutboxData> rows;
    while (query.next()) {
        SyncOutboxData row;
        row.id = query.value(0).toLongLong();
        row.idempotencyKey = query.value(1).toString();
        row.entityType = query.value(2).toString();
        row.operation = query.value(3).toString();
        row.payloadJson = query.value(4).toString();
        row.retryCount = query.value(5).toLongLong();
        const QVariant lastError = query.value(6);
        if (!lastError.isNull())
            row.lastError = lastError.toString();
        row.createdAt = fromUnixSeconds(query.value(7).toLongLong());
        rows.append(row);
    }
    return rows;
}

} // namespace

QCoro::Task<void> AppDatabase::insertOutboxRows(QList<OutboxInsert> rows)
{
    const auto insert = [rows](QSqlDatabase &db) {
        SqliteWorker::exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            QSqlQuery query(db);
            SqliteWorker::prepare(query, QStringLiteral("INSERT INTO sync_outbox "
                                                        "(idempotency_key, entity_type, operation, payload_json, "
                                                        "created_at) VALUES (?, ?, ?, ?, ?) "
                                                        "ON CONFLICT (idempotency_key) DO NOTHING"));
            for (const OutboxInsert &row : rows) {
                query.addBindValue(row.idempotencyKey);
                query.addBindValue(row.entityType);
                query.addBindValue(row.operation);
                query.addBindValue(row.payloadJson);
                query.addBindValue(row.createdAtSeconds);
                SqliteWorker::exec(query);
            }
            query.finish();
            SqliteWorker::exec(db, QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    };
    co_await m_worker.call(insert);
}

QCoro::Task<QList<Mutation>> AppDatabase::queuedFor(QString tenantId)
{
    const QString tenant = tenantId.trimmed().isEmpty() ? QStringLiteral("default") : tenantId.trimmed();
    const auto select = [tenant](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT entity_type, operation, payload_json FROM sync_outbox "
                                                    "ORDER BY id ASC"));
        SqliteWorker::exec(query);
        QList<Mutation> mutations;
        while (query.next()) {
            const QByteArray text = query.value(2).toString().toUtf8();
            std::optional<json::value> payload = Json::parse(Json::view(text));
            if (!payload || !payload->is_object() || payloadTenantId(payload->get_object()) != tenant)
                continue;
            mutations.append(
                Mutation{query.value(0).toString(), query.value(1).toString(), std::move(payload->get_object())});
        }
        return mutations;
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<QList<SyncOutboxData>> AppDatabase::pendingOutbox()
{
    const auto select = [](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT id, idempotency_key, entity_type, operation, "
                                                    "payload_json, retry_count, last_error, created_at "
                                                    "FROM sync_outbox ORDER BY id ASC LIMIT ?"));
        query.addBindValue(pendingLimit);
        SqliteWorker::exec(query);
        return readOutboxRows(query);
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<QList<SyncOutboxData>> AppDatabase::pendingOutboxFor(QStringList tenantIds)
{
    const auto select = [tenantIds](QSqlDatabase &db) {
        // One placeholder per tenant; the ids themselves are bound, never spliced into the text.
        QStringList marks;
        for (qsizetype i = 0; i < tenantIds.size(); ++i)
            marks << QStringLiteral("?");
        const QString owned =
            marks.isEmpty() ? QStringLiteral("0") : QStringLiteral("tenant IN (%1)").arg(marks.join(QLatin1Char(',')));
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(
            query, QStringLiteral("SELECT id, idempotency_key, entity_type, operation, payload_json, retry_count, "
                                  "last_error, created_at FROM (SELECT *, CASE WHEN json_valid(payload_json) THEN "
                                  "json_extract(payload_json, '$.tenantId') END AS tenant FROM sync_outbox) "
                                  "WHERE tenant IS NULL OR %1 ORDER BY id ASC LIMIT ?")
                       .arg(owned));
        for (const QString &id : tenantIds)
            query.addBindValue(id);
        query.addBindValue(pendingLimit);
        SqliteWorker::exec(query);
        return readOutboxRows(query);
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<qint64> AppDatabase::outboxCount()
{
    const auto count = [](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
        SqliteWorker::exec(query);
        return query.next() ? query.value(0).toLongLong() : qint64(0);
    };
    co_return co_await m_worker.call(count);
}

QCoro::Task<void> AppDatabase::deleteOutbox(QString idempotencyKey)
{
    const auto erase = [idempotencyKey](QSqlDatabase &db) {
        QSqlQuery query(db);
        SqliteWorker::prepare(query, QStringLiteral("DELETE FROM sync_outbox WHERE idempotency_key = ?"));
        query.addBindValue(idempotencyKey);
        SqliteWorker::exec(query);
    };
    co_await m_worker.call(erase);
}

QCoro::Task<qint64> AppDatabase::readCursor()
{
    const auto select = [](QSqlDatabase &db) -> qint64 {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT server_cursor FROM sync_state WHERE id = ?"));
        query.addBindValue(1);
        SqliteWorker::exec(query);
        return query.next() ? query.value(0).toLongLong() : 0;
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<void> AppDatabase::saveCursor(qint64 cursor, std::optional<QString> deviceId)
{
    const QString device = deviceId && !deviceId->isEmpty() ? *deviceId : unknownDeviceId();
    const qint64 pulledAt = m_clock.nowUtc().toUnixSeconds();
    const auto upsert = [cursor, device, pulledAt](QSqlDatabase &db) {
        QSqlQuery query(db);
        SqliteWorker::prepare(query,
                              QStringLiteral("INSERT INTO sync_state (id, device_id, server_cursor, last_pulled_at) "
                                             "VALUES (?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
                                             "device_id = excluded.device_id, "
                                             "server_cursor = excluded.server_cursor, "
                                             "last_pulled_at = excluded.last_pulled_at"));
        query.addBindValue(1);
        query.addBindValue(device);
        query.addBindValue(cursor);
        query.addBindValue(pulledAt);
        SqliteWorker::exec(query);
    };
    co_await m_worker.call(upsert);
}

QCoro::Task<std::optional<SyncStateData>> AppDatabase::readSyncState()
{
    const auto select = [](QSqlDatabase &db) -> std::optional<SyncStateData> {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT id, device_id, server_cursor, last_pulled_at, "
                                                    "last_pushed_at FROM sync_state WHERE id = ?"));
        query.addBindValue(1);
        SqliteWorker::exec(query);
        if (!query.next())
            return std::nullopt;
        SyncStateData row;
        row.id = query.value(0).toLongLong();
        row.deviceId = query.value(1).toString();
        row.serverCursor = query.value(2).toLongLong();
        row.lastPulledAt = optionalSeconds(query.value(3));
        row.lastPushedAt = optionalSeconds(query.value(4));
        return row;
    };
    co_return co_await m_worker.call(select);
}
