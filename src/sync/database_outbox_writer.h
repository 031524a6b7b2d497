#pragma once

#include "app_database.h"
#include "change_notifier.h"
#include "clock.h"
#include "mutation.h"
#include "uuid_source.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <memory>

// Queues the stores' mutations as outbox rows. The idempotency key, payload text and time are taken at
// enqueue(); rows are inserted in call order, in batches of one transaction each, and the rows of one
// commit always share a batch. A batch that fails is tried again (after a back-off, or at once on the
// next enqueue or landed()), never dropped, so the rows of a change are stored before the document write
// that contains it (see landed()).
class DatabaseOutboxWriter final : public OutboxWriter {
public:
    DatabaseOutboxWriter(AppDatabase &database, UuidSource &uuids, const Clock &clock);
    ~DatabaseOutboxWriter() override;
    DatabaseOutboxWriter(const DatabaseOutboxWriter &) = delete;
    DatabaseOutboxWriter &operator=(const DatabaseOutboxWriter &) = delete;

    void enqueue(const Mutation &mutation) override;
    void enqueueAll(const QList<Mutation> &mutations) override;
    // The application's outbox refuses a mutation that names no business (made without a session):
    // whoever signed in next would send it as theirs.
    void setRefuseWithoutTenant(bool refuse) { m_refuseWithoutTenant = refuse; }
    QCoro::Task<void> landed() override;
    OutboxBacklog *backlog() override { return &m_database; }

    // Rows enqueued and not yet stored.
    int inFlight() const { return int(m_state->rows); }
    // Failed insert attempts so far, and payloads that could not be written as JSON (those are dropped:
    // no attempt can ever store them).
    int failures() const { return m_state->failures; }
    // The failure of the last attempt; empty once a batch has landed.
    QString lastError() const { return m_state->error; }

private:
    struct State {
        DatabaseOutboxWriter *owner = nullptr; // null once the writer is gone
        // One list per commit: a batch takes whole commits.
        QList<QList<AppDatabase::OutboxInsert>> queue;
        qsizetype rows = 0;
        quint64 enqueued = 0;
        quint64 stored = 0;
        int failures = 0;
        QString error;
        bool running = false;
    };
    // Owns only the shared state across its waits, so the writer may go while a batch is inserting.
    static QCoro::Task<void> drain(std::shared_ptr<State> state, AppDatabase *database);
    void startDrain();
    std::optional<AppDatabase::OutboxInsert> rowFor(const Mutation &mutation);

    AppDatabase &m_database;
    UuidSource &m_uuids;
    const Clock &m_clock;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QObject m_context;
    ChangeNotifier m_attempted{&m_context};
    QTimer m_retry;
    int m_backoffMs = 0;
    bool m_refuseWithoutTenant = false;
};
