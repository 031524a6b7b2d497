/*
 * Blocks a test on one HTTP exchange at a time and hands back the status, the raw bytes and, when
 * they parse to an object, the JSON body. Small builders make the push and pull bodies, and
 * signing in yields the tokens that the header builder turns into authorization for later calls.
 * The readers of push and pull replies go straight to the list they expect and throw when it is
 * absent, so a refused request shows up there as an exception rather than as an empty list.
 */
#pragma once

// A plain HTTP client for the development server under test, with no knowledge of the application's
// client, and the request and reply shapes the server tests share.
#include "json.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "test_support.h"

namespace DevServerHttp {

// The status stays 0 when no HTTP answer arrived, for example when the server cut the connection.
// The body stays empty for answers that are not a JSON object, while the raw bytes are kept either
// way.
struct Reply {
    int status = 0;
    json::object body;
    QByteArray raw;

    // A missing key and a value that is not text both give an empty string, so a test that must
    // tell them apart has to look into the body itself.
    QString text(std::string_view key) const
    {
        const auto it = body.find(key);
        return it != body.end() && it->value().is_string() ? Json::toQString(it->value().get_string()) : QString();
    }
    QString error() const { return text("error"); }
};

struct Login {
    QString accessToken;
    QString refreshToken;
    QString deviceId;
    QString userId;
    QString tenantId;
    QString businessName;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class Http {
public:
    explicit Http(QString baseUrl)
        : m_base(std::move(baseUrl))
    {
    }

    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const Headers &headers = {})
    {
        return await(send(method, path, body, headers));
    }
    Reply post(const QString &path, const json::object &body, const Headers &headers = {})
    {
        return call("POST", path, Json::writeBytes(body), headers);
    }

    // Signs in with the code the server hands out.
    Login signIn(const QString &phone, const QString &hardwareUuid)
    {
        const Reply otp = post(QStringLiteral("/auth/otp/request"), {{"phone", Json::fromQString(phone)}});
        const Reply verified =
            post(QStringLiteral("/auth/otp/verify"), {{"phone", Json::fromQString(phone)},
                                                      {"code", Json::fromQString(otp.text("dev_code"))},
                                                      {"hardware_uuid", Json::fromQString(hardwareUuid)},
                                                      {"platform", "windows"}});
        // This helper returns a value and so cannot use the test macros; a failed sign-in ends the
        // whole test program instead of one test.
        if (verified.status != 200)
            qFatal("sign-in failed: %s", verified.raw.constData());
        const json::object &user = verified.body.at("user").as_object();
        const json::object &tenant = verified.body.at("tenants").as_array().at(0).as_object();
        return Login{verified.text("access_token"),
                     verified.text("refresh_token"),
                     verified.text("device_id"),
                     Json::toQString(user.at("id").as_string()),
                     Json::toQString(tenant.at("id").as_string()),
                     Json::toQString(tenant.at("business_name").as_string())};
    }

    // The parameters are taken by value because the coroutine outlives its first suspension: a
    // reference to a caller's temporary could dangle by the time the reply is in.
    QCoro::Task<Reply> send(QByteArray method, QString path, QByteArray body, Headers headers)
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setRawHeader("Content-Type", "application/json");
        // Setting a header again replaces its value, so a caller can override the content type
        // given above.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // A body passed with GET is dropped here. Other methods, PATCH and DELETE among them, go
        // out under the name given.
        QNetworkReply *reply =
            method == "GET" ? m_network.get(request) : m_network.sendCustomRequest(request, method, body);
        co_await reply;
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.raw = reply->readAll();
        if (std::optional<json::value> parsed = Json::parse(Json::view(out.raw)); parsed && parsed->is_object())
            out.body = std::move(parsed->get_object());
        reply->deleteLater();
        co_return out;
    }

private:
    QString m_base;
    QNetworkAccessManager m_network;
};

inline Headers bearer(const Login &login, const QString &device = QString())
{
    Headers h{{"Authorization", "Bearer " + login.accessToken.toUtf8()}};
    if (!device.isEmpty())
        h.append({"X-Device-ID", device.toUtf8()});
    return h;
}

// A null payload means the default one, so a change whose payload really is null cannot be built
// through this function.
inline json::object mutation(const QString &key, const char *entityType = "party", json::value payload = nullptr)
{
    if (payload.is_null())
        payload = json::object{{"id", Json::fromQString(key)}, {"name", "Bilal"}, {"amountPaisas", 150000}};
    return json::object{{"idempotency_key", Json::fromQString(key)},
                        {"entity_type", entityType},
                        {"operation", "UPSERT"},
                        {"occurred_at", "2025-03-04T10:15:42.000Z"},
                        {"payload", std::move(payload)}};
}

inline json::object pushBody(json::array mutations)
{
    return json::object{{"batch_id", "b"}, {"client_timestamp", "2025-03-04T10:15:43.000Z"}, {"mutations", mutations}};
}

inline json::object pullBody(qint64 cursor, qint64 limit = 200, bool bootstrap = false)
{
    return json::object{{"cursor", cursor}, {"limit", limit}, {"bootstrap", bootstrap}};
}

inline QStringList statuses(const Reply &reply)
{
    QStringList out;
    for (const json::value &r : reply.body.at("results").as_array())
        out.append(Json::toQString(r.at("status").as_string()));
    return out;
}

// Keeps the order of the reply, which the paging tests compare with the order of pushing.
inline QStringList changeKeys(const Reply &reply)
{
    QStringList out;
    for (const json::value &c : reply.body.at("changes").as_array())
        out.append(Json::toQString(c.at("idempotency_key").as_string()));
    return out;
}

} // namespace DevServerHttp
