#include "database_outbox_writer.h"

DatabaseOutboxWriter::DatabaseOutboxWriter(AppDatabase &database, UuidSource &uuids, const Clock &clock)
    : m_database(database)
    , m_uuids(uuids)
    , m_clock(clock)
{
}

void DatabaseOutboxWriter::enqueue(const Mutation &mutation)
{
    const QString idempotencyKey = m_uuids.newId();
    const QString entityType = mutation.entityType.isEmpty() ? QStringLiteral("unknown") : mutation.entityType;
    const QString operation = mutation.operation.isEmpty() ? QStringLiteral("UPSERT") : mutation.operation;
    const DateTime createdAt = m_clock.nowUtc();
    // The task runs eagerly up to the point where the statement is handed to the database thread.
    insert(m_database, m_counters, idempotencyKey, entityType, operation, mutation.payload, createdAt);
}

QCoro::Task<void> DatabaseOutboxWriter::insert(AppDatabase &database, std::shared_ptr<Counters> counters,
                                               QString idempotencyKey, QString entityType, QString operation,
                                               json::object payload, DateTime createdAt)
{
    ++counters->inFlight;
    try {
        const std::string text = Json::write(payload);
        const QString payloadJson = QString::fromUtf8(text.data(), qsizetype(text.size()));
        co_await database.insertOutbox(idempotencyKey, entityType, operation, payloadJson, createdAt);
    } catch (...) {
        // Background work never reports: the change stays in the store's document only.
        ++counters->failures;
    }
    --counters->inFlight;
}
