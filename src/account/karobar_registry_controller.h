#pragma once

#include "auth_session.h"
#include "karobar_profile.h"
#include "unreadable_documents.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

class AuthController;
class BusinessProfileController;
class Clock;
class PreferenceStore;
class UuidSource;

// The businesses a user keeps on this computer. The list is per user, so that two people sharing the
// computer never see each other's businesses, and it is repaired to contain the session's business
// whenever it is read, since the session is what decides which books are open. Creating, switching and
// deleting all go through here because each of them must touch the session, the stores and the stored
// documents in one safe order.
//
// Only the business the user signed in with is known to the server; the others live on this machine.
class KarobarRegistryController : public QObject {
    Q_OBJECT
public:
    static inline const QString registryKeyPrefix = QStringLiteral("rukkabooks_karobar_registry_v1_");
    static inline const QString defaultName = QStringLiteral("My Business");
    // The empty documents a new business gets, in the order they are written.
    struct EmptyDocument {
        QString baseKey;
        QByteArray text; // empty for the business profile, which is made from the name and the phone
    };
    static const QList<EmptyDocument> &emptyBooks();
    // The base keys a deleted business loses, in the order they are removed.
    static const QStringList &deletedBaseKeys();

    // The document stores of the current business (ledger, POS), reloaded in this order after a switch.
    // They live in libraries this one does not link; whoever wires the application passes them in.
    struct StoreReloads {
        std::function<QCoro::Task<void>()> ledger;
        std::function<QCoro::Task<void>()> pos;
        // Drops the stores' writes still waiting for a business's documents (which is being deleted) and
        // waits for one under way to end.
        std::function<QCoro::Task<void>(QString tenantId)> forget;
    };

    // Follows the session from now on: a new user loads that user's list.
    KarobarRegistryController(PreferenceStore &prefs, AuthController &auth, BusinessProfileController &profile,
                              UuidSource &uuids, const Clock &clock, StoreReloads reloads, QObject *parent = nullptr);

    const KarobarRegistryState &state() const { return m_state; }
    static QString registryKey(const QString &userId) { return registryKeyPrefix + userId; }

    // Creating, switching and deleting need the stored list: while it cannot be read they read it once
    // more and, failing that, throw PreferenceStoreError with a message for the user.
    static inline const QString unreadableListMessage =
        QStringLiteral("The list of businesses could not be read. Try again in a moment.");

    // Writes the new business's empty books, adds it to the list and switches to it. No value without a
    // session. Storage failures reach the caller.
    QCoro::Task<std::optional<KarobarProfile>> createKarobar(QString name);
    // Switches the session to the business, then reloads the ledger, the POS and the profile, in order.
    // Does nothing without a session, for an empty id or for the current business.
    QCoro::Task<void> switchTo(KarobarProfile profile);
    // Removes a business of the list and its documents; the last business cannot be deleted. Deleting
    // the current one switches to the first that remains. False when nothing was deleted.
    QCoro::Task<bool> deleteKarobar(QString id);
    // Reads the current user's list again. Never fails.
    QCoro::Task<void> reload() { return load(); }

    // The list with the session's current business in it, named as the session names it.
    static QList<KarobarProfile> ensureCurrent(QList<KarobarProfile> profiles, const AuthSession &session);

    // The stored list and its text.
    struct ParsedList {
        QList<KarobarProfile> profiles;
        bool readable = true; // false: a text that is not a list, kept aside before it is replaced
    };
    static ParsedList parseList(const std::optional<QByteArray> &text);
    static QByteArray listText(const QList<KarobarProfile> &profiles);

Q_SIGNALS:
    void stateChanged();

private:
    void onSessionChanged();
    QCoro::Task<void> load();
    void scheduleRetry(quint64 generation);
    QCoro::Task<void> loadBeforeChange();
    QCoro::Task<void> saveList(QString userId, QList<KarobarProfile> profiles);
    QCoro::Task<void> saveListQuietly(QString userId, QList<KarobarProfile> profiles);
    void setState(QList<KarobarProfile> profiles, bool loaded, bool readFailed = false);

    PreferenceStore &m_prefs;
    AuthController &m_auth;
    BusinessProfileController &m_profile;
    UuidSource &m_uuids;
    const Clock &m_clock;
    StoreReloads m_reloads;
    KarobarRegistryState m_state;
    UnreadableDocuments m_unreadable;
    std::optional<AuthSession> m_previousSession;
    // Advanced by every load: a load overtaken by a newer one applies nothing.
    quint64 m_loadGeneration = 0;
    int m_retryDelayMs = 0;
};
