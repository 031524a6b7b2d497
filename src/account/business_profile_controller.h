#pragma once

#include "business_profile.h"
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
    QCoro::Task<void> setPrinter(QString printerMac, QString printerName);
    QCoro::Task<void> clearPrinter();
    // Merges the server's tenant profile into the sign-in business's profile. Never fails.
    QCoro::Task<void> refreshFromServer();
    // After a business switch: the default profile, then the new business's document. Never fails.
    QCoro::Task<void> reloadForCurrentTenant();
    // A session made with the server (not a machine-made "dev-local-" one) may exchange the profile.
    bool canSyncToServer() const;

Q_SIGNALS:
    void stateChanged();
    void loadFinished();

private:
    QCoro::Task<void> firstLoad();
    QCoro::Task<void> load();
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
};
