#include "sync_worker_factory.h"

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "ledger_controller.h"
#include "pos_controller.h"

namespace {

QCoro::Task<QList<OutboxMutation>> loadPending(AppDatabase &database)
{
    const QList<SyncOutboxData> rows = co_await database.pendingOutbox();
    QList<OutboxMutation> batch;
    batch.reserve(rows.size());
    for (const SyncOutboxData &row : rows) {
        const QByteArray text = row.payloadJson.toUtf8();
        std::optional<json::value> payload = Json::parse(Json::view(text));
        if (!payload || !payload->is_object())
            continue; // only a damaged file has one; sending it would lose it, so it stays queued
        batch.append(OutboxMutation{row.idempotencyKey, row.entityType, row.operation,
                                    std::move(payload->get_object()), row.createdAt});
    }
    co_return batch;
}

QCoro::Task<void> saveCursor(AppDatabase &database, ApiClient &api, LedgerController &ledger, PosController &pos,
                             qint64 cursor)
{
    // Applied changes sit in the stores' queued writes; the cursor may only move past them once they
    // are stored, or a crash in between would lose them for good.
    co_await ledger.flush();
    co_await pos.flush();
    co_await database.saveCursor(cursor, api.deviceId());
}

QCoro::Task<void> applyRemote(LedgerController &ledger, PosController &pos, QString entityType, json::object payload)
{
    dispatchRemoteChange(ledger, pos, entityType, payload);
    co_return;
}

} // namespace

void dispatchRemoteChange(LedgerController &ledger, PosController &pos, const QString &entityType,
                          const json::object &payload)
{
    if (entityType == QLatin1String("party"))
        ledger.applyRemoteParty(payload);
    else if (entityType == QLatin1String("ledger_tx"))
        ledger.applyRemoteEntry(payload);
    else if (entityType == QLatin1String("cash_entry"))
        ledger.applyRemoteCash(payload);
    else if (entityType == QLatin1String("pos_category"))
        pos.applyRemoteCategory(payload);
    else if (entityType == QLatin1String("pos_item"))
        pos.applyRemoteItem(payload);
}

SyncFunctions makeSyncFunctions(AppDatabase &database, ApiClient &api, AuthController &auth, LedgerController &ledger,
                                PosController &pos)
{
    SyncFunctions f;
    f.loadPending = [&database] { return loadPending(database); };
    f.markPushed = [&database](QString key) { return database.deleteOutbox(std::move(key)); };
    f.readCursor = [&database] { return database.readCursor(); };
    f.saveCursor = [&database, &api, &ledger, &pos](qint64 cursor) {
        return saveCursor(database, api, ledger, pos, cursor);
    };
    f.applyRemote = [&ledger, &pos](QString entityType, json::object payload) {
        return applyRemote(ledger, pos, std::move(entityType), std::move(payload));
    };
    f.refreshToken = [&auth] { return auth.refreshAccessToken(); };
    f.pullAllowed = [&auth] { return auth.isOriginTenant(); };
    return f;
}

std::unique_ptr<SyncWorker> makeSyncWorker(AppDatabase &database, ApiClient &api, AuthController &auth,
                                           LedgerController &ledger, PosController &pos, const Clock &clock,
                                           UuidSource &uuids, SyncWorker::Options options, QObject *parent)
{
    return std::make_unique<SyncWorker>(api, makeSyncFunctions(database, api, auth, ledger, pos), clock, uuids,
                                        std::move(options), parent);
}
