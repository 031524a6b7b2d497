#include "business_profile_controller.h"

#include "api_client.h"
#include "auth_controller.h"
#include "json_read.h"
#include "preference_store.h"
#include "tenant_keys.h"

#include <QCoroSignal>

BusinessProfileController::BusinessProfileController(PreferenceStore &prefs, AuthController &auth, ApiClient &api,
                                                     const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_auth(auth)
    , m_api(api)
    , m_clock(clock)
{
    firstLoad();
}

QCoro::Task<void> BusinessProfileController::firstLoad()
{
    co_await m_auth.whenRestored();
    co_await load();
    m_firstLoadDone = true;
    Q_EMIT loadFinished();
}

QString BusinessProfileController::storageKey() const
{
    return tenantScopedKey(storageBaseKey, m_auth.currentTenantId());
}

QCoro::Task<void> BusinessProfileController::whenLoaded()
{
    while (!m_firstLoadDone)
        co_await qCoro(this, &BusinessProfileController::loadFinished);
}

bool BusinessProfileController::canSyncToServer() const
{
    const std::optional<AuthSession> &session = m_auth.session();
    return session && !session->accessToken.isEmpty() && !session->accessToken.startsWith(devLocalTokenPrefix);
}

void BusinessProfileController::setState(const BusinessProfile &profile)
{
    m_state = profile;
    Q_EMIT stateChanged();
}

QCoro::Task<void> BusinessProfileController::write(QString key, BusinessProfile profile)
{
    // A document that could not be read is copied aside before it is replaced.
    co_await m_unreadable.keepAsideBeforeWrite(m_prefs, m_clock, key);
    const QByteArray text = profile.toDocument();
    co_await m_prefs.setUtf8(key, text);
}

QCoro::Task<void> BusinessProfileController::load()
{
    const quint64 generation = m_generation;
    const QString tenantId = m_auth.currentTenantId();
    const QString key = tenantScopedKey(storageBaseKey, tenantId);
    try {
        std::optional<QByteArray> text = co_await m_prefs.getUtf8(key);
        // Documents under the older unscoped key belong to the sign-in business (or to no session).
        if ((!text || text->isEmpty()) && m_auth.legacyKeysAllowed() && tenantId != QLatin1String("default")) {
            const std::optional<QByteArray> legacy = co_await m_prefs.getUtf8(storageBaseKey);
            if (legacy && !legacy->isEmpty()) {
                co_await m_prefs.setUtf8(key, *legacy);
                text = legacy;
            }
        }
        if (generation != m_generation)
            co_return; // a save or a newer load owns the state
        if (text && !text->isEmpty()) {
            try {
                setState(BusinessProfile::fromDocument(*text));
            } catch (...) {
                m_unreadable.remember(key, *text);
                throw;
            }
        } else if (const std::optional<AuthSession> &session = m_auth.session()) {
            // Shown, not stored, until the first save or refresh.
            BusinessProfile fromSession;
            fromSession.name = session->businessName;
            fromSession.contact = session->phone;
            setState(fromSession);
        }
    } catch (...) {
        co_return; // quietly, and without the refresh
    }
    co_await refreshFromServer();
}

QCoro::Task<void> BusinessProfileController::reloadForCurrentTenant()
{
    ++m_generation;
    ++m_tenantEpoch;
    setState(BusinessProfile());
    co_await load();
}

QCoro::Task<void> BusinessProfileController::refreshFromServer()
{
    try {
        if (!canSyncToServer() || !m_auth.session()->isOriginTenant())
            co_return;
        const quint64 epoch = m_tenantEpoch;
        const QString key = storageKey();
        const json::object reply = co_await m_api.getTenantProfile();
        if (epoch != m_tenantEpoch || key != storageKey())
            co_return; // the business changed meanwhile; this answer is not its profile

        // Read in full before anything changes: a value of the wrong kind leaves state and storage alone.
        const std::optional<QString> name = JsonRead::optionalString(reply, "business_name");
        const std::optional<QString> type = JsonRead::optionalString(reply, "business_type");
        const std::optional<QString> phone = JsonRead::optionalString(reply, "phone");
        const std::optional<QString> address = JsonRead::optionalString(reply, "address");
        BusinessProfile merged = m_state;
        // The server may blank the type, phone and address, never the name.
        if (name && !name->trimmed().isEmpty())
            merged.name = name->trimmed();
        if (type)
            merged.businessType = *type;
        if (phone)
            merged.contact = *phone;
        if (address)
            merged.address = *address;
        setState(merged);
        co_await write(key, merged);
        if (!merged.name.isEmpty())
            co_await m_auth.updateBusinessName(merged.name);
    } catch (...) {
        // Background work: the next refresh tries again.
    }
}

QCoro::Task<void> BusinessProfileController::save(BusinessProfile profile)
{
    BusinessProfile cleaned = profile;
    cleaned.name = profile.name.trimmed();
    cleaned.contact = profile.contact.trimmed();
    cleaned.address = profile.address.trimmed();
    cleaned.businessType = profile.businessType.trimmed();
    ++m_generation;
    setState(cleaned);
    const QString key = storageKey();
    co_await write(key, cleaned);
    // "/tenant/profile" is the sign-in business's profile: a business made on this machine must not
    // replace it.
    if (canSyncToServer() && m_auth.isOriginTenant())
        co_await m_api.updateTenantProfile(cleaned.address, cleaned.name, cleaned.businessType, cleaned.contact);
    if (!cleaned.name.isEmpty())
        co_await m_auth.updateBusinessName(cleaned.name);
}

QCoro::Task<void> BusinessProfileController::setPrinter(QString printerMac, QString printerName)
{
    BusinessProfile next = m_state;
    next.printerMac = printerMac;
    next.printerName = printerName;
    co_await save(next);
}

QCoro::Task<void> BusinessProfileController::clearPrinter()
{
    BusinessProfile next = m_state;
    next.printerMac.clear();
    next.printerName.clear();
    co_await save(next);
}
