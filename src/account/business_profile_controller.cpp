#include "business_profile_controller.h"

#include "api_client.h"
#include "auth_controller.h"
#include "json_read.h"
#include "logging.h"
#include "preference_store.h"
#include "tenant_keys.h"

#include <QTimer>

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

} // namespace

BusinessProfileController::BusinessProfileController(PreferenceStore &prefs, AuthController &auth, ApiClient &api,
                                                     const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_auth(auth)
    , m_api(api)
    , m_clock(clock)
{
    connect(&m_auth, &AuthController::stateChanged, this, &BusinessProfileController::followSession);
    firstLoad();
}

QCoro::Task<void> BusinessProfileController::firstLoad()
{
    co_await m_auth.whenRestored();
    m_scope = sessionScope(m_auth.session());
    m_started = true;
    co_await load();
    m_firstLoadDone = true;
    m_loadedChange.notify();
    Q_EMIT loadFinished();
}

void BusinessProfileController::followSession()
{
    // Until the first load has begun, it picks the session up itself.
    if (!m_firstLoadDone && m_scope.isNull())
        return;
    if (sessionScope(m_auth.session()) != m_scope)
        reloadForCurrentTenant();
}

QString BusinessProfileController::storageKey() const
{
    return tenantScopedKey(storageBaseKey, m_auth.currentTenantId());
}

QCoro::Task<void> BusinessProfileController::whenLoaded()
{
    while (!m_firstLoadDone)
        co_await m_loadedChange.wait();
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

QCoro::Task<void> BusinessProfileController::followed()
{
    // Until the first load has started, and while a read runs, the state is not the stored profile yet.
    while (!m_started || m_loadsRunning > 0)
        co_await m_loadedChange.wait();
    if (sessionScope(m_auth.session()) != m_scope)
        co_await reloadForCurrentTenant();
}

QCoro::Task<void> BusinessProfileController::load()
{
    const bool read = co_await readStored();
    if (read)
        co_await refreshFromServer();
}

QCoro::Task<bool> BusinessProfileController::readStored()
{
    // Counts this read as running until it returns, however it returns.
    struct Running {
        BusinessProfileController &owner;
        explicit Running(BusinessProfileController &o)
            : owner(o)
        {
            ++owner.m_loadsRunning;
        }
        ~Running()
        {
            --owner.m_loadsRunning;
            owner.m_loadedChange.notify();
        }
    };
    const Running running(*this);
    const quint64 generation = m_generation;
    m_readable = false;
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
            co_return false; // a save or a newer load owns the state
        m_readFailed = false;
        m_retryDelayMs = kFirstRetryMs;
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
        m_readable = true;
    } catch (const PreferenceStoreError &) {
        // The store could not be read: nothing is known of the stored profile, so nothing may replace it
        // (a refresh or a printer change would write a blank one). Read again later.
        if (generation == m_generation) {
            m_readFailed = true;
            scheduleRetry(generation);
        }
        co_return false;
    } catch (...) {
        // Unreadable text, kept aside before the next save; without the refresh.
        qCWarning(lcAccount, "The stored business profile cannot be read: %s",
                  qPrintable(Logging::reason(std::current_exception())));
        co_return false;
    }
    co_return true;
}

void BusinessProfileController::scheduleRetry(quint64 generation)
{
    const int delay = m_retryDelayMs;
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLongestRetryMs);
    QTimer::singleShot(delay, this, [this, generation] {
        if (generation == m_generation && m_readFailed)
            load();
    });
}

QCoro::Task<void> BusinessProfileController::reloadForCurrentTenant()
{
    ++m_generation;
    ++m_tenantEpoch;
    m_scope = sessionScope(m_auth.session());
    m_readable = false;
    m_readFailed = false;
    m_retryDelayMs = kFirstRetryMs;
    setState(BusinessProfile());
    // Signed out: the previous business's profile leaves memory, and nothing is read until the next sign-in.
    if (m_auth.session())
        co_await load();
}

QCoro::Task<void> BusinessProfileController::whenIdle()
{
    while (m_loadsRunning > 0 || m_refreshesRunning > 0)
        co_await m_loadedChange.wait();
}

QCoro::Task<void> BusinessProfileController::refreshFromServer()
{
    struct Running {
        BusinessProfileController &owner;
        explicit Running(BusinessProfileController &o)
            : owner(o)
        {
            ++owner.m_refreshesRunning;
        }
        ~Running()
        {
            --owner.m_refreshesRunning;
            owner.m_loadedChange.notify();
        }
    };
    const Running running(*this);
    try {
        if (!canSyncToServer() || !m_auth.session()->isOriginTenant())
            co_return;
        // The server's fields are merged into the stored profile only: before that has been read (or
        // while it cannot be) the merge would write a profile without its machine-only settings.
        if (!m_readable || m_scope != sessionScope(m_auth.session()))
            co_return;
        const quint64 epoch = m_tenantEpoch;
        const quint64 generation = m_generation;
        const QString key = storageKey();
        const json::object reply = co_await m_api.getTenantProfile();
        if (epoch != m_tenantEpoch || key != storageKey())
            co_return; // the business changed meanwhile; this answer is not its profile
        if (generation != m_generation)
            co_return; // saved meanwhile: the user's save is newer than this answer

        // Read in full before anything changes: a value of the wrong kind leaves state and storage alone.
        const BusinessProfile merged = m_state.withServerFields(reply);
        setState(merged);
        co_await write(key, merged);
        if (!merged.name.isEmpty())
            co_await m_auth.updateBusinessName(merged.name);
    } catch (...) {
        // Background work: the next refresh tries again.
        qCInfo(lcAccount, "The business profile was not refreshed from the server: %s",
               qPrintable(Logging::reason(std::current_exception())));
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
    m_readable = true;
    m_readFailed = false;
    // "/tenant/profile" is the sign-in business's profile: a business made on this machine must not
    // replace it.
    if (canSyncToServer() && m_auth.isOriginTenant())
        co_await m_api.updateTenantProfile(cleaned.address, cleaned.name, cleaned.businessType, cleaned.contact);
    if (!cleaned.name.isEmpty())
        co_await m_auth.updateBusinessName(cleaned.name);
}

QCoro::Task<void> BusinessProfileController::loadBeforeChange()
{
    // A change of some settings keeps the others, so they must have been read first: a change made while
    // the profile loads would otherwise store the blank profile shown meanwhile.
    co_await followed();
    if (!m_readFailed)
        co_return;
    const bool read = co_await readStored();
    if (!read && m_readFailed)
        throw PreferenceStoreError("The business profile could not be read. Try again in a moment.");
}

QCoro::Task<void> BusinessProfileController::update(BusinessProfile::Changes changes)
{
    co_await loadBeforeChange();
    const BusinessProfile next = m_state.copyWith(changes);
    co_await save(next);
}

QCoro::Task<void> BusinessProfileController::setPrinter(QString printerMac, QString printerName)
{
    BusinessProfile::Changes changes;
    changes.printerMac = printerMac;
    changes.printerName = printerName;
    co_await update(changes);
}

QCoro::Task<void> BusinessProfileController::clearPrinter()
{
    BusinessProfile::Changes changes;
    changes.printerMac = QString();
    changes.printerName = QString();
    co_await update(changes);
}
