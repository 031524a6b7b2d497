/*
 * Turns mutations into outbox rows and feeds them to the database through a single drain
 * coroutine, which works on state shared with the writer. Each enqueue appends one group of rows
 * and starts the drain unless it is already running. A successful insert removes its groups from
 * the front of the queue; a failed one leaves them there and arms the retry timer. Both outcomes
 * wake landed(), which compares running totals to tell whether the rows it waits for are stored.
 */
#include "database_outbox_writer.h"

#include <QDebug>
#include <stdexcept>

namespace {

// Rows per transaction: a burst of commits lands together, one sync for all of them.
constexpr int kBatchRows = 500;
constexpr int kFirstBackoffMs = 250;
constexpr int kLongestBackoffMs = 30'000;

} // namespace

DatabaseOutboxWriter::DatabaseOutboxWriter(AppDatabase &database, UuidSource &uuids, const Clock &clock)
    : m_database(database)
    , m_uuids(uuids)
    , m_clock(clock)
{
    m_state->owner = this;
    m_retry.setSingleShot(true);
    // The writer is not a QObject, so m_context stands in as the receiver of the timer's signal.
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { startDrain(); });
}

DatabaseOutboxWriter::~DatabaseOutboxWriter()
{
    // A drain suspended in an insert still holds the state; the null owner tells it to stop before
    // it touches the writer's members.
    m_state->owner = nullptr;
    if (!m_state->queue.isEmpty())
        qWarning("Outbox: %d change(s) not stored at exit: %s", int(m_state->rows), qUtf8Printable(m_state->error));
}

std::optional<AppDatabase::OutboxInsert> DatabaseOutboxWriter::rowFor(const Mutation &mutation)
{
    AppDatabase::OutboxInsert row;
    row.idempotencyKey = m_uuids.newId();
    row.entityType = mutation.entityType.isEmpty() ? QStringLiteral("unknown") : mutation.entityType;
    row.operation = mutation.operation.isEmpty() ? QStringLiteral("UPSERT") : mutation.operation;
    row.createdAtSeconds = m_clock.nowUtc().toUnixSeconds();
    if (m_refuseWithoutTenant && payloadTenantId(mutation.payload) == QLatin1String("default")) {
        // Made without a session: no user's push could rightly send it.
        ++m_state->failures;
        qWarning("Outbox: a %s change names no business and was not queued", qUtf8Printable(row.entityType));
        return std::nullopt;
    }
    try {
        const std::string text = Json::write(mutation.payload);
        row.payloadJson = QString::fromUtf8(text.data(), qsizetype(text.size()));
    } catch (const std::exception &e) {
        // A payload no JSON text can hold (a non-finite number): no retry could ever store it.
        ++m_state->failures;
        qWarning("Outbox: a %s change could not be written: %s", qUtf8Printable(row.entityType), e.what());
        return std::nullopt;
    }
    return row;
}

void DatabaseOutboxWriter::enqueue(const Mutation &mutation)
{
    enqueueAll({mutation});
}

void DatabaseOutboxWriter::enqueueAll(const QList<Mutation> &mutations)
{
    QList<AppDatabase::OutboxInsert> group;
    group.reserve(mutations.size());
    // A mutation that yields no row drops out alone; the others of its commit still form one
    // group.
    for (const Mutation &m : mutations) {
        if (std::optional<AppDatabase::OutboxInsert> row = rowFor(m))
            group.append(std::move(*row));
    }
    if (group.isEmpty())
        return;
    m_state->rows += group.size();
    m_state->enqueued += quint64(group.size());
    m_state->queue.append(std::move(group));
    startDrain();
}

void DatabaseOutboxWriter::startDrain()
{
    // A new change or a waiting store does not wait out the back-off.
    m_retry.stop();
    if (!m_state->running && !m_state->queue.isEmpty())
        drain(m_state, &m_database);
}

QCoro::Task<void> DatabaseOutboxWriter::drain(std::shared_ptr<State> state, AppDatabase *database)
{
    state->running = true;
    while (state->owner && !state->queue.isEmpty()) {
        // Whole commits, as many as fit (at least one, however large).
        QList<AppDatabase::OutboxInsert> batch;
        qsizetype groups = 0;
        // With groups of 300, 150 and 100 rows, the first two make a batch of 450 and the third
        // waits, since 550 exceeds the limit. A first group of 700 goes alone.
        while (groups < state->queue.size() &&
               (groups == 0 || batch.size() + state->queue[groups].size() <= kBatchRows)) {
            // Copied, not moved: after a failure the queue must still hold these rows, with the
            // same idempotency keys.
            batch.append(state->queue[groups]);
            ++groups;
        }
        QString error;
        try {
            co_await database->insertOutboxRows(batch);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        DatabaseOutboxWriter *owner = state->owner;
        if (!owner)
            break;
        if (error.isEmpty()) {
            // Groups enqueued during the insert went to the end, so the first ones are still
            // exactly this batch.
            state->queue.remove(0, groups);
            state->rows -= batch.size();
            state->stored += quint64(batch.size());
            state->error.clear();
            owner->m_backoffMs = 0;
            owner->m_attempted.notify();
            continue;
        }
        ++state->failures;
        state->error = error;
        // Failures in a row wait 250, 500, 1000 ms and so on up to 16000, then 30000 because 32000
        // is capped. An early attempt that fails doubles the delay too; only a stored batch resets
        // it.
        owner->m_backoffMs = std::min(owner->m_backoffMs ? owner->m_backoffMs * 2 : kFirstBackoffMs, kLongestBackoffMs);
        qWarning("Outbox: %d change(s) not stored yet, trying again in %d ms: %s", int(state->rows), owner->m_backoffMs,
                 qUtf8Printable(error));
        owner->m_retry.start(owner->m_backoffMs);
        owner->m_attempted.notify();
        break;
    }
    state->running = false;
}

QCoro::Task<void> DatabaseOutboxWriter::landed()
{
    const std::shared_ptr<State> state = m_state;
    // Fixed here, so later enqueues do not prolong the wait. With 12 rows enqueued and 9 stored,
    // it ends once the total stored reaches 12, which queue order makes these very rows.
    const quint64 target = state->enqueued;
    if (state->stored >= target)
        co_return;
    // Read before the drain starts, so that a failure arriving before the first wait below is
    // still noticed.
    const int failuresBefore = state->failures;
    // Try at once rather than at the end of a back-off.
    startDrain();
    while (state->stored < target) {
        if (state->failures > failuresBefore || !state->owner)
            throw std::runtime_error("the outbox could not be written: " + state->error.toStdString());
        co_await m_attempted.wait();
    }
}
