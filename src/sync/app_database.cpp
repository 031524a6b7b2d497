#include "app_database.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>
#include <limits>
#include <mutex>
#include <type_traits>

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
    AppDatabase::upgradeSchema(db);
}

int userVersion(QSqlDatabase &db)
{
    QSqlQuery version(db);
    SqliteWorker::prepare(version, QStringLiteral("PRAGMA user_version"));
    SqliteWorker::exec(version);
    return version.next() ? version.value(0).toInt() : 0;
}

// Runs `body` in one transaction: all of it lands or none.
template <class F>
auto inTransaction(QSqlDatabase &db, F body)
{
    SqliteWorker::exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            SqliteWorker::exec(db, QStringLiteral("COMMIT"));
        } else {
            auto result = body();
            SqliteWorker::exec(db, QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// The tables version 2 added to version 1: cursors per user and business, and refused changes.
const QStringList &addedInVersion2()
{
    static const QStringList statements = {
        QStringLiteral(R"(CREATE TABLE "sync_cursors" ("user_id" TEXT NOT NULL, "tenant_id" TEXT NOT NULL, )"
                       R"("server_cursor" INTEGER NOT NULL DEFAULT 0, )"
                       R"("caught_up" INTEGER NOT NULL DEFAULT 0 CHECK ("caught_up" IN (0, 1)), )"
                       R"("last_pulled_at" INTEGER, PRIMARY KEY ("user_id", "tenant_id")))"),
        QStringLiteral(R"(CREATE TABLE "sync_refused" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
                       R"("idempotency_key" TEXT NOT NULL UNIQUE, "entity_type" TEXT NOT NULL, )"
                       R"("operation" TEXT NOT NULL, "payload_json" TEXT NOT NULL, "created_at" INTEGER NOT NULL, )"
                       R"("refused_at" INTEGER NOT NULL, "reason" TEXT NOT NULL, "resent_key" TEXT UNIQUE))"),
    };
    return statements;
}

// The business a row's payload names, in SQL: NULL when the text is not JSON or names none.
const char kRowTenant[] = "CASE WHEN json_valid(payload_json) AND json_type(payload_json, '$.tenantId') = 'text' "
                          "AND trim(json_extract(payload_json, '$.tenantId')) <> '' "
                          "THEN trim(json_extract(payload_json, '$.tenantId')) END";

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
    static const QStringList all = statements + addedInVersion2();
    return all;
}

void AppDatabase::upgradeSchema(QSqlDatabase &db)
{
    const int version = userVersion(db);
    if (version >= schemaVersion)
        return;
    // A new file gets every table at once; an older one only what it lacks. Either way all of it or
    // nothing, so that a failed start is tried again from where it was.
    inTransaction(db, [&db, version] {
        if (version == 0) {
            for (const QString &statement : schemaStatements())
                SqliteWorker::exec(db, statement);
        } else {
            for (const QString &statement : addedInVersion2())
                SqliteWorker::exec(db, statement);
            // Changes queued while nobody was signed in name no business: whoever signed in next would
            // have sent them as theirs. They wait in the refused list for the user to look at.
            SqliteWorker::exec(
                db, QStringLiteral("INSERT OR IGNORE INTO sync_refused (idempotency_key, entity_type, operation, "
                                   "payload_json, created_at, refused_at, reason) SELECT idempotency_key, entity_type, "
                                   "operation, payload_json, created_at, CAST(strftime('%s', 'now') AS INTEGER), "
                                   "'It was made while nobody was signed in, so it belongs to no business.' "
                                   "FROM sync_outbox WHERE json_valid(payload_json) AND (%1) IS NULL")
                        .arg(QLatin1String(kRowTenant)));
            SqliteWorker::exec(db, QStringLiteral("DELETE FROM sync_outbox WHERE idempotency_key IN "
                                                  "(SELECT idempotency_key FROM sync_refused)"));
        }
        SqliteWorker::exec(db, QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    });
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
        inTransaction(db, [&db, &rows] {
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
        });
    };
    co_await m_worker.call(insert);
}

QCoro::Task<QList<Mutation>> AppDatabase::queuedFor(QString tenantId)
{
    const QString tenant = tenantId.trimmed().isEmpty() ? QStringLiteral("default") : tenantId.trimmed();
    const auto select = [tenant](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // A refused change sent again is not replayed: the books may hold newer changes of its record.
        SqliteWorker::prepare(query, QStringLiteral("SELECT entity_type, operation, payload_json FROM sync_outbox "
                                                    "WHERE idempotency_key NOT IN (SELECT resent_key FROM "
                                                    "sync_refused WHERE resent_key IS NOT NULL) ORDER BY id ASC"));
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
        SqliteWorker::prepare(query, QStringLiteral("SELECT id, idempotency_key, entity_type, operation, payload_json, "
                                                    "retry_count, last_error, created_at FROM (SELECT *, %1 AS tenant "
                                                    "FROM sync_outbox) WHERE %2 ORDER BY id ASC LIMIT ?")
                                         .arg(QLatin1String(kRowTenant), owned));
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
        inTransaction(db, [&db, &idempotencyKey] {
            QSqlQuery query(db);
            SqliteWorker::prepare(query, QStringLiteral("DELETE FROM sync_outbox WHERE idempotency_key = ?"));
            query.addBindValue(idempotencyKey);
            SqliteWorker::exec(query);
            // A refused change sent again leaves the list once the server has it.
            QSqlQuery resent(db);
            SqliteWorker::prepare(resent, QStringLiteral("DELETE FROM sync_refused WHERE resent_key = ?"));
            resent.addBindValue(idempotencyKey);
            SqliteWorker::exec(resent);
        });
    };
    co_await m_worker.call(erase);
}

QCoro::Task<PullPosition> AppDatabase::readCursor(CursorOwner owner)
{
    const auto select = [owner](QSqlDatabase &db) -> PullPosition {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT server_cursor, caught_up FROM sync_cursors "
                                                    "WHERE user_id = ? AND tenant_id = ?"));
        query.addBindValue(owner.userId);
        query.addBindValue(owner.tenantId);
        SqliteWorker::exec(query);
        if (!query.next())
            return PullPosition{};
        return PullPosition{query.value(0).toLongLong(), query.value(1).toInt() != 0};
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<void> AppDatabase::saveCursor(CursorOwner owner, PullPosition position, std::optional<QString> deviceId)
{
    const QString device = deviceId && !deviceId->isEmpty() ? *deviceId : unknownDeviceId();
    const qint64 pulledAt = m_clock.nowUtc().toUnixSeconds();
    const auto upsert = [owner, position, device, pulledAt](QSqlDatabase &db) {
        inTransaction(db, [&] {
            QSqlQuery query(db);
            SqliteWorker::prepare(
                query, QStringLiteral("INSERT INTO sync_cursors (user_id, tenant_id, server_cursor, caught_up, "
                                      "last_pulled_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, tenant_id) DO "
                                      "UPDATE SET server_cursor = excluded.server_cursor, caught_up = "
                                      "excluded.caught_up, last_pulled_at = excluded.last_pulled_at"));
            query.addBindValue(owner.userId);
            query.addBindValue(owner.tenantId);
            query.addBindValue(position.cursor);
            query.addBindValue(position.caughtUp ? 1 : 0);
            query.addBindValue(pulledAt);
            SqliteWorker::exec(query);
            // The machine's row keeps the device and the time of the last pull; its cursor is only the
            // one an older version left there.
            QSqlQuery state(db);
            SqliteWorker::prepare(state, QStringLiteral("INSERT INTO sync_state (id, device_id, server_cursor, "
                                                        "last_pulled_at) VALUES (1, ?, 0, ?) ON CONFLICT (id) DO "
                                                        "UPDATE SET device_id = excluded.device_id, "
                                                        "last_pulled_at = excluded.last_pulled_at"));
            state.addBindValue(device);
            state.addBindValue(pulledAt);
            SqliteWorker::exec(state);
        });
    };
    co_await m_worker.call(upsert);
}

QCoro::Task<bool> AppDatabase::claimOldCursor(CursorOwner owner, QString deviceId)
{
    const auto claim = [owner, deviceId](QSqlDatabase &db) {
        return inTransaction(db, [&]() -> bool {
            QSqlQuery old(db);
            old.setForwardOnly(true);
            SqliteWorker::prepare(old, QStringLiteral("SELECT device_id, server_cursor, last_pulled_at FROM "
                                                      "sync_state WHERE id = 1 AND server_cursor > 0"));
            SqliteWorker::exec(old);
            if (!old.next())
                return false;
            const QString device = old.value(0).toString();
            const qint64 cursor = old.value(1).toLongLong();
            const QVariant pulledAt = old.value(2);
            old.finish();
            bool taken = false;
            if (!deviceId.isEmpty() && device == deviceId) {
                QSqlQuery insert(db);
                SqliteWorker::prepare(insert, QStringLiteral("INSERT OR IGNORE INTO sync_cursors (user_id, tenant_id, "
                                                             "server_cursor, caught_up, last_pulled_at) "
                                                             "VALUES (?, ?, ?, 1, ?)"));
                insert.addBindValue(owner.userId);
                insert.addBindValue(owner.tenantId);
                insert.addBindValue(cursor);
                insert.addBindValue(pulledAt);
                SqliteWorker::exec(insert);
                taken = insert.numRowsAffected() > 0;
            }
            SqliteWorker::exec(db, QStringLiteral("UPDATE sync_state SET server_cursor = 0 WHERE id = 1"));
            return taken;
        });
    };
    co_return co_await m_worker.call(claim);
}

QCoro::Task<void> AppDatabase::forgetCursors(QString tenantId)
{
    const auto erase = [tenantId](QSqlDatabase &db) {
        QSqlQuery query(db);
        SqliteWorker::prepare(query, QStringLiteral("DELETE FROM sync_cursors WHERE tenant_id = ?"));
        query.addBindValue(tenantId);
        SqliteWorker::exec(query);
    };
    co_await m_worker.call(erase);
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

QCoro::Task<void> AppDatabase::refuseOutbox(QString idempotencyKey, QString reason)
{
    const qint64 refusedAt = m_clock.nowUtc().toUnixSeconds();
    const auto refuse = [idempotencyKey, reason, refusedAt](QSqlDatabase &db) {
        inTransaction(db, [&] {
            // Sent again and refused again: the listed change comes back with the new reason.
            QSqlQuery again(db);
            SqliteWorker::prepare(again, QStringLiteral("UPDATE sync_refused SET resent_key = NULL, reason = ?, "
                                                        "refused_at = ? WHERE resent_key = ?"));
            again.addBindValue(reason);
            again.addBindValue(refusedAt);
            again.addBindValue(idempotencyKey);
            SqliteWorker::exec(again);
            if (again.numRowsAffected() == 0) {
                QSqlQuery keep(db);
                SqliteWorker::prepare(keep, QStringLiteral("INSERT OR IGNORE INTO sync_refused (idempotency_key, "
                                                           "entity_type, operation, payload_json, created_at, "
                                                           "refused_at, reason) SELECT idempotency_key, entity_type, "
                                                           "operation, payload_json, created_at, ?, ? FROM "
                                                           "sync_outbox WHERE idempotency_key = ?"));
                keep.addBindValue(refusedAt);
                keep.addBindValue(reason);
                keep.addBindValue(idempotencyKey);
                SqliteWorker::exec(keep);
            }
            QSqlQuery erase(db);
            SqliteWorker::prepare(erase, QStringLiteral("DELETE FROM sync_outbox WHERE idempotency_key = ?"));
            erase.addBindValue(idempotencyKey);
            SqliteWorker::exec(erase);
        });
    };
    co_await m_worker.call(refuse);
}

QCoro::Task<QList<RefusedChange>> AppDatabase::refusedChanges()
{
    const auto select = [](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        SqliteWorker::prepare(query, QStringLiteral("SELECT id, entity_type, operation, payload_json, created_at, "
                                                    "refused_at, reason FROM sync_refused WHERE resent_key IS NULL "
                                                    "ORDER BY id DESC"));
        SqliteWorker::exec(query);
        QList<RefusedChange> rows;
        while (query.next()) {
            RefusedChange row;
            row.id = query.value(0).toLongLong();
            row.entityType = query.value(1).toString();
            row.operation = query.value(2).toString();
            row.payloadJson = query.value(3).toString();
            row.createdAt = fromUnixSeconds(query.value(4).toLongLong());
            row.refusedAt = fromUnixSeconds(query.value(5).toLongLong());
            row.reason = query.value(6).toString();
            rows.append(row);
        }
        return rows;
    };
    co_return co_await m_worker.call(select);
}

QCoro::Task<bool> AppDatabase::sendRefusedAgain(qint64 id, QString newIdempotencyKey)
{
    const auto resend = [id, newIdempotencyKey](QSqlDatabase &db) {
        return inTransaction(db, [&]() -> bool {
            QSqlQuery queue(db);
            SqliteWorker::prepare(queue, QStringLiteral("INSERT INTO sync_outbox (idempotency_key, entity_type, "
                                                        "operation, payload_json, created_at) SELECT ?, entity_type, "
                                                        "operation, payload_json, created_at FROM sync_refused "
                                                        "WHERE id = ? AND resent_key IS NULL"));
            queue.addBindValue(newIdempotencyKey);
            queue.addBindValue(id);
            SqliteWorker::exec(queue);
            if (queue.numRowsAffected() == 0)
                return false;
            QSqlQuery mark(db);
            SqliteWorker::prepare(mark, QStringLiteral("UPDATE sync_refused SET resent_key = ? WHERE id = ?"));
            mark.addBindValue(newIdempotencyKey);
            mark.addBindValue(id);
            SqliteWorker::exec(mark);
            return true;
        });
    };
    co_return co_await m_worker.call(resend);
}

QCoro::Task<void> AppDatabase::dismissRefused(qint64 id)
{
    const auto erase = [id](QSqlDatabase &db) {
        QSqlQuery query(db);
        SqliteWorker::prepare(query, QStringLiteral("DELETE FROM sync_refused WHERE id = ? AND resent_key IS NULL"));
        query.addBindValue(id);
        SqliteWorker::exec(query);
    };
    co_await m_worker.call(erase);
}
