#pragma once

#include "app_database.h"
#include "clock.h"
#include "mutation.h"
#include "uuid_source.h"

#include <QCoroTask>
#include <memory>

// Queues the stores' mutations as outbox rows. Each insert is started before enqueue() returns, so rows
// land in call order; nobody waits for them, and a failed insert is dropped (the change then lives only
// in the store's own document).
class DatabaseOutboxWriter final : public OutboxWriter {
public:
    DatabaseOutboxWriter(AppDatabase &database, UuidSource &uuids, const Clock &clock);

    void enqueue(const Mutation &mutation) override;

    // Inserts started and not yet finished, and inserts dropped so far.
    int inFlight() const { return m_counters->inFlight; }
    int failures() const { return m_counters->failures; }

private:
    struct Counters {
        int inFlight = 0;
        int failures = 0;
    };
    // The insert touches only what it owns once it waits, so a writer may go before its inserts finish.
    static QCoro::Task<void> insert(AppDatabase &database, std::shared_ptr<Counters> counters, QString idempotencyKey,
                                    QString entityType, QString operation, json::object payload, DateTime createdAt);

    AppDatabase &m_database;
    UuidSource &m_uuids;
    const Clock &m_clock;
    std::shared_ptr<Counters> m_counters = std::make_shared<Counters>();
};
