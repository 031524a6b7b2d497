#include "auth_controller.h"

#include "api_client.h"
#include "api_exception.h"
#include "auth_exception.h"
#include "json_read.h"
#include "logging.h"
#include "preference_store.h"
#include "secret_store.h"
#include "transport_error.h"
#include "uuid_source.h"

#include <cmath>

namespace {

const QString kDevLocalPrefix = QStringLiteral("dev-local-");
const QString kDefaultBusinessName = QStringLiteral("My Business");

// A copy without the two tokens, other keys in their order (erasing from a Boost.JSON object reorders it).
json::object withoutTokens(const json::object &o)
{
    json::object out;
    for (const json::key_value_pair &entry : o)
        if (entry.key() != "access_token" && entry.key() != "refresh_token")
            out.emplace(entry.key(), entry.value());
    return out;
}

// The session document: every field but the tokens, keys in their usual order.
QByteArray documentBytes(const AuthSession &session)
{
    return Json::writeBytes(withoutTokens(session.toJson()));
}

// The secret names the user its tokens belong to, so that a document and a secret written by different
// sign-ins never combine into one session.
QByteArray tokensBytes(const AuthSession &session)
{
    return Json::writeBytes(json::object{{"access_token", Json::fromQString(session.accessToken)},
                                         {"refresh_token", Json::fromQString(session.refreshToken)},
                                         {"user_id", Json::fromQString(session.userId)}});
}

const json::object &objectOrEmpty(const json::object &o, std::string_view key)
{
    static const json::object empty;
    const json::value *v = JsonRead::find(o, key);
    if (!v || v->is_null())
        return empty;
    if (!v->is_object())
        JsonRead::fail(key, "must be an object");
    return v->get_object();
}

} // namespace

struct AuthController::Turn {
    AuthController *controller;
    ~Turn() { controller->endTurn(); }
};

AuthController::AuthController(ApiClient &api, PreferenceStore &prefs, SecretStore &secrets, UuidSource &uuids,
                               QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_prefs(prefs)
    , m_secrets(secrets)
    , m_uuids(uuids)
{
    restore();
}

QCoro::Task<void> AuthController::waitForTurn()
{
    while (m_busy)
        co_await m_turns.wait();
    m_busy = true;
}

void AuthController::endTurn()
{
    m_busy = false;
    // Waiters resume from the event loop, so the next operation never starts inside this one's unwinding.
    m_turns.notify();
    Q_EMIT turnEnded();
}

QCoro::Task<void> AuthController::whenRestored()
{
    while (!m_restoreDone)
        co_await m_restoredChange.wait();
}

std::optional<QString> AuthController::sessionTenantId() const
{
    if (!m_state.session)
        return std::nullopt;
    return m_state.session->tenantId;
}

bool AuthController::isOriginTenant() const
{
    return !m_state.session || m_state.session->isOriginTenant();
}

void AuthController::applyToClient(const AuthSession &session)
{
    m_api.setAccessToken(session.accessToken.isEmpty() ? std::nullopt : std::optional<QString>(session.accessToken));
    m_api.setDeviceId(session.deviceId);
}

void AuthController::setData(std::optional<AuthSession> session)
{
    m_state = AuthState{AuthState::Status::Data, std::move(session), nullptr, QString()};
    Q_EMIT stateChanged();
}

void AuthController::setLoading()
{
    m_state = AuthState{};
    Q_EMIT stateChanged();
}

void AuthController::setError(std::exception_ptr error)
{
    m_state = AuthState{AuthState::Status::Error, std::nullopt, error, failureText(error)};
    Q_EMIT stateChanged();
}

QCoro::Task<void> AuthController::restore()
{
    co_await waitForTurn();
    const Turn turn{this};
    std::optional<AuthSession> restored;
    try {
        const std::optional<QByteArray> text = co_await m_prefs.getUtf8(sessionKey);
        if (text && !text->isEmpty()) {
            std::optional<json::value> parsed = Json::parse(Json::view(*text));
            if (!parsed || !parsed->is_object())
                throw JsonRead::DecodeError("the session is not a JSON object");
            json::object document = std::move(parsed->get_object());
            // An older layout kept the tokens in the document itself.
            const bool olderLayout = document.contains("access_token") || document.contains("refresh_token");
            json::object full = document;
            if (!olderLayout) {
                std::optional<QByteArray> secret;
                try {
                    secret = co_await m_secrets.read(tokensSecretKey);
                } catch (const SecretStoreError &) {
                    // No secret store: the session opens offline.
                    m_secretStoreMissing = true;
                    m_persistent = false;
                }
                const std::optional<json::value> tokens =
                    secret ? Json::parse(Json::view(*secret)) : std::optional<json::value>();
                if (tokens && tokens->is_object()) {
                    const json::object &t = tokens->get_object();
                    const json::value *owner = JsonRead::find(t, "user_id");
                    const json::value *user = JsonRead::find(document, "user_id");
                    if (owner && user && *owner == *user) {
                        for (const std::string_view key : {"access_token", "refresh_token"})
                            if (const json::value *v = JsonRead::find(t, key))
                                full[key] = *v;
                    }
                }
            }
            std::optional<AuthSession> session = AuthSession::fromJson(full);
            if (!session && !olderLayout)
                session = offlineSession(document);
            if (session && session->accessToken.startsWith(kDevLocalPrefix)) {
                // Made on the machine without the server: never carried into a new run.
                co_await m_prefs.remove(sessionKey);
                co_await forgetQuietly();
            } else {
                if (olderLayout)
                    co_await migrateOlderLayout(document, session);
                if (session) {
                    applyToClient(*session);
                    restored = session;
                }
            }
        } else {
            // Nobody signed in: find out now whether a sign-in could be kept, so the login screen can say.
            try {
                co_await m_secrets.read(tokensSecretKey);
            } catch (const SecretStoreError &) {
                m_secretStoreMissing = true;
                m_persistent = false;
            }
        }
    } catch (...) {
        // A session that cannot be read means starting signed out; the document stays as it is.
        qCWarning(lcAccount, "The stored session could not be read; starting signed out: %s",
                  qPrintable(Logging::reason(std::current_exception())));
        restored.reset();
    }
    m_restoreDone = true;
    setData(std::move(restored));
    m_restoredChange.notify();
    Q_EMIT this->restored();
}

QCoro::Task<void> AuthController::migrateOlderLayout(json::object document, std::optional<AuthSession> session)
{
    if (session) {
        try {
            const QByteArray tokens = tokensBytes(*session);
            co_await m_secrets.write(tokensSecretKey, tokens);
        } catch (const SecretStoreError &) {
            // Without a secret store the session lasts for this run; the tokens still leave the file.
            m_persistent = false;
            m_secretStoreMissing = true;
        }
    }
    try {
        const QByteArray rewritten = Json::writeBytes(withoutTokens(document));
        co_await m_prefs.setUtf8(sessionKey, rewritten);
    } catch (const PreferenceStoreError &) {
        // Tried again at the next start.
    }
}

QCoro::Task<void> AuthController::store(AuthSession session)
{
    if (m_persistent && !session.accessToken.isEmpty()) {
        bool secretStored = true;
        try {
            const QByteArray tokens = tokensBytes(session);
            co_await m_secrets.write(tokensSecretKey, tokens);
        } catch (const SecretStoreError &) {
            secretStored = false;
        }
        m_secretStoreMissing = !secretStored;
        // From now on the tokens live in memory only. The keyring is not asked again this run: a keyring
        // that does not answer would hold up every later change of the session.
        if (!secretStored)
            m_persistent = false;
    }
    // The document holds no token; kept either way, so that the next start can open these books offline
    // and ask for the sign-in again.
    const QByteArray document = documentBytes(session);
    co_await m_prefs.setUtf8(sessionKey, document);
}

QCoro::Task<void> AuthController::forgetQuietly()
{
    try {
        co_await m_secrets.remove(tokensSecretKey);
    } catch (const SecretStoreError &) {
        // Unreachable now; a secret left behind never pairs with another user's document.
    }
}

QCoro::Task<std::optional<QString>> AuthController::requestOtp(QString phone)
{
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty())
        throw AuthException(QStringLiteral("Phone is required"));
    const json::object reply = co_await m_api.requestOtp(trimmed);
    m_pendingPhone = trimmed;
    const json::value *code = JsonRead::find(reply, "dev_code");
    if (!code || code->is_null())
        co_return std::nullopt;
    if (code->is_string())
        co_return Json::toQString(code->get_string());
    // A number too large to write (1e400 reads as infinity) cannot be a code the user types.
    if (code->is_double() && !std::isfinite(code->get_double()))
        co_return std::nullopt;
    co_return QString::fromStdString(Json::write(*code));
}

AuthSession AuthController::sessionFromVerification(const json::object &reply, const QString &phone,
                                                    const QString &hardwareUuid)
{
    const json::object &user = objectOrEmpty(reply, "user");
    json::object tenant;
    const json::value *tenants = JsonRead::find(reply, "tenants");
    if (tenants && !tenants->is_null()) {
        if (!tenants->is_array())
            JsonRead::fail("tenants", "must be a list");
        if (!tenants->get_array().empty()) {
            const json::value &first = tenants->get_array().front();
            if (!first.is_object())
                JsonRead::fail("tenants", "must hold objects");
            tenant = first.get_object();
        }
    }
    AuthSession s;
    s.accessToken = JsonRead::optionalString(reply, "access_token").value_or(QString());
    s.refreshToken = JsonRead::optionalString(reply, "refresh_token").value_or(QString());
    s.phone = JsonRead::optionalString(user, "phone").value_or(phone);
    s.userId = JsonRead::optionalString(user, "id").value_or(QString());
    s.tenantId = JsonRead::optionalString(tenant, "id").value_or(QString());
    s.businessName = JsonRead::optionalString(tenant, "business_name").value_or(kDefaultBusinessName);
    s.deviceId = JsonRead::optionalString(reply, "device_id").value_or(hardwareUuid);
    s.originTenantId = QString();
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.userId.isEmpty() || s.tenantId.isEmpty() ||
        s.deviceId.isEmpty())
        throw AuthException(QStringLiteral("Invalid login response"));
    return s;
}

QCoro::Task<void> AuthController::verifyOtp(QString code, QString phone, QString businessName)
{
    co_await waitForTurn();
    const Turn turn{this};
    setLoading();
    // The client takes over the reply's token and device id before the reply is checked; a failed
    // verification puts back what it had, so no request goes out with credentials of no session.
    const std::optional<QString> previousToken = m_api.accessToken();
    const std::optional<QString> previousDevice = m_api.deviceId();
    try {
        const QString hardwareUuid = co_await storedHardwareUuid();
        QString usePhone = phone.trimmed();
        if (usePhone.isEmpty())
            usePhone = m_pendingPhone.value_or(QString()).trimmed();
        if (usePhone.isEmpty())
            throw AuthException(QStringLiteral("Phone is required"));
        const QString trimmedCode = code.trimmed();
        const json::object reply = co_await m_api.verifyOtp(trimmedCode, hardwareUuid, usePhone, businessName);
        const AuthSession session = sessionFromVerification(reply, usePhone, hardwareUuid);
        applyToClient(session);
        // A new sign-in tries the secret store again, unless it already failed this run: a keyring that
        // does not answer costs its whole time limit on every try.
        m_persistent = !m_secretStoreMissing;
        co_await store(session);
        setData(session);
    } catch (...) {
        m_api.setAccessToken(previousToken);
        m_api.setDeviceId(previousDevice);
        setError(std::current_exception());
        throw;
    }
}

// This computer's id for the server, made once and kept.
QCoro::Task<QString> AuthController::storedHardwareUuid()
{
    QString hardwareUuid = (co_await m_prefs.getString(hardwareUuidKey)).value_or(QString());
    if (hardwareUuid.isEmpty()) {
        hardwareUuid = m_uuids.newId();
        co_await m_prefs.setString(hardwareUuidKey, hardwareUuid);
    }
    co_return hardwareUuid;
}

std::optional<AuthSession> AuthController::offlineSession(const json::object &document)
{
    json::object withTokens = document;
    withTokens["access_token"] = "offline";
    withTokens["refresh_token"] = "offline";
    std::optional<AuthSession> session = AuthSession::fromJson(withTokens);
    if (session) {
        session->accessToken.clear();
        session->refreshToken.clear();
    }
    return session;
}

QCoro::Task<void> AuthController::resumeSignIn(QString code)
{
    co_await waitForTurn();
    const Turn turn{this};
    if (!needsSignIn())
        co_return;
    const AuthSession offline = *m_state.session;
    const std::optional<QString> previousToken = m_api.accessToken();
    const std::optional<QString> previousDevice = m_api.deviceId();
    try {
        const QString hardwareUuid = co_await storedHardwareUuid();
        const QString trimmedCode = code.trimmed();
        const QString noNewBusiness;
        const json::object reply = co_await m_api.verifyOtp(trimmedCode, hardwareUuid, offline.phone, noNewBusiness);
        const AuthSession fresh = sessionFromVerification(reply, offline.phone, hardwareUuid);
        if (fresh.userId != offline.userId)
            throw AuthException(QStringLiteral("The phone now belongs to another user"));
        // The same user on the business that is open: only the tokens and the device are new.
        AuthSession next = offline;
        next.accessToken = fresh.accessToken;
        next.refreshToken = fresh.refreshToken;
        next.deviceId = fresh.deviceId;
        applyToClient(next);
        m_persistent = !m_secretStoreMissing;
        co_await store(next);
        setData(next);
    } catch (...) {
        // The books stay open offline; the user can try again.
        qCInfo(lcAccount, "Signing in again failed: %s", qPrintable(Logging::reason(std::current_exception())));
        m_api.setAccessToken(previousToken);
        m_api.setDeviceId(previousDevice);
        throw;
    }
}

QCoro::Task<bool> AuthController::refreshAccessToken()
{
    if (!m_state.session || m_state.session->refreshToken.isEmpty())
        co_return false;
    const QString tokenBefore = m_state.session->accessToken;
    co_await waitForTurn();
    const Turn turn{this};
    if (!m_state.session)
        co_return false;
    // Several requests may meet the same expired token; the first refresh serves them all.
    if (m_state.session->accessToken != tokenBefore)
        co_return true;
    const AuthSession used = *m_state.session;
    try {
        const json::object reply = co_await m_api.refreshToken(used.refreshToken);
        const std::optional<QString> token = JsonRead::optionalString(reply, "access_token");
        if (!token || token->isEmpty())
            co_return false; // the client now goes without a token until the next sign-in or restore
        AuthSession next = used;
        next.accessToken = *token;
        // A server that rotates refresh tokens has just spent the old one: the next refresh needs this.
        const std::optional<QString> rotated = JsonRead::optionalString(reply, "refresh_token");
        if (rotated && !rotated->isEmpty())
            next.refreshToken = *rotated;
        co_await store(next);
        m_api.setAccessToken(next.accessToken);
        setData(next);
        co_return true;
    } catch (...) {
        // Never the tokens themselves: only why the refresh failed.
        qCInfo(lcAccount, "The access token could not be renewed: %s",
               qPrintable(Logging::reason(std::current_exception())));
        co_return false;
    }
}

QCoro::Task<void> AuthController::switchTenant(QString businessName, QString tenantId)
{
    co_await waitForTurn();
    const Turn turn{this};
    if (!m_state.session || tenantId.isEmpty())
        co_return;
    const AuthSession current = *m_state.session;
    const QString name = businessName.trimmed();
    if (tenantId != current.tenantId) {
        AuthSession next = current;
        next.tenantId = tenantId;
        if (!name.isEmpty())
            next.businessName = name;
        next.originTenantId = current.originTenantId.isEmpty() ? current.tenantId : current.originTenantId;
        co_await store(next);
        applyToClient(next);
        setData(next);
    } else if (!name.isEmpty() && name != current.businessName) {
        co_await rename(name);
    }
}

QCoro::Task<void> AuthController::updateBusinessName(QString name)
{
    co_await waitForTurn();
    const Turn turn{this};
    co_await rename(name);
}

QCoro::Task<void> AuthController::rename(QString name)
{
    if (!m_state.session)
        co_return;
    AuthSession next = *m_state.session;
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        next.businessName = trimmed;
    co_await store(next);
    setData(next);
}

QCoro::Task<void> AuthController::signOut()
{
    co_await waitForTurn();
    const Turn turn{this};
    co_await m_prefs.remove(sessionKey);
    if (!m_secretStoreMissing)
        co_await forgetQuietly();
    m_persistent = !m_secretStoreMissing;
    m_api.setAccessToken(std::nullopt);
    m_api.setDeviceId(std::nullopt);
    setData(std::nullopt);
}

namespace {
// The server's refusal as a sentence that says what to do. The server's own words are in English and
// meant for developers; the ones a shopkeeper can run into are recognised here.
QString plainRefusal(const ApiException &e)
{
    const QString message = e.message();
    const auto says = [&message](const char *words) {
        return message.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    if (says("Too many wrong codes"))
        return QStringLiteral("Too many wrong codes. Go back and ask for a new code.");
    if (says("Too many code requests")) {
        const qsizetype at = message.indexOf(QLatin1String("try again in "), 0, Qt::CaseInsensitive);
        const QString wait = at >= 0 ? message.mid(at + 13).trimmed() : QString();
        return wait.isEmpty() ? QStringLiteral("Too many codes were asked for. Wait a few minutes, then try again.")
                              : QStringLiteral("Too many codes were asked for. Try again in %1.").arg(wait);
    }
    if (says("Invalid code"))
        return QStringLiteral("That code is not right. Check the code you received and type it again.");
    if (says("No valid code") || says("expired"))
        return QStringLiteral("This code has expired or was already used. Go back and ask for a new code.");
    if (says("phone"))
        return QStringLiteral("This phone number cannot be used. Type it like +923001234567.");
    const int status = e.statusCode();
    if (status == 401)
        return QStringLiteral("Your sign-in has ended. Please sign in again.");
    if (status == 403)
        return QStringLiteral("This account may not do that. Sign in again, or ask the shop's owner.");
    if (status == 404)
        return QStringLiteral("The server does not know this. Check the server address on the Account screen.");
    if (status == 413)
        return QStringLiteral("That was too much to send at once. Try again in a moment.");
    if (status == 429)
        return QStringLiteral("The server is busy with too many requests. Wait a few minutes, then try again.");
    if (status >= 500)
        return QStringLiteral("The server has a problem right now. Try again in a few minutes.");
    return QStringLiteral("The server did not accept this. Try again; if it keeps happening, contact support.");
}

QString technicalText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const AuthException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

QString failureText(std::exception_ptr error)
{
    // The exact failure is for whoever reads the log; the screen gets what to do about it.
    qWarning("Failure shown to the user: %s", qPrintable(technicalText(error)));
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return plainRefusal(e);
    } catch (const AuthException &e) {
        if (e.message() == QLatin1String("Phone is required"))
            return QStringLiteral("Enter your phone number");
        return QStringLiteral("The server's answer could not be understood. Check the server address on this "
                              "screen, or try again later.");
    } catch (const TransportError &e) {
        switch (e.code()) {
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return QStringLiteral("The server did not answer in time. Check the internet connection and try again.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("The server's certificate could not be trusted. Check the server address.");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("The server's address could not be found. Check the internet connection and the "
                                  "server address.");
        default:
            return QStringLiteral("Cannot reach the server. Check the internet connection and try again.");
        }
    } catch (...) {
        return QStringLiteral("Something went wrong. Try again; if it keeps happening, contact support.");
    }
}
