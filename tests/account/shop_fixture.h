#pragma once

// A machine with a stored session (or none), its preference and secret stores, the session controller and
// the business profile, talking to a canned server.

#include "api_client.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "memory_preference_store.h"
#include "memory_secret_store.h"
#include "uuid_source.h"

#include <memory>

#include "canned_http_server.h"
#include "test_support.h"

inline AuthSession storedSession(const QString &tenantId = QStringLiteral("t1"),
                                 const QString &originTenantId = QString())
{
    AuthSession s;
    s.accessToken = QStringLiteral("a1");
    s.refreshToken = QStringLiteral("r1");
    s.phone = QStringLiteral("03001234567");
    s.userId = QStringLiteral("u1");
    s.tenantId = tenantId;
    s.businessName = QStringLiteral("Ali Store");
    s.deviceId = QStringLiteral("d1");
    s.originTenantId = originTenantId;
    return s;
}

inline QString profileKey(const QString &tenantId)
{
    return tenantScopedKey(BusinessProfileController::storageBaseKey, tenantId);
}

struct Shop {
    CannedHttpServer server;
    ApiClient api{server.baseUrl()};
    MemoryPreferenceStore prefs;
    MemorySecretStore secrets;
    FakeUuidSource uuids;
    FakeClock clock;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<BusinessProfileController> profile;

    // The server is down unless a test says otherwise.
    explicit Shop(const std::optional<AuthSession> &session = storedSession())
    {
        server.reply(CannedHttpServer::Reply{500, "application/json", R"({"error":"down"})"});
        if (session) // the layout that kept the tokens in the document; the restore moves them
            prefs.put(AuthController::sessionKey, Json::writeBytes(session->toJson()));
    }

    // An exchange with the server still under way ends first: its coroutine would never be resumed.
    ~Shop()
    {
        if (profile)
            await(profile->whenIdle());
    }

    void start()
    {
        auth = std::make_unique<AuthController>(api, prefs, secrets, uuids);
        await(auth->whenRestored());
        profile = std::make_unique<BusinessProfileController>(prefs, *auth, api, clock);
        await(profile->whenLoaded());
    }

    void answer(int status, const QByteArray &body)
    {
        server.reply(CannedHttpServer::Reply{status, "application/json", body});
    }

    // "GET /api/v1/tenant/profile", "PATCH /api/v1/tenant/profile {...}"
    QStringList requests() const
    {
        QStringList out;
        for (const CannedHttpServer::Request &r : server.requests())
            out << QString::fromUtf8(r.method + ' ' + r.path + (r.body.isEmpty() ? QByteArray() : ' ' + r.body));
        return out;
    }

    // Keys written since the last clearWrites(), in order.
    QStringList writtenKeys() const
    {
        QStringList keys;
        for (const MemoryPreferenceStore::Write &w : prefs.writes())
            keys << (w.value ? QString() : QStringLiteral("-")) + w.key;
        return keys;
    }
};
