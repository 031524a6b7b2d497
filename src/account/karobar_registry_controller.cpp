#include "karobar_registry_controller.h"

#include "auth_controller.h"
#include "business_profile.h"
#include "business_profile_controller.h"
#include "json_read.h"
#include "logging.h"
#include "preference_store.h"
#include "tenant_keys.h"
#include "text_caps.h"
#include "uuid_source.h"

#include <QTimer>
#include <algorithm>
#include <boost/json/array.hpp>

namespace {

const QString kReceiptsBaseKey = QStringLiteral("rukkabooks_pos_receipts_v1");
const QString kLedgerBaseKey = QStringLiteral("rukkabooks_ledger_v1");
const QString kLedgerBackupBaseKey = QStringLiteral("rukkabooks_ledger_v1_backup");
const QString kPosBaseKey = QStringLiteral("rukkabooks_pos_v1");
const QString kPosBackupBaseKey = QStringLiteral("rukkabooks_pos_v1_backup");
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 30'000;

std::optional<QString> userIdOf(const std::optional<AuthSession> &session)
{
    return session ? std::optional<QString>(session->userId) : std::nullopt;
}

} // namespace

// A JSON array of {"id", "name"}; elements that are not objects are passed over and entries without an
// id dropped. Text that is not JSON, or an id or name of another kind, throws.
KarobarRegistryController::ParsedList KarobarRegistryController::parseList(const std::optional<QByteArray> &text)
{
    ParsedList out;
    if (!text || text->isEmpty())
        return out;
    const std::optional<json::value> parsed = Json::parse(Json::view(*text));
    if (!parsed)
        throw JsonRead::DecodeError("business registry: not JSON");
    if (!parsed->is_array()) {
        out.readable = false;
        return out;
    }
    for (const json::value &element : parsed->get_array()) {
        if (!element.is_object())
            continue;
        const json::object &o = element.get_object();
        KarobarProfile p;
        p.id = JsonRead::optionalString(o, "id").value_or(QString());
        p.name = TextCaps::cut(JsonRead::optionalString(o, "name").value_or(KarobarRegistryController::defaultName),
                               TextCaps::kName);
        if (!p.id.isEmpty())
            out.profiles.append(p);
    }
    return out;
}

QByteArray KarobarRegistryController::listText(const QList<KarobarProfile> &profiles)
{
    json::array a;
    a.reserve(size_t(profiles.size()));
    for (const KarobarProfile &p : profiles)
        a.emplace_back(json::object{{"id", Json::fromQString(p.id)}, {"name", Json::fromQString(p.name)}});
    return Json::writeBytes(a);
}

const QList<KarobarRegistryController::EmptyDocument> &KarobarRegistryController::emptyBooks()
{
    static const QList<EmptyDocument> books = {
        {kLedgerBaseKey, QByteArray(R"({"parties":[],"entries":[],"cash":[]})")},
        {kLedgerBackupBaseKey, QByteArray(R"({"parties":[],"entries":[],"cash":[]})")},
        {kPosBaseKey, QByteArray(R"({"categories":[],"items":[],"cart":[],"discountPercent":0,"paidPaisas":0})")},
        {kPosBackupBaseKey, QByteArray(R"({"categories":[],"items":[],"cart":[],"discountPercent":0,"paidPaisas":0})")},
        {kReceiptsBaseKey, QByteArray("{}")},
        {BusinessProfileController::storageBaseKey, QByteArray()},
    };
    return books;
}

const QStringList &KarobarRegistryController::deletedBaseKeys()
{
    static const QStringList keys = {kLedgerBaseKey,
                                     kLedgerBackupBaseKey,
                                     kPosBaseKey,
                                     kPosBackupBaseKey,
                                     BusinessProfileController::storageBaseKey,
                                     kReceiptsBaseKey};
    return keys;
}

KarobarRegistryController::KarobarRegistryController(PreferenceStore &prefs, AuthController &auth,
                                                     BusinessProfileController &profile, UuidSource &uuids,
                                                     const Clock &clock, StoreReloads reloads, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_auth(auth)
    , m_profile(profile)
    , m_uuids(uuids)
    , m_clock(clock)
    , m_reloads(std::move(reloads))
{
    connect(&m_auth, &AuthController::stateChanged, this, &KarobarRegistryController::onSessionChanged);
    onSessionChanged();
}

QList<KarobarProfile> KarobarRegistryController::ensureCurrent(QList<KarobarProfile> profiles,
                                                               const AuthSession &session)
{
    if (session.tenantId.isEmpty())
        return profiles;
    const QString name = session.businessName.trimmed();
    bool found = false;
    for (KarobarProfile &p : profiles) {
        if (p.id != session.tenantId)
            continue;
        found = true;
        if (!name.isEmpty())
            p.name = name;
    }
    if (!found)
        profiles.append(KarobarProfile{session.tenantId, session.businessName});
    return profiles;
}

void KarobarRegistryController::setState(QList<KarobarProfile> profiles, bool loaded, bool readFailed)
{
    m_state.profiles = std::move(profiles);
    m_state.loaded = loaded;
    m_state.readFailed = readFailed;
    Q_EMIT stateChanged();
}

void KarobarRegistryController::onSessionChanged()
{
    const std::optional<AuthSession> session = m_auth.session();
    const std::optional<QString> previousUser = userIdOf(m_previousSession);
    m_previousSession = session;
    if (previousUser != userIdOf(session)) {
        // The previous user's list is not this user's: nothing may be added to it while this one is read.
        m_retryDelayMs = 0;
        setState({}, false);
        load();
        return;
    }
    if (!session || !m_state.loaded)
        return;
    // A switch or a rename of the current business is mirrored into the list.
    QList<KarobarProfile> ensured = ensureCurrent(m_state.profiles, *session);
    if (ensured == m_state.profiles)
        return;
    setState(ensured, true);
    saveListQuietly(session->userId, ensured);
}

QCoro::Task<void> KarobarRegistryController::saveList(QString userId, QList<KarobarProfile> profiles)
{
    const QString key = registryKey(userId);
    co_await m_unreadable.keepAsideBeforeWrite(m_prefs, m_clock, key);
    const QByteArray text = listText(profiles);
    co_await m_prefs.setUtf8(key, text);
}

QCoro::Task<void> KarobarRegistryController::saveListQuietly(QString userId, QList<KarobarProfile> profiles)
{
    try {
        co_await saveList(userId, profiles);
    } catch (...) {
        // The next change of the list writes it whole again.
        qCWarning(lcAccount, "The list of businesses was not stored: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
}

QCoro::Task<void> KarobarRegistryController::load()
{
    const quint64 generation = ++m_loadGeneration;
    const std::optional<AuthSession> session = m_auth.session();
    if (!session) {
        setState({}, true);
        co_return;
    }
    const QString userId = session->userId;
    const QString key = registryKey(userId);
    std::optional<QByteArray> text;
    ParsedList parsed;
    bool readFailed = false;
    bool unreadable = false;
    try {
        text = co_await m_prefs.getUtf8(key);
    } catch (...) {
        qCWarning(lcAccount, "The list of businesses could not be read (tried again later): %s",
                  qPrintable(Logging::reason(std::current_exception())));
        readFailed = true;
    }
    if (!readFailed) {
        try {
            parsed = parseList(text);
        } catch (...) {
            qCWarning(lcAccount,
                      "The stored list of businesses cannot be read; it is kept aside before the next "
                      "write: %s",
                      qPrintable(Logging::reason(std::current_exception())));
            unreadable = true;
        }
    }
    if (generation != m_loadGeneration)
        co_return; // another user's load owns the state
    const std::optional<AuthSession> current = m_auth.session();
    if (!current) {
        setState({}, true);
        co_return;
    }
    if (readFailed) {
        // Nothing is known of the stored list, so nothing may replace it: a list of the current business
        // alone would drop the others. Shown as that, not loaded, and read again later.
        setState(ensureCurrent({}, *current), false, true);
        scheduleRetry(generation);
        co_return;
    }
    m_retryDelayMs = 0;
    if (unreadable || !parsed.readable) {
        if (text && !text->isEmpty())
            m_unreadable.remember(key, *text);
    }
    if (unreadable) {
        // Only the current business, and nothing written: the stored text stays as it is until a change
        // of the list, which keeps it aside first.
        setState(ensureCurrent({}, *current), true);
        co_return;
    }
    QList<KarobarProfile> profiles = ensureCurrent(parsed.profiles, *current);
    setState(profiles, true);
    try {
        co_await saveList(userId, profiles);
    } catch (...) {
        // A load never fails outward; the list is written again with its next change.
        qCWarning(lcAccount, "The list of businesses was not stored after loading: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
}

void KarobarRegistryController::scheduleRetry(quint64 generation)
{
    m_retryDelayMs = std::min(m_retryDelayMs ? m_retryDelayMs * 2 : kFirstRetryMs, kLongestRetryMs);
    QTimer::singleShot(m_retryDelayMs, this, [this, generation] {
        if (generation == m_loadGeneration && m_state.readFailed)
            load();
    });
}

QCoro::Task<void> KarobarRegistryController::loadBeforeChange()
{
    if (m_state.loaded)
        co_return;
    co_await load();
    if (!m_state.loaded)
        throw PreferenceStoreError(unreadableListMessage.toStdString());
}

QCoro::Task<std::optional<KarobarProfile>> KarobarRegistryController::createKarobar(QString name)
{
    if (!m_auth.session())
        co_return std::nullopt;
    // The new business joins the stored list, never an empty one that has not been read yet.
    co_await loadBeforeChange();
    const std::optional<AuthSession> session = m_auth.session();
    if (!session)
        co_return std::nullopt;

    const QString trimmed = name.trimmed();
    const KarobarProfile created{m_uuids.newId(), trimmed.isEmpty() ? defaultName : trimmed};
    for (const EmptyDocument &document : emptyBooks()) {
        QByteArray text = document.text;
        if (text.isEmpty()) {
            BusinessProfile profile;
            profile.name = created.name;
            profile.contact = session->phone;
            text = profile.toDocument();
        }
        const QString key = tenantScopedKey(document.baseKey, created.id);
        co_await m_prefs.setUtf8(key, text);
    }

    QList<KarobarProfile> profiles = m_state.profiles;
    profiles.append(created);
    setState(profiles, true);
    co_await saveList(session->userId, profiles);
    co_await switchTo(created);
    co_return std::optional<KarobarProfile>(created);
}

QCoro::Task<void> KarobarRegistryController::switchTo(KarobarProfile profile)
{
    const std::optional<AuthSession> &session = m_auth.session();
    if (!session || profile.id.isEmpty() || profile.id == session->tenantId)
        co_return;
    // The business switched to joins the list, which must have been read first.
    co_await loadBeforeChange();
    co_await m_auth.switchTenant(profile.name, profile.id);
    if (m_reloads.ledger)
        co_await m_reloads.ledger();
    if (m_reloads.pos)
        co_await m_reloads.pos();
    co_await m_profile.followed();
}

QCoro::Task<bool> KarobarRegistryController::deleteKarobar(QString id)
{
    const std::optional<AuthSession> session = m_auth.session();
    if (!session || id.isEmpty())
        co_return false;
    co_await loadBeforeChange();
    if (m_state.profiles.size() < 2)
        co_return false;
    // Only a business of the list: its documents are the ones the user chose to delete.
    const bool listed = std::any_of(m_state.profiles.cbegin(), m_state.profiles.cend(),
                                    [&](const KarobarProfile &p) { return p.id == id; });
    if (!listed)
        co_return false;

    QList<KarobarProfile> remaining = m_state.profiles;
    remaining.removeIf([&](const KarobarProfile &p) { return p.id == id; });
    // Away from the business first: while it is current, any change would write its documents again.
    if (session->tenantId == id) {
        const KarobarProfile next = remaining.first();
        co_await switchTo(next);
        const std::optional<AuthSession> &now = m_auth.session();
        if (!now || now->tenantId == id)
            co_return false;
    }
    // Writes of its books still waiting would bring the documents back after the removal.
    if (m_reloads.forget)
        co_await m_reloads.forget(id);
    for (const QString &baseKey : deletedBaseKeys()) {
        const QString key = tenantScopedKey(baseKey, id);
        co_await m_prefs.remove(key);
    }
    // The list as it is now: a switch above may have renamed an entry.
    QList<KarobarProfile> kept = m_state.profiles;
    kept.removeIf([&](const KarobarProfile &p) { return p.id == id; });
    setState(kept, true);
    const std::optional<AuthSession> &now = m_auth.session();
    if (now)
        co_await saveList(now->userId, kept);
    co_return true;
}
