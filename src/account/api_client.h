#pragma once

#include "json.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// All traffic with the server goes through here, so that headers, timeouts and error handling are the
// same everywhere. Bodies are written with our own JSON writer because the server relies on key order.
// A reply the server refused surfaces as ApiException (it carries the server's own message for the
// screens); a request that never got an answer surfaces as TransportError, which callers treat as
// "offline" rather than as a refusal.
class ApiClient {
public:
    static constexpr const char *clientPlatform = "windows";
    static constexpr const char *appVersion = "0.1.1";
    // A request that receives nothing for this long is dropped as a transport failure, so that a hung
    // server cannot hold a sync pass (or a screen) forever.
    static constexpr std::chrono::milliseconds defaultTransferTimeout{60000};
    // Someone waits at the login screen for these: a silent server is given up on much sooner.
    static constexpr std::chrono::milliseconds defaultSignInTimeout{15000};
    // The ads list is a nicety: a larger reply is broken off as it arrives rather than held in memory.
    static constexpr qint64 maxAdsReplyBytes = 4 * 1024 * 1024;

    // Uses `network` when given (not owned), otherwise a manager of its own with default settings.
    explicit ApiClient(QString baseUrl, QNetworkAccessManager *network = nullptr);
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }
    const std::optional<QString> &accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }
    const std::optional<QString> &deviceId() const { return m_deviceId; }
    void setDeviceId(std::optional<QString> id) { m_deviceId = std::move(id); }
    std::chrono::milliseconds transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    std::chrono::milliseconds signInTimeout() const { return m_signInTimeout; }
    void setSignInTimeout(std::chrono::milliseconds timeout) { m_signInTimeout = timeout; }

    QCoro::Task<json::object> requestOtp(QString phone);
    // Takes over "access_token" and "device_id" of a successful reply (none when absent). A business name
    // that is not blank goes along so that the server can name a new user's first business with it.
    QCoro::Task<json::object> verifyOtp(QString code, QString hardwareUuid, QString phone,
                                        QString businessName = QString());
    // Takes over "access_token" of a successful reply (none when absent).
    QCoro::Task<json::object> refreshToken(QString refreshToken);
    QCoro::Task<json::object> getTenantProfile();
    QCoro::Task<json::object> updateTenantProfile(QString address, QString businessName, QString businessType,
                                                  QString phone);
    // A reply over maxAdsReplyBytes fails as a TransportError.
    QCoro::Task<json::object> listPublicAds();
    // `includeOwn` asks for this device's own changes too (catching up after a restore or a lost
    // cursor); servers that do not know it send what they always send.
    QCoro::Task<json::object> pullSync(bool bootstrap, qint64 cursor, bool includeOwn = false);
    QCoro::Task<json::object> pushSync(json::object batch);

    // At exit: breaks off every request under way and fails every later one at once (as transport
    // failures), so that nothing waits on the server.
    void shutDown();

    // A reply's body as the object the requests give: an empty object for a body that is not a JSON
    // object. A status of 400 or more throws ApiException with the server's "error" (else "message").
    static json::object decode(int status, const QByteArray &contentType, const QByteArray &body);

private:
    QNetworkRequest request(const QString &path, std::chrono::milliseconds timeout) const;
    QCoro::Task<json::object> send(QByteArray method, QString path, QByteArray body);
    // A reply of more than `maxReplyBytes` (when not negative) is broken off and throws TransportError.
    QCoro::Task<json::object> send(QByteArray method, QString path, QByteArray body, std::chrono::milliseconds timeout,
                                   qint64 maxReplyBytes = -1);

    QString m_baseUrl;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_deviceId;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    bool m_shutDown = false;
    std::chrono::milliseconds m_signInTimeout = defaultSignInTimeout;
};

// A whole number from 0 up to (not including) the bound; the default draws from the system's generator.
using RandomBelow = std::function<int(int bound)>;

// Delay before the next sync pass after `failures` failed passes in a row: 2, 4, 8, 16, 32, then 60
// seconds, each plus 0 to 249 ms.
std::chrono::milliseconds syncBackoff(int failures, const RandomBelow &random = {});
