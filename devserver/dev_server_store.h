#pragma once

#include "clock.h"
#include "json.h"
#include "uuid_source.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <stdexcept>
#include <string>

// Everything the development server knows, in one SQLite file, with the rules of each endpoint. Runs on
// the server's thread; every call is one short statement or transaction.
class DevServerStore {
public:
    // A request the server turns down: the HTTP status and the text of the reply's "error".
    struct Refusal : std::runtime_error {
        Refusal(int status, const QString &message)
            : std::runtime_error(message.toStdString())
            , status(status)
            , message(message)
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

    DevServerStore(QString filePath, const Clock &clock, qint64 accessTokenTtlSeconds);
    ~DevServerStore();
    DevServerStore(const DevServerStore &) = delete;
    DevServerStore &operator=(const DevServerStore &) = delete;

    // At most `count` code requests per phone within `windowSeconds`; more are refused with 429.
    void setCodeRequestLimit(int count, qint64 windowSeconds);
    // Opens (and if needed creates or updates) the file. Throws std::runtime_error with the reason.
    void open();

    // A request body as a JSON object; an empty body counts as an empty object, anything else that is
    // not an object is refused with 400.
    static json::object bodyObject(const QByteArray &body);

    json::object requestOtp(const json::object &body);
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
    Tokens issueTokens(const QString &userId, const QString &tenantId, const QString &deviceId);
    json::object profileOf(const QString &tenantId);
    void limitCodeRequests(const QString &phone);
    void giveChangesTenantCursors();
    // The newest cursor of a tenant's changes, never below the floor of a file made before cursors
    // were counted per tenant.
    qint64 newestCursor(const QString &tenantId);

    QString m_filePath;
    QString m_connectionName;
    const Clock &m_clock;
    qint64 m_accessTokenTtl;
    int m_codeRequestsPerWindow = 5;
    qint64 m_codeRequestWindowSeconds = 10 * 60;
    qint64 m_cursorFloor = 0;
    SystemUuidSource m_uuids;
    QSqlDatabase m_db;
};
