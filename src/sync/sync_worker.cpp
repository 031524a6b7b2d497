#include "sync_worker.h"

#include "api_exception.h"
#include "json_read.h"
#include "logging.h"
#include "sync_replies.h"

#include <QDeadlineTimer>
#include <QSet>
#include <exception>

SyncWorker::SyncWorker(ApiClient &api, SyncFunctions functions, const Clock &clock, UuidSource &uuids, Options options,
                       QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_functions(std::move(functions))
    , m_clock(clock)
    , m_uuids(uuids)
    , m_options(std::move(options))
{
    m_timer.setInterval(m_options.interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

SyncWorker::~SyncWorker() = default;

void SyncWorker::start()
{
    if (m_disposed)
        return;
    m_timer.stop();
    m_timer.start();
    tick();
}

void SyncWorker::dispose()
{
    m_disposed = true;
    m_timer.stop();
    // A pass waiting out its back-off ends now instead of holding the exit up.
    m_wake.notify();
}

QCoro::Task<bool> SyncWorker::whenIdle(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (m_inFlight && !deadline.hasExpired()) {
        const std::chrono::milliseconds remaining(deadline.remainingTime());
        co_await m_idle.wait(remaining);
    }
    co_return !m_inFlight;
}

QCoro::Task<void> SyncWorker::tick()
{
    // One thread: the test and the set below cannot be split by another pass.
    if (m_inFlight || m_disposed || m_held)
        co_return;
    m_inFlight = true;
    Q_EMIT stateChanged();

    bool ok = false;
    try {
        const QString scope = sessionScope();
        co_await pushPending();
        // The server's changes belong to the sign-in business; on another business they wait.
        const bool pullNow = (!m_functions.pullAllowed || m_functions.pullAllowed()) && sessionScope() == scope;
        if (pullNow)
            co_await pullRemote();
        ok = true;
    } catch (...) {
        // Dropped: the pass is simply tried again later.
        qCWarning(lcSync, "A sync pass failed: %s", qPrintable(Logging::reason(std::current_exception())));
    }

    if (ok) {
        m_failures = 0;
        m_lastSuccess = m_clock.nowUtc();
    } else {
        ++m_failures;
        Q_EMIT stateChanged();
        // The flag stays set through the wait, so that timer firings and other requests are skipped.
        try {
            if (!m_disposed)
                co_await wait(syncBackoff(m_failures, m_options.random));
        } catch (...) {
            qCWarning(lcSync, "The wait before the next pass failed: %s",
                      qPrintable(Logging::reason(std::current_exception())));
        }
    }
    m_inFlight = false;
    m_idle.notify();
    Q_EMIT stateChanged();
}

QString SyncWorker::sessionScope() const
{
    return m_functions.sessionScope ? m_functions.sessionScope() : QString();
}

QCoro::Task<void> SyncWorker::wait(std::chrono::milliseconds delay)
{
    if (m_options.delay) {
        co_await m_options.delay(delay);
        co_return;
    }
    co_await m_wake.wait(delay);
}

json::object SyncWorker::pushRequest(const QList<OutboxMutation> &batch)
{
    json::array mutations;
    mutations.reserve(size_t(batch.size()));
    for (const OutboxMutation &m : batch) {
        json::object o;
        o.reserve(5);
        o.emplace("idempotency_key", Json::fromQString(m.idempotencyKey));
        o.emplace("entity_type", Json::fromQString(m.entityType));
        o.emplace("operation", Json::fromQString(m.operation));
        o.emplace("occurred_at", Json::fromQString(m.occurredAt.toUtc().toIsoString()));
        o.emplace("payload", m.payload);
        mutations.emplace_back(std::move(o));
    }
    json::object request;
    request.reserve(3);
    request.emplace("batch_id", Json::fromQString(m_uuids.newId()));
    request.emplace("client_timestamp", Json::fromQString(m_clock.nowUtc().toUtc().toIsoString()));
    request.emplace("mutations", std::move(mutations));
    return request;
}

QCoro::Task<json::object> SyncWorker::withTokenRefresh(Request request)
{
    std::exception_ptr unauthorized;
    try {
        co_return co_await request();
    } catch (const ApiException &e) {
        if (e.statusCode() != 401)
            throw;
        unauthorized = std::current_exception();
    }
    // Outside the handler: a coroutine cannot wait inside one.
    const bool refreshed = co_await m_functions.refreshToken();
    if (!refreshed)
        std::rethrow_exception(unauthorized);
    co_return co_await request();
}

QCoro::Task<void> SyncWorker::pushPending()
{
    m_pushBacklog = false;
    const QList<OutboxMutation> pending = co_await m_functions.loadPending();
    if (pending.isEmpty())
        co_return;

    QSet<QString> sent;
    for (const OutboxMutation &m : pending)
        sent.insert(m.idempotencyKey);
    const json::object batch = pushRequest(pending);
    const Request send = [this, batch] { return m_api.pushSync(batch); };
    const json::object reply = co_await withTokenRefresh(send);

    const SyncReplies::PushResults results = SyncReplies::readPushResults(reply);
    for (const QString &key : results.confirmed) {
        // Only a change of this batch can be confirmed: a key the server names without having been
        // sent it would delete a change that never reached it.
        if (sent.contains(key))
            co_await m_functions.markPushed(key);
    }
    // A refused change would be refused again at every pass, and 200 of them would hold back every
    // later change: it leaves the queue and waits for the user.
    if (m_functions.markRefused) {
        for (const SyncReplies::Refusal &refusal : results.refused) {
            if (sent.contains(refusal.idempotencyKey))
                co_await m_functions.markRefused(refusal.idempotencyKey, refusal.reason);
        }
    }
    m_pushBacklog = pending.size() >= kBatchLimit;
    // A malformed result fails the pass; the confirmations before it stay done.
    if (results.error)
        throw JsonRead::DecodeError(*results.error);
}

QCoro::Task<void> SyncWorker::pullRemote()
{
    // Pulled changes go to the books of the session the pull began with, or nowhere.
    const QString scope = sessionScope();
    const PullPosition start = co_await m_functions.readCursor();
    // Catching up brings this machine's own changes back too, in the server's order; changes still
    // queued here would be overwritten by their older versions, so the queue goes out first.
    if (!start.caughtUp && m_pushBacklog)
        co_return;
    qint64 cursor = start.cursor;
    bool caughtUp = start.caughtUp;
    for (;;) {
        const qint64 asked = cursor;
        const bool includeOwn = !caughtUp;
        const Request send = [this, asked, includeOwn] { return m_api.pullSync(asked == 0, asked, includeOwn); };
        json::object page = co_await withTokenRefresh(send);
        // The business may have been switched, or another user signed in, while the page was on its way.
        if (m_functions.pullAllowed && !m_functions.pullAllowed())
            break;
        if (sessionScope() != scope)
            break;

        SyncReplies::PullPage read = SyncReplies::readPullPage(std::move(page));
        if (read.nextCursor)
            cursor = *read.nextCursor;
        const bool hasMore = read.hasMore;
        for (SyncReplies::PulledChange &change : read.changes) {
            try {
                co_await m_functions.applyRemote(change.entityType, std::move(change.payload));
            } catch (...) {
                // A change its store refuses is passed over like a malformed one, so that it cannot
                // hold up every later change.
                qCWarning(lcSync, "A pulled change was passed over: %s",
                          qPrintable(Logging::reason(std::current_exception())));
            }
        }
        caughtUp = caughtUp || !hasMore;
        co_await m_functions.saveCursor(PullPosition{cursor, caughtUp});
        // A page that does not move the cursor forward would be asked for again without end.
        if (!hasMore || cursor <= asked)
            break;
    }
    if (m_functions.settleCursor)
        co_await m_functions.settleCursor();
}
