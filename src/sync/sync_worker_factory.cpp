#include "sync_worker_factory.h"

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "cursor_saver.h"
#include "karobar_registry_controller.h"
#include "ledger_controller.h"
#include "pos_controller.h"

#include <stdexcept>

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
    // Books opened offline have no token to send with: their changes wait for the sign-in.
    if (!session || auth.needsSignIn())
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
    // Changes of books that could not be read yet are only in the outbox: they stay there until written.
    const QStringList unsettled = ledger.unsettledTenants() + pos.unsettledTenants();
    QList<OutboxMutation> batch;
    batch.reserve(rows.size());
    for (const SyncOutboxData &row : rows) {
        const QByteArray text = row.payloadJson.toUtf8();
        std::optional<json::value> payload = Json::parse(Json::view(text));
        if (!payload || !payload->is_object())
            continue; // only a damaged file has one; sending it would lose it, so it stays queued
        if (!unsettled.isEmpty() && unsettled.contains(payloadTenantId(payload->get_object())))
            continue;
        batch.append(OutboxMutation{row.idempotencyKey, row.entityType, row.operation, std::move(payload->get_object()),
                                    row.createdAt});
    }
    co_return batch;
}

// Whose pull this is: the user and the business the server's changes belong to (pulls run only on the
// business signed in with).
std::optional<CursorOwner> pullOwner(const AuthController &auth)
{
    const std::optional<AuthSession> &session = auth.session();
    if (!session)
        return std::nullopt;
    return CursorOwner{session->userId, session->tenantId};
}

QCoro::Task<PullPosition> readCursor(std::shared_ptr<CursorSaver::Handle> saver, AppDatabase &database,
                                     AuthController &auth, std::shared_ptr<std::optional<CursorOwner>> owner,
                                     std::shared_ptr<bool> oldCursorSettled)
{
    // A cursor of the previous pass may still be on its way to the database, for its own owner.
    co_await (*saver)->settled();
    const std::optional<CursorOwner> now = pullOwner(auth);
    if (!now)
        throw std::runtime_error("nobody is signed in");
    *owner = now;
    // The first claim settles the old machine-wide cursor for good (taken over or dropped), so it is
    // asked once per run rather than in a write transaction at every pass.
    if (!*oldCursorSettled) {
        const QString deviceId = auth.session()->deviceId;
        co_await database.claimOldCursor(*now, deviceId);
        *oldCursorSettled = true;
    }
    co_return co_await database.readCursor(*now);
}

QCoro::Task<void> storeCursor(AppDatabase &database, ApiClient &api, CursorOwner owner, PullPosition position)
{
    co_await database.saveCursor(std::move(owner), position, api.deviceId());
}

QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<void> applyRemote(LedgerController &ledger, PosController &pos, const AuthController &auth,
                              QString entityType, json::object payload)
{
    // The server sends the signed-in business's changes; one that names another business does not
    // belong in these books.
    const std::optional<AuthSession> &session = auth.session();
    const json::value *tenant = payload.if_contains("tenantId");
    if (session && tenant && payloadTenantId(payload) != session->tenantId.trimmed())
        co_return;
    dispatchRemoteChange(ledger, pos, entityType, payload);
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
    // A pull saves every position for the owner it read its cursor for; the next pull reads only once
    // those are stored.
    const auto owner = std::make_shared<std::optional<CursorOwner>>();
    const auto saver = std::make_shared<CursorSaver::Handle>(
        CursorSaver::create([&ledger, &pos] { return booksWritten(ledger, pos); },
                            [&database, &api, owner](PullPosition position) {
                                if (!*owner)
                                    throw std::runtime_error("no pull under way");
                                return storeCursor(database, api, **owner, position);
                            }));

    SyncFunctions f;
    f.loadPending = [&database, &auth, registry, &ledger, &pos] {
        return loadPending(database, ownTenants(auth, registry), ledger, pos);
    };
    f.markPushed = [&database](QString key) { return database.deleteOutbox(std::move(key)); };
    f.markRefused = [&database](QString key, QString reason) {
        return database.refuseOutbox(std::move(key), std::move(reason));
    };
    const auto oldCursorSettled = std::make_shared<bool>(false);
    f.readCursor = [saver, &database, &auth, owner, oldCursorSettled] {
        return readCursor(saver, database, auth, owner, oldCursorSettled);
    };
    f.saveCursor = [saver](PullPosition position) {
        (*saver)->save(position);
        return done();
    };
    f.settleCursor = [saver] { return (*saver)->settled(); };
    f.applyRemote = [&ledger, &pos, &auth](QString entityType, json::object payload) {
        return applyRemote(ledger, pos, auth, std::move(entityType), std::move(payload));
    };
    f.refreshToken = [&auth] { return auth.refreshAccessToken(); };
    f.pullAllowed = [&auth] { return auth.session() && !auth.needsSignIn() && auth.isOriginTenant(); };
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
