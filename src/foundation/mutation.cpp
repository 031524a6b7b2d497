/*
 * Stamps payloads with the session's tenant and a rising version, and reads the tenant back out of
 * a payload.
 */
#include "mutation.h"

json::object MutationStamper::withTenant(json::object payload)
{
    const std::optional<QString> tenantId = m_tenant.sessionTenantId();
    // Without a session tenant, a tenantId already in the payload stays as it is.
    if (tenantId && !tenantId->isEmpty())
        payload["tenantId"] = Json::fromQString(*tenantId);
    payload["version"] = m_nextVersion++;
    return payload;
}

Mutation MutationStamper::make(const QString &entityType, const QString &operation, json::object payload)
{
    return Mutation{entityType, operation, withTenant(std::move(payload))};
}

QString payloadTenantId(const json::object &payload)
{
    const json::value *tenant = payload.if_contains("tenantId");
    // A tenantId that is not a string counts as missing.
    const QString trimmed = tenant && tenant->is_string() ? Json::toQString(tenant->get_string()).trimmed() : QString();
    return trimmed.isEmpty() ? QStringLiteral("default") : trimmed;
}
