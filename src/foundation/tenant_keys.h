#pragma once

#include <QString>
#include <optional>

// Which business is current. The session controller provides it; without a session there is no
// tenant and the older unscoped keys may be taken over.
class TenantContext {
public:
    virtual ~TenantContext() = default;
    // The signed-in session's tenant id, or no value when there is no session.
    virtual std::optional<QString> sessionTenantId() const = 0;
    // Whether the session is on the business the user signed in with.
    virtual bool isOriginTenant() const = 0;

    // The tenant id that scopes keys: "default" when there is no session or its tenant id is blank.
    QString currentTenantId() const;
    // Documents under unscoped keys belong to the origin business (or to a machine without a session).
    bool legacyKeysAllowed() const;
};

// Stand-in used before any session exists.
class NoSessionTenantContext final : public TenantContext {
public:
    std::optional<QString> sessionTenantId() const override { return std::nullopt; }
    bool isOriginTenant() const override { return true; }
};

// "base_tenant", with the tenant id trimmed and "default" for a blank one.
QString tenantScopedKey(const QString &baseKey, const QString &tenantId);
