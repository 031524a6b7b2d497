#pragma once

#include "auth_session.h"
#include "auth_state.h"
#include "change_notifier.h"
#include "tenant_keys.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ApiClient;
class PreferenceStore;
class SecretStore;
class UuidSource;

// Who is signed in, and on which business. Everything that stores per-business data asks this object
// for the current tenant, so it is also the document stores' TenantContext.
//
// The tokens are the one secret the application holds; they go to the platform keyring and never into a
// file. Without a keyring the tokens last for this run only, which is better than a token on disk; the
// session document (no token) is kept, so the next start opens the books offline and asks for a sign-in. Session
// changes (sign-in, switch, refresh, sign-out) take turns, so that a late token refresh can never bring back a session
// the user has just left.
class AuthController : public QObject, public TenantContext {
    Q_OBJECT
public:
    static inline const QString sessionKey = QStringLiteral("rukkabooks_session");
    static inline const QString hardwareUuidKey = QStringLiteral("hardware_uuid");
    static inline const QString tokensSecretKey = QStringLiteral("rukkabooks_session_tokens");

    // Starts restoring the stored session at once.
    AuthController(ApiClient &api, PreferenceStore &prefs, SecretStore &secrets, UuidSource &uuids,
                   QObject *parent = nullptr);

    const AuthState &state() const { return m_state; }
    // The session of a data state; none while loading, after an error and when signed out.
    const std::optional<AuthSession> &session() const { return m_state.session; }
    const std::optional<QString> &pendingPhone() const { return m_pendingPhone; }
    // False while the session cannot be kept beyond this run (no secret store).
    bool keepsSessionAcrossRuns() const { return m_persistent; }
    // True once the secret store has refused an operation, until it next stores something: the login
    // screen can then say before sign-in that the session will not outlast this run.
    bool secretStoreMissing() const { return m_secretStoreMissing; }
    // The session was opened from the document alone (no keyring gave its tokens): the books can be used
    // and changes queue, but nothing reaches the server until the same phone signs in again.
    bool needsSignIn() const { return m_state.session && m_state.session->accessToken.isEmpty(); }
    // Signs the offline session's phone in again with a code from requestOtp: the session keeps its user
    // and business and gets new tokens. Throws (the session stays offline) when the code is refused.
    QCoro::Task<void> resumeSignIn(QString code);
    // Completes once the stored session has been restored.
    QCoro::Task<void> whenRestored();

    // Asks for a one-time code; gives the development code when the server sends one.
    QCoro::Task<std::optional<QString>> requestOtp(QString phone);
    // An empty phone means the phone of the last successful code request. The business name, when not
    // blank, names a new user's first business on the server.
    QCoro::Task<void> verifyOtp(QString code, QString phone = QString(), QString businessName = QString());
    // True when a new access token was obtained and stored. Never throws.
    QCoro::Task<bool> refreshAccessToken();
    QCoro::Task<void> switchTenant(QString businessName, QString tenantId);
    QCoro::Task<void> updateBusinessName(QString name);
    QCoro::Task<void> signOut();

    std::optional<QString> sessionTenantId() const override;
    bool isOriginTenant() const override;

    // The session a verification reply signs in to: its tokens and device, the user, and the first of
    // its tenants. Throws AuthException when one of them is missing, JsonRead::DecodeError for a
    // field of the wrong kind.
    static AuthSession sessionFromVerification(const json::object &reply, const QString &phone,
                                               const QString &hardwareUuid);

Q_SIGNALS:
    void stateChanged();
    void restored();
    // Internal: a session operation has ended and the next may begin.
    void turnEnded();

private:
    struct Turn;
    QCoro::Task<void> waitForTurn();
    void endTurn();

    QCoro::Task<void> restore();
    QCoro::Task<QString> storedHardwareUuid();
    static std::optional<AuthSession> offlineSession(const json::object &document);
    QCoro::Task<void> migrateOlderLayout(json::object document, std::optional<AuthSession> session);
    QCoro::Task<void> store(AuthSession session);
    QCoro::Task<void> forgetQuietly();
    QCoro::Task<void> rename(QString name);
    void applyToClient(const AuthSession &session);
    void setData(std::optional<AuthSession> session);
    void setLoading();
    void setError(std::exception_ptr error);

    ApiClient &m_api;
    PreferenceStore &m_prefs;
    SecretStore &m_secrets;
    UuidSource &m_uuids;
    AuthState m_state;
    std::optional<QString> m_pendingPhone;
    bool m_restoreDone = false;
    bool m_persistent = true;
    bool m_secretStoreMissing = false;
    bool m_busy = false;
    // Waits on these rather than on signals: a QCoro signal wait breaks when the signal fires twice first.
    ChangeNotifier m_turns{this};
    ChangeNotifier m_restoredChange{this};
};
