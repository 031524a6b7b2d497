#pragma once

#include "json.h"
#include "tenant_keys.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <boost/json/object.hpp>

// One change of one record, as a store hands it to the outbox.
struct Mutation {
    QString entityType; // "party", "ledger_tx", "cash_entry", "pos_category", "pos_item"
    QString operation;  // "UPSERT", "DELETE", "SOFT_DELETE"
    json::object payload;
};

// The changes still waiting in the outbox, as a store reads them back at load time to repair books that
// a crash left behind their outbox.
class OutboxBacklog {
public:
    virtual ~OutboxBacklog() = default;
    // The queued mutations whose payload names `tenantId` (a payload without a tenant counts as
    // "default"), oldest first. Throws when the outbox cannot be read.
    virtual QCoro::Task<QList<Mutation>> queuedFor(QString tenantId) = 0;
};

// Receives mutations in commit order. enqueue() returns at once; the row is stored in the background
// and a failed insert is tried again, never dropped.
class OutboxWriter {
public:
    virtual ~OutboxWriter() = default;
    virtual void enqueue(const Mutation &mutation) = 0;
    // The mutations of one commit, stored together or not at all (a payment and its cash entry must
    // never be split by a crash).
    virtual void enqueueAll(const QList<Mutation> &mutations)
    {
        for (const Mutation &m : mutations)
            enqueue(m);
    }
    // Completes once every mutation enqueued so far is stored; throws while one of them is failing
    // (it is still being retried). A store awaits this before each document write, so the books are
    // never ahead of the outbox.
    virtual QCoro::Task<void> landed() { co_return; }
    // Where the queued rows can be read back; none by default.
    virtual OutboxBacklog *backlog() { return nullptr; }
};

// The tenant a payload names: its trimmed "tenantId", or "default" when it has none.
QString payloadTenantId(const json::object &payload);

// Adds the tenant and version stamps to payloads. Each store owns one, so versions count per store and
// start again at 1 with every start of the application.
class MutationStamper {
public:
    explicit MutationStamper(const TenantContext &tenant)
        : m_tenant(tenant)
    {
    }

    Mutation make(const QString &entityType, const QString &operation, json::object payload);
    json::object withTenant(json::object payload);
    qint64 nextVersion() const { return m_nextVersion; }

private:
    const TenantContext &m_tenant;
    qint64 m_nextVersion = 1;
};
