/*
 * Turns a session into a JSON object and back, and derives the text that tells one user and
 * business from another. Reading is stricter than writing: toJson writes empty fields as they are,
 * while fromJson gives no session if a required one is empty.
 */
#include "auth_session.h"

#include "json_read.h"

json::object AuthSession::toJson() const
{
    return json::object{{"access_token", Json::fromQString(accessToken)},
                        {"refresh_token", Json::fromQString(refreshToken)},
                        {"phone", Json::fromQString(phone)},
                        {"user_id", Json::fromQString(userId)},
                        {"tenant_id", Json::fromQString(tenantId)},
                        {"business_name", Json::fromQString(businessName)},
                        {"device_id", Json::fromQString(deviceId)},
                        {"origin_tenant_id", Json::fromQString(originTenantId)}};
}

std::optional<AuthSession> AuthSession::fromJson(const json::object &o)
{
    bool complete = true;
    // A bad key only clears the flag, so the remaining keys are still read and a value of the
    // wrong kind in a later one still throws.
    const auto required = [&](std::string_view key) {
        const std::optional<QString> value = JsonRead::optionalString(o, key);
        if (!value || value->isEmpty())
            complete = false;
        return value.value_or(QString());
    };
    AuthSession s;
    s.accessToken = required("access_token");
    s.refreshToken = required("refresh_token");
    s.phone = required("phone");
    s.userId = required("user_id");
    s.tenantId = required("tenant_id");
    s.businessName = required("business_name");
    s.deviceId = required("device_id");
    if (!complete)
        return std::nullopt;
    // Looked up without optionalString, so a number or null here falls back to the tenant id
    // instead of throwing.
    const json::value *origin = JsonRead::find(o, "origin_tenant_id");
    s.originTenantId = origin && origin->is_string() && !origin->get_string().empty()
                           ? Json::toQString(origin->get_string())
                           : s.tenantId;
    return s;
}

QString sessionScope(const std::optional<AuthSession> &session)
{
    // The line break keeps the two ids apart: without it, user "a" with tenant "bc" would equal
    // user "ab" with tenant "c".
    return session ? session->userId + QChar(u'\n') + session->tenantId : QString();
}
