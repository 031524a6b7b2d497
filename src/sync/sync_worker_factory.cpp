#include "sync_worker_factory.h"

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "cursor_saver.h"
#include "karobar_registry_controller.h"
#include "ledger_controller.h"
#include "pos_controller.h"

namespace {

// Applied changes sit in the stores' queued writes until these complete.
QCoro::Task<void> booksWritten(LedgerController &ledger, PosController &pos)
{
    co_await ledger.flush();
    co_await pos.flush();
}

// The businesses whose queued changes this user may push: the one signed in with, the current one and
// those of the user's list on this machine. Another user's changes wait for that user's next sign-in.
QStringList ownTenants(const AuthController &auth, const KarobarRegistryController *registry)
{
    const std::optional<AuthSession> &session = auth.session();
    if (!session)
        return {};
    QStringList ids{session->tenantId};
    if (!session->originTenantId.isEmpty())
        ids << session->originTenantId;
    if (registry) {
        for (const KarobarProfile &p : registry->state().profiles)
            ids << p.id;
    }
    ids.removeDuplicates();
    return ids;
}

QCoro::Task<QList<OutboxMutation>> loadPending(AppDatabase &database, QStringList tenants, LedgerController &ledger,
                                               PosController &pos)
{
    if (tenants.isEmpty())
        co_return QList<OutboxMutation>(); // nobody signed in: nothing is anybody's to send
    const QList<SyncOutboxData> rows = co_await database.pendingOutboxFor(tenants);
    // A row leaves the outbox once the server has it, and the server never sends a device its own
    // changes back: so a row goes out only once the books hold its change (a crash in between would
    // lose it on this device). Rows are read first, so every write this waits for was queued before.
    if (!rows.isEmpty())
        co_await booksWritten(ledger, pos);
    QList<OutboxMutation> batch;
    batch.reserve(rows.size());
    for (const SyncOutboxData &row : rows) {
        const QByteArray text = row.payloadJson.toUtf8();
        std::optional<json::value> payload = Json::parse(Json::view(text));
        if (!payload || !payload->is_object())
            continue; // only a damaged file has one; sending it would lose it, so it stays queued
        batch.append(OutboxMutation{row.idempotencyKey, row.entityType, row.operation, std::move(payload->get_object()),
                                    row.createdAt});
    }
    co_return batch;
}

QCoro::Task<qint64> readCursor(std::shared_ptr<CursorSaver::Handle> saver, AppDatabase &database)
{
    // A cursor of the previous pass may still be on its way to the database.
    co_await (*saver)->settled();
    co_return co_await database.readCursor();
}

QCoro::Task<void> done()
{
    co_return;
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
                                PosController &pos, const KarobarRegistryController *registry)
{
    // The cursor may only move past applied changes once they are stored, or a crash in between would
    // lose them for good; waiting for the writes after every page would hold the pull up, so the cursor
    // follows the writes in the background and the pull waits for it once, at its end.
    // The functions below are the saver's owner: when they go, the saver stops reaching the stores, the
    // database and the client, even with a store of its own still under way.
    const auto saver = std::make_shared<CursorSaver::Handle>(
        CursorSaver::create([&ledger, &pos] { return booksWritten(ledger, pos); },
                            [&database, &api](qint64 cursor) { return database.saveCursor(cursor, api.deviceId()); }));

    SyncFunctions f;
    f.loadPending = [&database, &auth, registry, &ledger, &pos] {
        return loadPending(database, ownTenants(auth, registry), ledger, pos);
    };
    f.markPushed = [&database](QString key) { return database.deleteOutbox(std::move(key)); };
    f.readCursor = [saver, &database] { return readCursor(saver, database); };
    f.saveCursor = [saver](qint64 cursor) {
        (*saver)->save(cursor);
        return done();
    };
    f.settleCursor = [saver] { return (*saver)->settled(); };
    f.applyRemote = [&ledger, &pos](QString entityType, json::object payload) {
        return applyRemote(ledger, pos, std::move(entityType), std::move(payload));
    };
    f.refreshToken = [&auth] { return auth.refreshAccessToken(); };
    f.pullAllowed = [&auth] { return auth.session() && auth.isOriginTenant(); };
    f.sessionScope = [&auth] { return sessionScope(auth.session()); };
    return f;
}

std::unique_ptr<SyncWorker> makeSyncWorker(AppDatabase &database, ApiClient &api, AuthController &auth,
                                           LedgerController &ledger, PosController &pos, const Clock &clock,
                                           UuidSource &uuids, SyncWorker::Options options, QObject *parent,
                                           const KarobarRegistryController *registry)
{
    return std::make_unique<SyncWorker>(api, makeSyncFunctions(database, api, auth, ledger, pos, registry), clock,
                                        uuids, std::move(options), parent);
}
