/*
 * Sends the API's requests as coroutines and turns each answer into a JSON object or an exception.
 * The endpoint methods build their bodies and await send, which adds the headers, waits for the
 * network reply and hands status, content type and bytes to decode. verifyOtp and refreshToken
 * store credentials from their replies, and request puts them on later calls. Once shutDown has
 * set its flag, send refuses to start anything new.
 */
#include "api_client.h"

#include "api_exception.h"
#include "transport_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace {

struct DeleteLater {
    // The coroutine can resume from inside the reply's finished signal, where deleting the reply
    // directly would break Qt's signal delivery, so deletion waits for the event loop.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The body as text in the charset the reply declares; without one, JSON is UTF-8 and anything else
// Latin-1. An unknown charset also reads as Latin-1.
QString bodyText(const QByteArray &contentType, const QByteArray &body)
{
    // For example, application/json; charset="latin1" splits into the type and one parameter, and
    // the quotes come off below. When charset is repeated, the last one wins.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.left(eq).trimmed().toLower() == "charset") {
            QByteArray value = param.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            charset = value;
        }
    }
    if (!charset)
        return mime == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    if (const auto encoding = QStringConverter::encodingForName(charset->constData())) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(body);
    }
    return QString::fromLatin1(body);
}

// How a value is shown as an error message: texts as they are, anything else as JSON text.
QString messageText(const json::value &value)
{
    if (value.is_string())
        return Json::toQString(value.get_string());
    try {
        return QString::fromStdString(Json::write(value));
    } catch (const Json::WriteError &) {
        return {};
    }
}

std::optional<QString> optionalText(const json::object &o, std::string_view key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->value().is_string())
        return std::nullopt;
    return Json::toQString(it->value().get_string());
}

} // namespace

// m_ownNetwork is declared before m_network and so is initialised first; swapping them in the
// class would make get() read a pointer that is not built yet.
ApiClient::ApiClient(QString baseUrl, QNetworkAccessManager *network)
    : m_baseUrl(std::move(baseUrl))
    , m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>())
    , m_network(network ? network : m_ownNetwork.get())
{
}

// Defined here because the unique_ptr member needs the complete QNetworkAccessManager type, which
// the header only forward-declares.
ApiClient::~ApiClient() = default;

QNetworkRequest ApiClient::request(const QString &path, std::chrono::milliseconds timeout) const
{
    QNetworkRequest req(QUrl(m_baseUrl + path));
    req.setTransferTimeout(int(timeout.count()));
    // Set one by one so they go out in this order.
    req.setRawHeader("Content-Type", "application/json");
    if (m_accessToken)
        req.setRawHeader("Authorization", "Bearer " + m_accessToken->toUtf8());
    if (m_deviceId)
        req.setRawHeader("X-Device-ID", m_deviceId->toUtf8());
    req.setRawHeader("X-Client-Platform", clientPlatform);
    req.setRawHeader("X-App-Version", appVersion);
    return req;
}

// Arguments are taken by value: the coroutine may still use them after suspending, when a caller's
// temporaries are gone.
QCoro::Task<json::object> ApiClient::send(QByteArray method, QString path, QByteArray bytes)
{
    co_return co_await send(std::move(method), std::move(path), std::move(bytes), m_transferTimeout);
}

QCoro::Task<json::object> ApiClient::send(QByteArray method, QString path, QByteArray bytes,
                                          std::chrono::milliseconds timeout, qint64 maxReplyBytes)
{
    if (m_shutDown)
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("The application is closing"));
    const QNetworkRequest req = request(path, timeout);
    QNetworkReply *raw = nullptr;
    if (method == "GET")
        raw = m_network->get(req);
    else if (method == "POST")
        raw = m_network->post(req, bytes);
    else
        raw = m_network->sendCustomRequest(req, method, bytes);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    // Shared because the lambda lives as long as the reply, which outlasts this coroutine's frame
    // until its deferred deletion.
    const auto tooLarge = std::make_shared<bool>(false);
    if (maxReplyBytes >= 0) {
        // Stopped as soon as the announced or received size passes the limit, not after it is all in memory.
        const auto watch = [raw, tooLarge, maxReplyBytes](qint64 received, qint64 total) {
            // Qt reports total as -1 when the size is unknown, so then only received counts. The
            // flag is set before abort, since abort can emit finished and resume the coroutine at
            // once; it also keeps a nested progress signal from aborting twice.
            if (!*tooLarge && (received > maxReplyBytes || total > maxReplyBytes)) {
                *tooLarge = true;
                raw->abort();
            }
        };
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, watch);
    }
    co_await raw;
    // Comes before the status checks: an aborted reply may already hold status 200 and would
    // otherwise surface as a plain cancelled transfer.
    if (*tooLarge)
        throw TransportError(QNetworkReply::UnknownContentError,
                             QStringLiteral("The server's reply was larger than %1 bytes").arg(maxReplyBytes));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw TransportError(reply->error(), reply->errorString());
    // Qt also sets error() for a status of 400 or more, so those skip the next test and go to
    // decode, which throws them as refusals.
    const int code = status.toInt();
    // A reply that started well but broke off is a transport failure, not a short answer.
    if (code < 400 && reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());
    co_return decode(code, reply->rawHeader("Content-Type"), reply->readAll());
}

json::object ApiClient::decode(int status, const QByteArray &contentType, const QByteArray &body)
{
    const QString text = bodyText(contentType, body);
    std::optional<json::value> parsed;
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        parsed = Json::parse(Json::view(utf8));
    }
    if (status < 400)
        return parsed && parsed->is_object() ? std::move(parsed->get_object()) : json::object();

    // The whole body is the fallback message. With {"error": null, "message": "Busy"} the text is
    // Busy; with {"error": "", "message": "Busy"} the error is chosen, shows as empty, and the raw
    // body stays.
    QString message = text;
    if (parsed && parsed->is_object()) {
        const json::object &o = parsed->get_object();
        const json::value *chosen = nullptr;
        if (const auto it = o.find("error"); it != o.end() && !it->value().is_null())
            chosen = &it->value();
        else if (const auto m = o.find("message"); m != o.end() && !m->value().is_null())
            chosen = &m->value();
        if (chosen) {
            const QString shown = messageText(*chosen);
            if (!shown.isEmpty())
                message = shown;
        }
    }
    throw ApiException(status, message);
}

QCoro::Task<json::object> ApiClient::requestOtp(QString phone)
{
    json::object body{{"phone", Json::fromQString(phone)}};
    const QByteArray bytes = Json::writeBytes(body);
    co_return co_await send("POST", QStringLiteral("/auth/otp/request"), bytes, m_signInTimeout);
}

QCoro::Task<json::object> ApiClient::verifyOtp(QString code, QString hardwareUuid, QString phone, QString businessName)
{
    json::object body{{"phone", Json::fromQString(phone)},
                      {"code", Json::fromQString(code)},
                      {"hardware_uuid", Json::fromQString(hardwareUuid)},
                      {"platform", clientPlatform}};
    const QString name = businessName.trimmed();
    if (!name.isEmpty())
        body["business_name"] = Json::fromQString(name);
    const QByteArray bytes = Json::writeBytes(body);
    json::object reply = co_await send("POST", QStringLiteral("/auth/otp/verify"), bytes, m_signInTimeout);
    // Reached only on success, as a refusal throws out of the co_await above and leaves the
    // earlier values in place.
    m_accessToken = optionalText(reply, "access_token");
    m_deviceId = optionalText(reply, "device_id");
    co_return reply;
}

QCoro::Task<json::object> ApiClient::refreshToken(QString refreshToken)
{
    json::object body{{"refresh_token", Json::fromQString(refreshToken)}};
    const QByteArray bytes = Json::writeBytes(body);
    json::object reply = co_await send("POST", QStringLiteral("/auth/token/refresh"), bytes);
    m_accessToken = optionalText(reply, "access_token");
    co_return reply;
}

QCoro::Task<json::object> ApiClient::getTenantProfile()
{
    co_return co_await send("GET", QStringLiteral("/tenant/profile"), QByteArray());
}

// The parameters are in a different order from the body's keys and are all QString, so a swapped
// argument still compiles.
QCoro::Task<json::object> ApiClient::updateTenantProfile(QString address, QString businessName, QString businessType,
                                                         QString phone)
{
    json::object body{{"business_name", Json::fromQString(businessName)},
                      {"business_type", Json::fromQString(businessType)},
                      {"phone", Json::fromQString(phone)},
                      {"address", Json::fromQString(address)}};
    const QByteArray bytes = Json::writeBytes(body);
    co_return co_await send("PATCH", QStringLiteral("/tenant/profile"), bytes);
}

QCoro::Task<json::object> ApiClient::listPublicAds()
{
    co_return co_await send("GET", QStringLiteral("/ads"), QByteArray(), m_transferTimeout, maxAdsReplyBytes);
}

QCoro::Task<json::object> ApiClient::pullSync(bool bootstrap, qint64 cursor, bool includeOwn)
{
    json::object body{{"cursor", cursor}, {"limit", 200}, {"bootstrap", bootstrap}};
    // The key is left out rather than sent as false, so an ordinary pull carries nothing that an
    // older server would not know.
    if (includeOwn)
        body["include_own"] = true;
    const QByteArray bytes = Json::writeBytes(body);
    co_return co_await send("POST", QStringLiteral("/sync/pull"), bytes);
}

QCoro::Task<json::object> ApiClient::pushSync(json::object batch)
{
    const QByteArray bytes = Json::writeBytes(batch);
    co_return co_await send("POST", QStringLiteral("/sync/push"), bytes);
}

std::chrono::milliseconds syncBackoff(int failures, const RandomBelow &random)
{
    // For example, 3 failures give 1 << 3 = 8 seconds, so 8000 to 8249 ms; 6 or more give 64, cut
    // to 60. Zero or a negative count waits 1 second plus the jitter.
    const int exponent = std::clamp(failures, 0, 6);
    const qint64 baseMs = std::min<qint64>(qint64(1) << exponent, 60) * 1000;
    const int jitter = random ? random(250) : int(QRandomGenerator::global()->bounded(250));
    return std::chrono::milliseconds(baseMs + std::clamp(jitter, 0, 249));
}

void ApiClient::shutDown()
{
    // Set before the aborts: an abort can resume a waiting coroutine at once, and a follow-up
    // request from it must already be refused.
    m_shutDown = true;
    // Replies are children of their manager until deleted. Because send deletes them through
    // deleteLater, its pointers in this list stay valid while the loop aborts them.
    const QList<QNetworkReply *> replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}
