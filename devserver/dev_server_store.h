#pragma once

#include "clock.h"
#include "json.h"
#include "uuid_source.h"

#include <QByteArray>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class ServerDatabase;

// Everything the server knows, in its database (SQLite or PostgreSQL), with the rules of each endpoint.
// Runs on the server's thread; every call is one short statement or transaction. Nothing that decides an
// answer is kept in memory only, so several processes may share one PostgreSQL database.
class DevServerStore {
public:
    // A request the server turns down: the HTTP status and the text of the reply's "error".
    struct Refusal : std::runtime_error {
        Refusal(int httpStatus, const QString &text)
            : std::runtime_error(text.toStdString())
            , status(httpStatus)
            , message(text)
        {
        }
        int status;
        QString message;
    };

    // Who a valid access token belongs to.
    struct Caller {
        QString userId;
        QString tenantId;
        QString deviceId;
    };

    static constexpr qint64 otpValiditySeconds = 5 * 60;
    static constexpr int otpMaxWrongTries = 5;
    static constexpr int maxMutationsPerPush = 1000;
    static constexpr qint64 defaultPullLimit = 200;
    static constexpr qint64 maxPullLimit = 1000;
    static constexpr qsizetype maxTextLength = 500;

    struct Settings {
        qint64 accessTokenTtlSeconds = 3600;
        // At most this many code requests per phone, and per client address (0: any number), within the
        // window; more are refused with 429.
        int codeRequestsPerPhone = 5;
        int codeRequestsPerAddress = 0;
        qint64 codeRequestWindowSeconds = 10 * 60;
        // Development: the code comes back in the reply as "dev_code". Otherwise it goes to `sendCode` only.
        bool codesInReplies = true;
        std::function<void(const QString &phone, const QString &code)> sendCode;
        // A refresh gives a new refresh token and spends the one used; 0: refresh tokens never expire.
        bool rotateRefreshTokens = false;
        qint64 refreshTokenTtlSeconds = 0;
    };

    // A SQLite file with the development settings.
    DevServerStore(QString filePath, const Clock &clock, qint64 accessTokenTtlSeconds);
    DevServerStore(std::unique_ptr<ServerDatabase> database, const Clock &clock, Settings settings);
    ~DevServerStore();
    DevServerStore(const DevServerStore &) = delete;
    DevServerStore &operator=(const DevServerStore &) = delete;

    // At most `count` code requests per phone within `windowSeconds`; more are refused with 429.
    void setCodeRequestLimit(int count, qint64 windowSeconds);
    // Opens (and if needed creates or updates) the database. Throws std::runtime_error with the reason.
    void open();
    // Whether the database answers (reconnecting once when the connection was lost).
    bool healthy();
    // Ends every sign-in of a device: its refresh and access tokens stop working. Gives how many were ended.
    int revokeDevice(const QString &deviceId);

    // A request body as a JSON object; an empty body counts as an empty object, anything else that is
    // not an object is refused with 400.
    static json::object bodyObject(const QByteArray &body);

    // `address` is the client's, for the per-address limit.
    json::object requestOtp(const json::object &body, const QString &address = QString());
    json::object verifyOtp(const json::object &body);
    json::object refreshToken(const json::object &body);
    // The caller of an "Authorization: Bearer <token>" header value, when the token is valid and current.
    std::optional<Caller> authenticate(const QByteArray &authorization);

    json::object tenantProfile(const Caller &caller);
    json::object updateTenantProfile(const Caller &caller, const json::object &body);
    // `deviceId` is the pushing or pulling device (the request's X-Device-ID, else the token's).
    json::object push(const Caller &caller, const QString &deviceId, const json::object &body);
    // The reply as JSON text: stored payloads go out as they were stored, without parsing them again.
    std::string pull(const Caller &caller, const QString &deviceId, const json::object &body);

    qint64 changeCount();

private:
    struct Tokens {
        QString accessToken;
        QString refreshToken;
    };

    qint64 now() const;
    QString issueAccessToken(const QString &userId, const QString &tenantId, const QString &deviceId);
    QString issueRefreshToken(const QString &userId, const QString &tenantId, const QString &deviceId);
    Tokens issueTokens(const QString &userId, const QString &tenantId, const QString &deviceId);
    json::object profileOf(const QString &tenantId);
    void limitCodeRequests(const QString &phone, const QString &address);
    // The newest cursor of a tenant's changes, never below the floor of a file made before cursors
    // were counted per tenant.
    qint64 newestCursor(const QString &tenantId);

    std::unique_ptr<ServerDatabase> m_database;
    const Clock &m_clock;
    Settings m_settings;
    SystemUuidSource m_uuids;
};
