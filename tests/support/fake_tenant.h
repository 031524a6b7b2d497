#pragma once

#include "tenant_keys.h"

#include <optional>

// The signed-in tenant as a test sets it; the origin tenant unless the test says otherwise.
class FakeTenant final : public TenantContext {
public:
    std::optional<QString> tenantId;
    bool origin = true;
    std::optional<QString> sessionTenantId() const override { return tenantId; }
    bool isOriginTenant() const override { return origin; }
};
