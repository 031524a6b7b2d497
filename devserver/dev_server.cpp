/*
 * Runs the HTTP API over a store and a bounded listener. Startup checks the options, loads the ads
 * reply, opens the store, registers the routes and only then listens, so a failure throws before a
 * request can be served. Most endpoints run inside one wrapper that turns exceptions into JSON
 * errors: a handler authenticates if it must, parses the body, calls the store and writes its
 * result. The health and ads endpoints build their replies directly.
 */
#include "dev_server.h"

#include "bounded_tcp_server.h"
#include "dev_server_store.h"
#include "json.h"
#include "json_read.h"
#include "server_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <boost/json/array.hpp>

namespace {

using Refusal = DevServerStore::Refusal;
using Method = QHttpServerRequest::Method;

QHttpServerResponse jsonReply(QByteArray body, int status = 200)
{
    return QHttpServerResponse(QByteArray("application/json"), std::move(body),
                               static_cast<QHttpServerResponder::StatusCode>(status));
}

QByteArray errorBody(const QString &message)
{
    return Json::writeBytes(json::object{{"error", Json::fromQString(message)}});
}

json::object bodyOf(const QHttpServerRequest &request)
{
    return DevServerStore::bodyObject(request.body());
}

// Runs one endpoint: refusals become their status with an "error" text, anything else a 500. After a
// failed statement the connection is checked, so that a restarted database is reached again.
template <class F>
QHttpServerResponse answer(DevServerStore &store, F &&endpoint)
{
    try {
        return endpoint();
    } catch (const Refusal &refusal) {
        return jsonReply(errorBody(refusal.message), refusal.status);
    } catch (const std::exception &e) {
        qWarning("event=request_failed error=\"%s\"", e.what());
        // The health check runs only for database errors; other exceptions skip it.
        if (dynamic_cast<const DatabaseError *>(&e) && !store.healthy())
            qWarning("event=database_unavailable");
        // The exception's text stays in the log; the client gets a fixed message, so statements
        // and paths do not reach it.
        return jsonReply(errorBody(QStringLiteral("Internal server error")), 500);
    }
}

// Builds the whole ads reply once, at startup. No path gives an empty list, while an unreadable,
// oversized or malformed file throws and so stops the server from starting.
QByteArray readAdsReply(const QString &path)
{
    if (path.isEmpty())
        return R"({"ads":[]})";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the ads file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // Checked before reading, so an oversized file is not loaded into memory.
    if (file.size() > DevServer::maxAdsFileBytes)
        throw std::runtime_error("the ads file " + path.toStdString() + " is larger than 8 MB");
    const QByteArray text = file.readAll();
    std::optional<json::value> parsed = Json::parse(Json::view(text));
    // Text that does not parse, a top level that is not an object and a missing key all end as a
    // null pointer here, and share one error below.
    const json::value *ads = parsed && parsed->is_object() ? JsonRead::find(parsed->get_object(), "ads") : nullptr;
    if (!ads || !ads->is_array())
        throw std::runtime_error("the ads file " + path.toStdString() + " must be a JSON object with a list \"ads\"");
    // Only the list is copied into the reply; other keys in the file are dropped.
    return Json::writeBytes(json::object{{"ads", *ads}});
}

} // namespace

DevServer::DevServer(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

DevServer::~DevServer() = default;

QString DevServer::baseUrl() const
{
    const QHostAddress &address = m_options.listenAddress;
    QString host = address == QHostAddress::AnyIPv4 || address == QHostAddress::Any ? QStringLiteral("127.0.0.1")
                                                                                    : address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address != QHostAddress::Any)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3/api/v1").arg(m_options.tls ? u"https" : u"http", host).arg(m_port);
}

// Throws std::runtime_error for unusable options or a port that cannot be opened. Returns the port
// actually bound, which matters when the caller passes 0 and the system picks one.
quint16 DevServer::start(quint16 port)
{
    if (m_options.dataDir.isEmpty() && m_options.database.isEmpty())
        throw std::runtime_error("a data folder or a database is required");
    if (m_options.accessTokenTtlSeconds <= 0)
        throw std::runtime_error("the access token lifetime must be at least one second");
    // Outside production the login codes are returned in the replies themselves, so other machines
    // must not be able to connect.
    if (!m_options.production && !m_options.listenAddress.isLoopback())
        throw std::runtime_error("development mode listens on loopback only");
    // A database given explicitly wins over the data folder, which then only serves to satisfy the
    // check above.
    DatabaseUrl url = m_options.database.isEmpty()
                          ? DatabaseUrl::sqlite(QDir(m_options.dataDir).filePath(databaseFileName()))
                          : DatabaseUrl::parse(m_options.database);
    // A separately supplied password replaces one written in the database URL.
    if (!m_options.databasePassword.isEmpty())
        url.password = m_options.databasePassword;
    if (url.engine == DatabaseUrl::Engine::Sqlite) {
        const QString folder = QFileInfo(url.path).absolutePath();
        // SQLite creates a missing file but not its folder. mkpath also succeeds when the folder
        // already exists.
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create the data folder " + folder.toStdString());
    }
    m_adsReply = readAdsReply(m_options.adsFile);
    m_databaseDescription = url.display();

    const Clock &clock = m_options.clock ? *m_options.clock : m_systemClock;
    DevServerStore::Settings settings;
    settings.accessTokenTtlSeconds = m_options.accessTokenTtlSeconds;
    settings.codeRequestsPerPhone = m_options.codeRequestsPerWindow;
    settings.codeRequestWindowSeconds = m_options.codeRequestWindowSeconds;
    settings.codeRequestsPerAddress = m_options.codeRequestsPerAddress;
    // Development hands the code back to the caller; production relies on the sender configured
    // below.
    settings.codesInReplies = !m_options.production;
    settings.rotateRefreshTokens = m_options.production;
    settings.refreshTokenTtlSeconds = m_options.production ? m_options.refreshTokenTtlSeconds : 0;
    // The gateway takes precedence, in the same order as CodeSender::send. The command has no text
    // option of its own and borrows the gateway's message.
    if (m_options.codeGateway.url.isValid())
        m_codeSender.setGateway(m_options.codeGateway);
    else if (!m_options.codeCommand.isEmpty())
        m_codeSender.setCommand(m_options.codeCommand, m_options.codeGateway.message);
    // Without a sender, development leaves the callback unset and still works, because codes come
    // back in replies. Production would have no way to get a code to the user, so it refuses to
    // start.
    if (m_codeSender.configured())
        settings.sendCode = [this](const QString &phone, const QString &code) { m_codeSender.send(phone, code); };
    else if (m_options.production)
        throw std::runtime_error("production needs a way to deliver codes (an SMS gateway or a command)");
    m_store = std::make_unique<DevServerStore>(ServerDatabase::create(url), clock, std::move(settings));
    m_store->open();
    // Must follow the creation of the store, since the handlers bind to the object it points to.
    addRoutes();

    // A child of the HTTP server, so that connections end before the store does.
    BoundedTcpServer::Limits limits;
    limits.maxRequestBytes = m_options.maxRequestBytes;
    limits.maxBufferedBytes = m_options.maxBufferedRequestBytes;
    limits.requestTimeout = m_options.requestTimeout;
    limits.idleTimeout = m_options.idleTimeout;
    limits.maxConnections = m_options.maxConnections;
    auto *listener = new BoundedTcpServer(limits, &m_http);
    if (m_options.tls)
        listener->setTls(*m_options.tls);
    if (!listener->listen(m_options.listenAddress, port)) {
        // Copied out first, because the text belongs to the listener deleted on the next line.
        const std::string reason = listener->errorString().toStdString();
        delete listener;
        throw std::runtime_error("cannot listen on " + m_options.listenAddress.toString().toStdString() + ":" +
                                 std::to_string(port) + ": " + reason);
    }
    // Handed over only once it is listening, so the failure path above never deletes a listener
    // the HTTP server is using.
    m_http.bind(listener);
    m_port = listener->serverPort();
    return m_port;
}

// The handlers keep a reference to the store, and the ads handler keeps this object, so both must
// outlive request handling. The small helpers are copied into each handler that needs them.
void DevServer::addRoutes()
{
    DevServerStore &store = *m_store;

    // The caller of a request that needs a valid access token, and the device it speaks for.
    const auto authenticated = [&store](const QHttpServerRequest &request) {
        // The helper reports failure by throwing a Refusal, so it must be called inside answer,
        // which turns that into a 401. An absent header and a rejected token get different texts.
        const QByteArray authorization = request.value("Authorization");
        const std::optional<DevServerStore::Caller> caller = store.authenticate(authorization);
        if (!caller)
            throw Refusal(401, authorization.isEmpty() ? QStringLiteral("Missing bearer token")
                                                       : QStringLiteral("Invalid or expired access token"));
        return *caller;
    };
    const auto deviceOf = [](const QHttpServerRequest &request, const DevServerStore::Caller &caller) {
        // A device named in the header overrides the one tied to the token; a missing or blank
        // header falls back to the token's.
        const QString header = Json::textFromUtf8(request.value("X-Device-ID")).trimmed();
        if (header.contains(QChar(0)))
            throw Refusal(400, QStringLiteral("X-Device-ID holds a NUL"));
        return header.isEmpty() ? caller.deviceId : header;
    };

    // The client's address for the per-address limit on code requests.
    const bool trustProxy = m_options.trustProxy;
    const auto addressOf = [trustProxy](const QHttpServerRequest &request) {
        const QHostAddress peer = request.remoteAddress();
        const QByteArray forwarded = request.value("X-Forwarded-For");
        // The forwarded header counts only with the proxy option on and a loopback peer, as a
        // direct client could write anything there. Proxies append the address they saw, so the
        // last item is used: "a, b" gives "b". The result is cut to 64 characters.
        if (trustProxy && peer.isLoopback() && !forwarded.isEmpty())
            return QString::fromLatin1(forwarded.split(',').constLast().trimmed()).left(64);
        return peer.toString();
    };
    m_http.route(QStringLiteral("/api/v1/auth/otp/request"), Method::Post,
                 [&store, addressOf](const QHttpServerRequest &request) {
                     // Capturing by reference is fine in these inner lambdas, because answer calls
                     // them before it returns.
                     return answer(store, [&] {
                         return jsonReply(Json::writeBytes(store.requestOtp(bodyOf(request), addressOf(request))));
                     });
                 });
    // Needs no token, so a monitor can poll it. A lost database gives 503 rather than the general
    // 500.
    m_http.route(QStringLiteral("/api/v1/health"), Method::Get, [&store](const QHttpServerRequest &) {
        if (store.healthy())
            return jsonReply(R"({"status":"ok"})");
        qWarning("event=health status=database_unavailable");
        return jsonReply(R"({"status":"database unavailable"})", 503);
    });
    m_http.route(QStringLiteral("/api/v1/auth/otp/verify"), Method::Post, [&store](const QHttpServerRequest &request) {
        return answer(store, [&] { return jsonReply(Json::writeBytes(store.verifyOtp(bodyOf(request)))); });
    });
    m_http.route(
        QStringLiteral("/api/v1/auth/token/refresh"), Method::Post, [&store](const QHttpServerRequest &request) {
            return answer(store, [&] { return jsonReply(Json::writeBytes(store.refreshToken(bodyOf(request)))); });
        });
    m_http.route(QStringLiteral("/api/v1/tenant/profile"), Method::Get,
                 [&store, authenticated](const QHttpServerRequest &request) {
                     return answer(store, [&] {
                         return jsonReply(Json::writeBytes(store.tenantProfile(authenticated(request))));
                     });
                 });
    m_http.route(QStringLiteral("/api/v1/tenant/profile"), Method::Patch,
                 [&store, authenticated](const QHttpServerRequest &request) {
                     return answer(store, [&] {
                         // Authenticated in its own statement, so a caller without a valid token
                         // gets 401 before the body is parsed; as nested arguments the two could
                         // run in either order.
                         const DevServerStore::Caller caller = authenticated(request);
                         return jsonReply(Json::writeBytes(store.updateTenantProfile(caller, bodyOf(request))));
                     });
                 });
    // Serves the reply prepared at startup, without a token or the store. Changes to the ads file
    // show only after a restart.
    m_http.route(QStringLiteral("/api/v1/ads"), Method::Get,
                 [this](const QHttpServerRequest &) { return jsonReply(m_adsReply); });
    m_http.route(QStringLiteral("/api/v1/sync/push"), Method::Post,
                 [&store, authenticated, deviceOf](const QHttpServerRequest &request) {
                     return answer(store, [&] {
                         // The caller comes first because the device lookup needs it for its
                         // fallback.
                         const DevServerStore::Caller caller = authenticated(request);
                         const json::object reply = store.push(caller, deviceOf(request, caller), bodyOf(request));
                         return jsonReply(Json::writeBytes(reply));
                     });
                 });
    m_http.route(QStringLiteral("/api/v1/sync/pull"), Method::Post,
                 [&store, authenticated, deviceOf](const QHttpServerRequest &request) {
                     return answer(store, [&] {
                         const DevServerStore::Caller caller = authenticated(request);
                         const std::string reply = store.pull(caller, deviceOf(request, caller), bodyOf(request));
                         // The store returns pull replies as finished JSON text, so they are
                         // copied into the response without another serialization. The explicit
                         // length avoids a scan for the terminator.
                         return jsonReply(QByteArray(reply.data(), qsizetype(reply.size())));
                     });
                 });
    // Requests that match no route get the same JSON error shape as refusals, so clients need only
    // one error parser.
    m_http.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(errorBody(QStringLiteral("Not found")), QByteArray("application/json"),
                        QHttpServerResponder::StatusCode::NotFound);
    });
}
