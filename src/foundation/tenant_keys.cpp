/*
 * Builds per-tenant storage keys and names the current tenant, with a missing or blank id falling
 * into one shared "default" scope.
 */
#include "tenant_keys.h"

QString tenantScopedKey(const QString &baseKey, const QString &tenantId)
{
    const QString trimmed = tenantId.trimmed();
    // Base "parties" with tenant " 7 " gives "parties_7".
    return baseKey + QLatin1Char('_') + (trimmed.isEmpty() ? QStringLiteral("default") : trimmed);
}

QString TenantContext::currentTenantId() const
{
    const std::optional<QString> id = sessionTenantId();
    const QString trimmed = id ? id->trimmed() : QString();
    return trimmed.isEmpty() ? QStringLiteral("default") : trimmed;
}

bool TenantContext::legacyKeysAllowed() const
{
    return !sessionTenantId().has_value() || isOriginTenant();
}
