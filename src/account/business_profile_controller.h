#pragma once

#include "business_profile.h"
#include "change_notifier.h"
#include "unreadable_documents.h"

#include <QCoroTask>
#include <QObject>

class ApiClient;
class AuthController;
class Clock;
class PreferenceStore;

// The current business's profile: name, contact, address and type (shared with the server as the
// tenant profile), logo and receipt-printer settings (kept on this machine only). One document per
// business under "rukkabooks_business_profile_v1_<tenant>", written at once and waited for; no backup
// copy and nothing queued for the outbox.
//
// Only the business the session signed in with is the server's tenant: its profile is pulled from the
// server and pushed to it. Businesses made on this machine keep theirs locally.
class BusinessProfileController : public QObject {
    Q_OBJECT
public:
    static inline const QString storageBaseKey = QStringLiteral("rukkabooks_business_profile_v1");
    static inline const QString devLocalTokenPrefix = QStringLiteral("dev-local-");

    // Starts loading the current business's profile once the session has been restored.
    BusinessProfileController(PreferenceStore &prefs, AuthController &auth, ApiClient &api, const Clock &clock,
                              QObject *parent = nullptr);

    const BusinessProfile &state() const { return m_state; }
    // The current business's document key.
    QString storageKey() const;
    // Completes once the load started at creation has ended.
    QCoro::Task<void> whenLoaded();

    // Trims the four shared texts, shows and stores the profile, and on the sign-in business pushes it to
    // the server. Storage and server failures reach the caller; the profile is shown and stored by then.
    QCoro::Task<void> save(BusinessProfile profile);
    // Applies the changes to the stored profile and saves it like save(). Waits for the profile's read (a
    // change made meanwhile would store the blank profile shown until then) and throws
    // PreferenceStoreError when the stored profile cannot be read.
    QCoro::Task<void> update(BusinessProfile::Changes changes);
    QCoro::Task<void> setPrinter(QString printerMac, QString printerName);
    QCoro::Task<void> clearPrinter();
    // Merges the server's tenant profile into the sign-in business's profile. Never fails.
    QCoro::Task<void> refreshFromServer();
    // After a change of session or business: the default profile, then the new business's document (none
    // when signed out). The controller does this by itself when the session changes. Never fails.
    QCoro::Task<void> reloadForCurrentTenant();
    // Completes once the profile is the current business's: waits for the read under way (not for the
    // server's answer that may follow it), then reloads when the session has moved on.
    QCoro::Task<void> followed();
    // Completes once no read and no exchange with the server is under way.
    QCoro::Task<void> whenIdle();
    // The stored profile of the current business could not be read (it is read again shortly).
    bool readFailed() const { return m_readFailed; }
    // A session made with the server (not a machine-made "dev-local-" one) may exchange the profile.
    bool canSyncToServer() const;

Q_SIGNALS:
    void stateChanged();
    void loadFinished();

private:
    QCoro::Task<void> firstLoad();
    void followSession();
    QCoro::Task<void> load();
    // The stored document into the state; true when it was read (the server's profile may follow).
    QCoro::Task<bool> readStored();
    void scheduleRetry(quint64 generation);
    QCoro::Task<void> loadBeforeChange();
    QCoro::Task<void> write(QString key, BusinessProfile profile);
    void setState(const BusinessProfile &profile);

    PreferenceStore &m_prefs;
    AuthController &m_auth;
    ApiClient &m_api;
    const Clock &m_clock;
    BusinessProfile m_state;
    UnreadableDocuments m_unreadable;
    // Advanced by every reload and save: a load that finds it moved on applies nothing.
    quint64 m_generation = 0;
    // Advanced by every reload: a server answer for the business that was current before is dropped.
    quint64 m_tenantEpoch = 0;
    bool m_firstLoadDone = false;
    bool m_started = false; // the first load has begun
    // The user and business the state belongs to (null before the first load).
    QString m_scope;
    // The state holds what is stored for the scope (or the stored text could not be decoded).
    bool m_readable = false;
    bool m_readFailed = false;
    int m_retryDelayMs = 1000;
    int m_loadsRunning = 0;
    int m_refreshesRunning = 0;
    ChangeNotifier m_loadedChange{this};
};
