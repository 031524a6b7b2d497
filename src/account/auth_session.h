#pragma once

#include "json.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>

// The signed-in user on one business (tenant). An immutable value: change a copy.
struct AuthSession;
// Whose books are open: the user and the business, or an empty text when nobody is signed in. Whatever
// holds per-business data compares these to notice a change of user or business.
QString sessionScope(const std::optional<AuthSession> &session);

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString phone;
    QString userId;
    QString tenantId;
    QString businessName;
    QString deviceId;
    QString originTenantId; // the tenant signed in with; empty right after sign-in

    // The current business is the one signed in with.
    bool isOriginTenant() const { return originTenantId.isEmpty() || originTenantId == tenantId; }

    // All eight keys, in their fixed order.
    json::object toJson() const;
    // No session when any of the first seven keys is missing, null or empty; throws
    // JsonRead::DecodeError when one of them holds a value of another kind. An origin tenant that is
    // not a non-empty text becomes the tenant id.
    static std::optional<AuthSession> fromJson(const json::object &o);

    friend bool operator==(const AuthSession &, const AuthSession &) = default;
};
