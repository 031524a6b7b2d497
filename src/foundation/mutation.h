#pragma once

#include "json.h"
#include "tenant_keys.h"

#include <QString>
#include <boost/json/object.hpp>

// One change of one record, as a store hands it to the outbox.
struct Mutation {
    QString entityType; // "party", "ledger_tx", "cash_entry", "pos_category", "pos_item"
    QString operation;  // "UPSERT", "DELETE", "SOFT_DELETE"
    json::object payload;
};

// Receives mutations in commit order. Inserting is fire-and-forget: each insert is started before the
// next one and nobody waits for them; a failed insert is dropped.
class OutboxWriter {
public:
    virtual ~OutboxWriter() = default;
    virtual void enqueue(const Mutation &mutation) = 0;
};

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
