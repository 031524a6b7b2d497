#include "dev_server_store.h"

#include "json_read.h"
#include "sqlite_worker.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <array>
#include <limits>

namespace {

const QString kDefaultBusinessName = QStringLiteral("My Business");
constexpr std::array kEntityTypes = {"party", "ledger_tx", "cash_entry", "pos_category", "pos_item"};
constexpr std::array kOperations = {"UPSERT", "DELETE", "SOFT_DELETE"};

using Refusal = DevServerStore::Refusal;

// 256 random bits from the system's generator, URL-safe.
QString randomSecret()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Secrets are kept only as their SHA-256.
QString hashOf(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> optionalText(const json::object &o, std::string_view key)
{
    const json::value *v = JsonRead::find(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw Refusal(400, QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" must be a text"));
    QString text = Json::toQString(v->get_string());
    if (text.size() > DevServerStore::maxTextLength)
        throw Refusal(400, QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" is too long"));
    return text;
}

QString requiredText(const json::object &o, std::string_view key, const QString &missing)
{
    const QString text = optionalText(o, key).value_or(QString()).trimmed();
    if (text.isEmpty())
        throw Refusal(400, missing);
    return text;
}

QString phoneOf(const json::object &body)
{
    const QString phone = requiredText(body, "phone", QStringLiteral("Phone is required"));
    if (phone.size() > 32)
        throw Refusal(400, QStringLiteral("Phone is too long"));
    return phone;
}

// A whole number from the body, `fallback` when absent or null.
qint64 wholeNumber(const json::object &o, std::string_view key, qint64 fallback)
{
    const json::value *v = JsonRead::find(o, key);
    if (!v || v->is_null())
        return fallback;
    if (v->is_int64())
        return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v->get_uint64());
    throw Refusal(400,
                  QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" must be a whole number"));
}

QSqlQuery prepared(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    SqliteWorker::prepare(q, sql);
    return q;
}

// Rolls back unless committed, so that a refusal halfway leaves nothing behind.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db)
        : m_db(db)
    {
        if (!m_db.transaction())
            throw SqliteError(m_db.lastError().text().toStdString());
    }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw SqliteError(m_db.lastError().text().toStdString());
        m_done = true;
    }

private:
    QSqlDatabase &m_db;
    bool m_done = false;
};

template <size_t N>
bool oneOf(const std::array<const char *, N> &allowed, const json::string &value)
{
    for (const char *a : allowed)
        if (value == a)
            return true;
    return false;
}

// SQLite stores a null QString as NULL; texts from requests may be empty but are never NULL.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// Texts from a request that are stored as they came, bound as UTF-8 bytes and made text in SQL:
// SQLite drops a leading U+FEFF from text bound in UTF-16, as a QString is.
QByteArray utf8(const json::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString text(const json::string &s)
{
    return text(Json::toQString(s));
}

void appendQString(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Json::appendString(out, Json::view(utf8));
}

} // namespace

DevServerStore::DevServerStore(QString filePath, const Clock &clock, qint64 accessTokenTtlSeconds)
    : m_filePath(std::move(filePath))
    , m_connectionName(QStringLiteral("rukka_devserver_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_clock(clock)
    , m_accessTokenTtl(accessTokenTtlSeconds)
{
}

DevServerStore::~DevServerStore()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

qint64 DevServerStore::now() const
{
    return m_clock.nowUtc().micros() / 1'000'000;
}

json::object DevServerStore::bodyObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    std::optional<json::value> parsed = Json::parse(Json::view(body));
    if (!parsed || !parsed->is_object())
        throw Refusal(400, QStringLiteral("The body must be a JSON object"));
    return std::move(parsed->get_object());
}

void DevServerStore::setCodeRequestLimit(int count, qint64 windowSeconds)
{
    m_codeRequestsPerWindow = count;
    m_codeRequestWindowSeconds = windowSeconds;
}

void DevServerStore::open()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_filePath);
    if (!m_db.open())
        throw std::runtime_error("cannot open " + m_filePath.toStdString() + ": " +
                                 m_db.lastError().text().toStdString());
    for (const char *sql : {
             "PRAGMA journal_mode=WAL",
             "PRAGMA synchronous=FULL",
             "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, phone TEXT NOT NULL UNIQUE, "
             "created_at INTEGER NOT NULL)",
             "CREATE TABLE IF NOT EXISTS tenants (id TEXT PRIMARY KEY, owner_user_id TEXT NOT NULL, "
             "business_name TEXT NOT NULL, business_type TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL "
             "DEFAULT '', "
             "address TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS tenants_by_owner ON tenants (owner_user_id, created_at)",
             "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
             "hardware_uuid TEXT NOT NULL, platform TEXT NOT NULL, created_at INTEGER NOT NULL, "
             "UNIQUE (user_id, hardware_uuid))",
             "CREATE TABLE IF NOT EXISTS otp_codes (phone TEXT PRIMARY KEY, salt TEXT NOT NULL, "
             "code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL, wrong_tries INTEGER NOT NULL)",
             "CREATE TABLE IF NOT EXISTS otp_requests (phone TEXT NOT NULL, requested_at INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS otp_requests_by_phone ON otp_requests (phone, requested_at)",
             "CREATE INDEX IF NOT EXISTS otp_requests_by_time ON otp_requests (requested_at)",
             "CREATE TABLE IF NOT EXISTS server_state (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
             "CREATE TABLE IF NOT EXISTS access_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
             "tenant_id TEXT NOT NULL, device_id TEXT NOT NULL, expires_at INTEGER NOT NULL)",
             "CREATE TABLE IF NOT EXISTS refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
             "tenant_id TEXT NOT NULL, device_id TEXT NOT NULL, created_at INTEGER NOT NULL)",
             // tenant_seq is the pull cursor, counted per tenant so that it tells nothing of the others'
             // changes; one tenant's changes are read in that order through the index.
             "CREATE TABLE IF NOT EXISTS changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
             "tenant_id TEXT NOT NULL, payload_tenant_id TEXT, device_id TEXT NOT NULL, "
             "idempotency_key TEXT NOT NULL, entity_type TEXT NOT NULL, operation TEXT NOT NULL, "
             "occurred_at TEXT NOT NULL, received_at INTEGER NOT NULL, payload_json TEXT NOT NULL, "
             "tenant_seq INTEGER, UNIQUE (tenant_id, idempotency_key))",
         })
        SqliteWorker::exec(m_db, QString::fromLatin1(sql));
    giveChangesTenantCursors();
    SqliteWorker::exec(m_db, QStringLiteral("DROP INDEX IF EXISTS changes_by_tenant"));
    SqliteWorker::exec(m_db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS changes_by_tenant_cursor "
                                            "ON changes (tenant_id, tenant_seq)"));
    QSqlQuery floor = prepared(m_db, QStringLiteral("SELECT value FROM server_state WHERE name = 'cursor_floor'"));
    SqliteWorker::exec(floor);
    m_cursorFloor = floor.next() ? floor.value(0).toLongLong() : 0;
}

// A file from before cursors were counted per tenant: its changes keep their server-wide numbers as
// cursors, so the cursors that clients hold stay valid, and every tenant's next change is numbered after
// the newest of them (the floor), so a held cursor never passes over a new change.
void DevServerStore::giveChangesTenantCursors()
{
    QSqlQuery column =
        prepared(m_db, QStringLiteral("SELECT count(*) FROM pragma_table_info('changes') WHERE name = 'tenant_seq'"));
    SqliteWorker::exec(column);
    if (column.next() && column.value(0).toLongLong() > 0)
        return;
    column.finish();
    Transaction tx(m_db);
    SqliteWorker::exec(m_db, QStringLiteral("ALTER TABLE changes ADD COLUMN tenant_seq INTEGER"));
    SqliteWorker::exec(m_db, QStringLiteral("UPDATE changes SET tenant_seq = seq"));
    SqliteWorker::exec(m_db, QStringLiteral("INSERT OR REPLACE INTO server_state (name, value) "
                                            "SELECT 'cursor_floor', coalesce(max(seq), 0) FROM changes"));
    tx.commit();
}

qint64 DevServerStore::newestCursor(const QString &tenantId)
{
    QSqlQuery q =
        prepared(m_db, QStringLiteral("SELECT coalesce(max(tenant_seq), 0) FROM changes WHERE tenant_id = ?"));
    q.addBindValue(tenantId);
    SqliteWorker::exec(q);
    const qint64 newest = q.next() ? q.value(0).toLongLong() : 0;
    return std::max(newest, m_cursorFloor);
}

void DevServerStore::limitCodeRequests(const QString &phone)
{
    if (m_codeRequestsPerWindow <= 0)
        return;
    const qint64 t = now();
    QSqlQuery purge = prepared(m_db, QStringLiteral("DELETE FROM otp_requests WHERE requested_at <= ?"));
    purge.addBindValue(t - m_codeRequestWindowSeconds);
    SqliteWorker::exec(purge);
    QSqlQuery recent =
        prepared(m_db, QStringLiteral("SELECT count(*), min(requested_at) FROM otp_requests WHERE phone = ?"));
    recent.addBindValue(phone);
    SqliteWorker::exec(recent);
    recent.next();
    const qint64 count = recent.value(0).toLongLong();
    const qint64 oldest = recent.value(1).toLongLong();
    recent.finish();
    if (count >= m_codeRequestsPerWindow) {
        const qint64 minutes = std::max<qint64>(1, (oldest + m_codeRequestWindowSeconds - t + 59) / 60);
        throw Refusal(
            429, minutes == 1
                     ? QStringLiteral("Too many code requests for this phone; try again in a minute")
                     : QStringLiteral("Too many code requests for this phone; try again in %1 minutes").arg(minutes));
    }
    QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO otp_requests (phone, requested_at) VALUES (?, ?)"));
    add.addBindValue(phone);
    add.addBindValue(t);
    SqliteWorker::exec(add);
}

json::object DevServerStore::requestOtp(const json::object &body)
{
    const QString phone = phoneOf(body);
    limitCodeRequests(phone);
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    const QString salt = randomSecret();
    // A new code replaces the previous one and its count of wrong tries.
    QSqlQuery q = prepared(m_db, QStringLiteral("INSERT OR REPLACE INTO otp_codes "
                                                "(phone, salt, code_hash, expires_at, wrong_tries) "
                                                "VALUES (?, ?, ?, ?, 0)"));
    q.addBindValue(phone);
    q.addBindValue(salt);
    q.addBindValue(hashOf(salt + code));
    q.addBindValue(now() + otpValiditySeconds);
    SqliteWorker::exec(q);
    return json::object{{"sent", true}, {"expires_in", otpValiditySeconds}, {"dev_code", Json::fromQString(code)}};
}

json::object DevServerStore::verifyOtp(const json::object &body)
{
    const QString phone = phoneOf(body);
    const QString code = requiredText(body, "code", QStringLiteral("Code is required"));
    const QString hardwareUuid = requiredText(body, "hardware_uuid", QStringLiteral("hardware_uuid is required"));
    const QString platform = optionalText(body, "platform").value_or(QString()).trimmed();
    // Names a new user's first business; ignored for a user who has one already.
    const QString givenName = optionalText(body, "business_name").value_or(QString()).trimmed().left(100);
    const qint64 t = now();

    Transaction tx(m_db);
    QSqlQuery find = prepared(m_db, QStringLiteral("SELECT salt, code_hash, expires_at, wrong_tries "
                                                   "FROM otp_codes WHERE phone = ?"));
    find.addBindValue(phone);
    SqliteWorker::exec(find);
    const bool found = find.next();
    if (!found || find.value(2).toLongLong() <= t) {
        find.finish();
        QSqlQuery drop = prepared(m_db, QStringLiteral("DELETE FROM otp_codes WHERE phone = ?"));
        drop.addBindValue(phone);
        SqliteWorker::exec(drop);
        tx.commit();
        throw Refusal(400, QStringLiteral("No valid code for this phone; request a new one"));
    }
    const QString salt = find.value(0).toString();
    const QString codeHash = find.value(1).toString();
    const int wrongTries = find.value(3).toInt();
    find.finish();
    if (hashOf(salt + code) != codeHash) {
        const bool spent = wrongTries + 1 >= otpMaxWrongTries;
        QSqlQuery update = prepared(m_db, spent ? QStringLiteral("DELETE FROM otp_codes WHERE phone = ?")
                                                : QStringLiteral("UPDATE otp_codes SET wrong_tries = wrong_tries + 1 "
                                                                 "WHERE phone = ?"));
        update.addBindValue(phone);
        SqliteWorker::exec(update);
        tx.commit();
        if (spent)
            throw Refusal(429, QStringLiteral("Too many wrong codes; request a new one"));
        throw Refusal(400, QStringLiteral("Invalid code"));
    }
    QSqlQuery used = prepared(m_db, QStringLiteral("DELETE FROM otp_codes WHERE phone = ?"));
    used.addBindValue(phone);
    SqliteWorker::exec(used);

    // The user, created at the first sign-in together with a first business.
    QString userId;
    QSqlQuery user = prepared(m_db, QStringLiteral("SELECT id FROM users WHERE phone = ?"));
    user.addBindValue(phone);
    SqliteWorker::exec(user);
    if (user.next()) {
        userId = user.value(0).toString();
    } else {
        userId = m_uuids.newId();
        QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO users (id, phone, created_at) VALUES (?, ?, ?)"));
        add.addBindValue(userId);
        add.addBindValue(phone);
        add.addBindValue(t);
        SqliteWorker::exec(add);
    }
    user.finish();

    QString tenantId;
    QString businessName;
    QSqlQuery tenant = prepared(m_db, QStringLiteral("SELECT id, business_name FROM tenants WHERE owner_user_id = ? "
                                                     "ORDER BY created_at, id LIMIT 1"));
    tenant.addBindValue(userId);
    SqliteWorker::exec(tenant);
    if (tenant.next()) {
        tenantId = tenant.value(0).toString();
        businessName = tenant.value(1).toString();
    } else {
        tenantId = m_uuids.newId();
        businessName = givenName.isEmpty() ? kDefaultBusinessName : givenName;
        QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO tenants (id, owner_user_id, business_name, "
                                                      "business_type, phone, address, created_at) "
                                                      "VALUES (?, ?, ?, '', ?, '', ?)"));
        add.addBindValue(tenantId);
        add.addBindValue(userId);
        add.addBindValue(businessName);
        add.addBindValue(phone);
        add.addBindValue(t);
        SqliteWorker::exec(add);
    }
    tenant.finish();

    // One device per user and installation, so that signing in again keeps the device id.
    QString deviceId;
    QSqlQuery device = prepared(m_db, QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND hardware_uuid = ?"));
    device.addBindValue(userId);
    device.addBindValue(hardwareUuid);
    SqliteWorker::exec(device);
    if (device.next()) {
        deviceId = device.value(0).toString();
    } else {
        deviceId = m_uuids.newId();
        QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO devices (id, user_id, hardware_uuid, platform, "
                                                      "created_at) VALUES (?, ?, ?, ?, ?)"));
        add.addBindValue(deviceId);
        add.addBindValue(userId);
        add.addBindValue(hardwareUuid);
        add.addBindValue(text(platform));
        add.addBindValue(t);
        SqliteWorker::exec(add);
    }
    device.finish();

    const Tokens tokens = issueTokens(userId, tenantId, deviceId);
    tx.commit();

    json::array tenants;
    tenants.emplace_back(
        json::object{{"id", Json::fromQString(tenantId)}, {"business_name", Json::fromQString(businessName)}});
    return json::object{{"access_token", Json::fromQString(tokens.accessToken)},
                        {"refresh_token", Json::fromQString(tokens.refreshToken)},
                        {"token_type", "Bearer"},
                        {"expires_in", m_accessTokenTtl},
                        {"device_id", Json::fromQString(deviceId)},
                        {"user", json::object{{"id", Json::fromQString(userId)}, {"phone", Json::fromQString(phone)}}},
                        {"tenants", std::move(tenants)}};
}

QString DevServerStore::issueAccessToken(const QString &userId, const QString &tenantId, const QString &deviceId)
{
    const qint64 t = now();
    QSqlQuery purge = prepared(m_db, QStringLiteral("DELETE FROM access_tokens WHERE expires_at <= ?"));
    purge.addBindValue(t);
    SqliteWorker::exec(purge);
    const QString token = randomSecret();
    QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO access_tokens (token_hash, user_id, tenant_id, "
                                                  "device_id, expires_at) VALUES (?, ?, ?, ?, ?)"));
    add.addBindValue(hashOf(token));
    add.addBindValue(userId);
    add.addBindValue(tenantId);
    add.addBindValue(deviceId);
    add.addBindValue(t + m_accessTokenTtl);
    SqliteWorker::exec(add);
    return token;
}

DevServerStore::Tokens DevServerStore::issueTokens(const QString &userId, const QString &tenantId,
                                                   const QString &deviceId)
{
    Tokens tokens;
    tokens.accessToken = issueAccessToken(userId, tenantId, deviceId);
    tokens.refreshToken = randomSecret();
    QSqlQuery add = prepared(m_db, QStringLiteral("INSERT INTO refresh_tokens (token_hash, user_id, tenant_id, "
                                                  "device_id, created_at) VALUES (?, ?, ?, ?, ?)"));
    add.addBindValue(hashOf(tokens.refreshToken));
    add.addBindValue(userId);
    add.addBindValue(tenantId);
    add.addBindValue(deviceId);
    add.addBindValue(now());
    SqliteWorker::exec(add);
    return tokens;
}

json::object DevServerStore::refreshToken(const json::object &body)
{
    const QString refresh = requiredText(body, "refresh_token", QStringLiteral("refresh_token is required"));
    QSqlQuery find = prepared(m_db, QStringLiteral("SELECT user_id, tenant_id, device_id FROM refresh_tokens "
                                                   "WHERE token_hash = ?"));
    find.addBindValue(hashOf(refresh));
    SqliteWorker::exec(find);
    if (!find.next())
        throw Refusal(401, QStringLiteral("Invalid refresh token"));
    const QString userId = find.value(0).toString();
    const QString tenantId = find.value(1).toString();
    const QString deviceId = find.value(2).toString();
    find.finish();
    const QString access = issueAccessToken(userId, tenantId, deviceId);
    return json::object{
        {"access_token", Json::fromQString(access)}, {"token_type", "Bearer"}, {"expires_in", m_accessTokenTtl}};
}

std::optional<DevServerStore::Caller> DevServerStore::authenticate(const QByteArray &authorization)
{
    static const QByteArray prefix = "Bearer ";
    if (!authorization.startsWith(prefix))
        return std::nullopt;
    const QString token = QString::fromLatin1(authorization.mid(prefix.size()).trimmed());
    if (token.isEmpty())
        return std::nullopt;
    QSqlQuery find = prepared(m_db, QStringLiteral("SELECT user_id, tenant_id, device_id FROM access_tokens "
                                                   "WHERE token_hash = ? AND expires_at > ?"));
    find.addBindValue(hashOf(token));
    find.addBindValue(now());
    SqliteWorker::exec(find);
    if (!find.next())
        return std::nullopt;
    return Caller{find.value(0).toString(), find.value(1).toString(), find.value(2).toString()};
}

json::object DevServerStore::profileOf(const QString &tenantId)
{
    QSqlQuery q = prepared(m_db, QStringLiteral("SELECT business_name, business_type, phone, address "
                                                "FROM tenants WHERE id = ?"));
    q.addBindValue(tenantId);
    SqliteWorker::exec(q);
    if (!q.next())
        throw Refusal(404, QStringLiteral("Unknown tenant"));
    return json::object{{"business_name", Json::fromQString(q.value(0).toString())},
                        {"business_type", Json::fromQString(q.value(1).toString())},
                        {"phone", Json::fromQString(q.value(2).toString())},
                        {"address", Json::fromQString(q.value(3).toString())}};
}

json::object DevServerStore::tenantProfile(const Caller &caller)
{
    return profileOf(caller.tenantId);
}

json::object DevServerStore::updateTenantProfile(const Caller &caller, const json::object &body)
{
    static constexpr std::array columns = {"business_name", "business_type", "phone", "address"};
    Transaction tx(m_db);
    for (const char *column : columns) {
        const std::optional<QString> value = optionalText(body, column);
        if (!value)
            continue;
        // The column name is one of the four constants above, never text from the request.
        // Bound as UTF-8 bytes made text: SQLite drops a leading U+FEFF from text bound in UTF-16.
        QSqlQuery q = prepared(
            m_db,
            QStringLiteral("UPDATE tenants SET %1 = CAST(? AS TEXT) WHERE id = ?").arg(QString::fromLatin1(column)));
        const QByteArray utf8 = value->toUtf8();
        q.addBindValue(utf8.isNull() ? QByteArray("", 0) : utf8);
        q.addBindValue(caller.tenantId);
        SqliteWorker::exec(q);
    }
    json::object profile = profileOf(caller.tenantId);
    tx.commit();
    return profile;
}

json::object DevServerStore::push(const Caller &caller, const QString &deviceId, const json::object &body)
{
    const json::value *mutations = JsonRead::find(body, "mutations");
    if (!mutations || !mutations->is_array())
        throw Refusal(400, QStringLiteral("mutations must be a list"));
    const json::array &list = mutations->get_array();
    if (list.size() > size_t(maxMutationsPerPush))
        throw Refusal(413, QStringLiteral("At most %1 mutations per push").arg(maxMutationsPerPush));

    const qint64 t = now();
    Transaction tx(m_db);
    qint64 lastCursor = newestCursor(caller.tenantId);
    QSqlQuery insert =
        prepared(m_db, QStringLiteral("INSERT INTO changes (tenant_id, payload_tenant_id, device_id, idempotency_key, "
                                      "entity_type, operation, occurred_at, received_at, payload_json, tenant_seq) "
                                      "VALUES (?, CAST(? AS TEXT), ?, CAST(? AS TEXT), ?, ?, CAST(? AS TEXT), ?, ?, ?) "
                                      "ON CONFLICT (tenant_id, idempotency_key) DO NOTHING"));
    json::array results;
    results.reserve(list.size());
    for (const json::value &element : list) {
        json::value key = nullptr;
        const auto rejected = [&](const char *reason) {
            results.emplace_back(json::object{{"idempotency_key", key}, {"status", "REJECTED"}, {"reason", reason}});
        };
        if (!element.is_object()) {
            rejected("mutation must be an object");
            continue;
        }
        const json::object &m = element.get_object();
        const json::value *k = JsonRead::find(m, "idempotency_key");
        if (k && k->is_string())
            key = *k;
        if (!k || !k->is_string() || k->get_string().empty() || k->get_string().size() > 200) {
            rejected("idempotency_key must be a non-empty text");
            continue;
        }
        const json::value *type = JsonRead::find(m, "entity_type");
        if (!type || !type->is_string() || !oneOf(kEntityTypes, type->get_string())) {
            rejected("unknown entity type");
            continue;
        }
        const json::value *operation = JsonRead::find(m, "operation");
        if (!operation || !operation->is_string() || !oneOf(kOperations, operation->get_string())) {
            rejected("unknown operation");
            continue;
        }
        const json::value *payload = JsonRead::find(m, "payload");
        if (!payload || !payload->is_object()) {
            rejected("payload must be an object");
            continue;
        }
        const json::value *payloadTenant = JsonRead::find(payload->get_object(), "tenantId");
        if (payloadTenant && !payloadTenant->is_null() && !payloadTenant->is_string()) {
            rejected("payload tenantId must be a text");
            continue;
        }
        const json::value *occurredAt = JsonRead::find(m, "occurred_at");
        if (occurredAt && !occurredAt->is_null() &&
            (!occurredAt->is_string() || occurredAt->get_string().size() > 64)) {
            rejected("occurred_at must be a date-time text");
            continue;
        }
        std::string payloadText;
        try {
            payloadText = Json::write(*payload);
        } catch (const Json::WriteError &) {
            rejected("payload holds a number that is not finite");
            continue;
        }
        insert.addBindValue(caller.tenantId);
        insert.addBindValue(payloadTenant && payloadTenant->is_string() ? QVariant(utf8(payloadTenant->get_string()))
                                                                        : QVariant(QMetaType::fromType<QByteArray>()));
        insert.addBindValue(text(deviceId));
        insert.addBindValue(utf8(k->get_string()));
        insert.addBindValue(text(type->get_string()));
        insert.addBindValue(text(operation->get_string()));
        insert.addBindValue(occurredAt && occurredAt->is_string() ? utf8(occurredAt->get_string()) : QByteArray("", 0));
        insert.addBindValue(t);
        insert.addBindValue(QString::fromUtf8(payloadText.data(), qsizetype(payloadText.size())));
        insert.addBindValue(lastCursor + 1);
        SqliteWorker::exec(insert);
        const bool applied = insert.numRowsAffected() == 1;
        if (applied)
            ++lastCursor;
        results.emplace_back(json::object{{"idempotency_key", key}, {"status", applied ? "APPLIED" : "DEDUPLICATED"}});
    }
    tx.commit();
    json::object reply{{"results", std::move(results)}};
    if (const json::value *batch = JsonRead::find(body, "batch_id"); batch && batch->is_string())
        reply["batch_id"] = *batch;
    return reply;
}

std::string DevServerStore::pull(const Caller &caller, const QString &deviceId, const json::object &body)
{
    qint64 cursor = wholeNumber(body, "cursor", 0);
    if (cursor < 0)
        throw Refusal(400, QStringLiteral("cursor must be 0 or more"));
    const qint64 limit = std::clamp<qint64>(wholeNumber(body, "limit", defaultPullLimit), 1, maxPullLimit);
    const json::value *bootstrap = JsonRead::find(body, "bootstrap");
    if (bootstrap && !bootstrap->is_null() && !bootstrap->is_bool())
        throw Refusal(400, QStringLiteral("bootstrap must be true or false"));
    if (bootstrap && bootstrap->is_bool() && bootstrap->get_bool())
        cursor = 0;
    // A device catching up (after a restore, or with its cursor lost) asks for its own changes too.
    const json::value *includeOwn = JsonRead::find(body, "include_own");
    if (includeOwn && !includeOwn->is_null() && !includeOwn->is_bool())
        throw Refusal(400, QStringLiteral("include_own must be true or false"));
    const bool ownToo = includeOwn && includeOwn->is_bool() && includeOwn->get_bool();

    const qint64 newest = newestCursor(caller.tenantId);
    // A cursor from before the data folder was reset is brought back to the tenant's newest change.
    cursor = std::min(cursor, newest);

    QSqlQuery q = prepared(
        m_db, QStringLiteral(
                  "SELECT tenant_seq, idempotency_key, entity_type, operation, occurred_at, payload_json FROM changes "
                  "WHERE tenant_id = ? AND tenant_seq > ? AND (? OR device_id <> ?) "
                  "AND (payload_tenant_id IS NULL OR payload_tenant_id = ?) ORDER BY tenant_seq LIMIT ?"));
    q.setForwardOnly(true);
    q.addBindValue(caller.tenantId);
    q.addBindValue(cursor);
    q.addBindValue(ownToo ? 1 : 0);
    q.addBindValue(text(deviceId));
    q.addBindValue(caller.tenantId);
    q.addBindValue(limit + 1); // one more tells whether another page follows
    SqliteWorker::exec(q);

    std::string out;
    out.reserve(size_t(limit) * 256);
    out += "{\"changes\":[";
    qint64 count = 0;
    qint64 lastSeq = cursor;
    bool hasMore = false;
    while (q.next()) {
        if (count == limit) {
            hasMore = true;
            break;
        }
        if (count > 0)
            out += ',';
        lastSeq = q.value(0).toLongLong();
        out += "{\"cursor\":";
        out += std::to_string(lastSeq);
        out += ",\"idempotency_key\":";
        appendQString(out, q.value(1).toString());
        out += ",\"entity_type\":";
        appendQString(out, q.value(2).toString());
        out += ",\"operation\":";
        appendQString(out, q.value(3).toString());
        out += ",\"occurred_at\":";
        appendQString(out, q.value(4).toString());
        out += ",\"payload\":";
        out += q.value(5).toString().toStdString(); // written by our JSON writer when it was pushed
        out += '}';
        ++count;
    }
    q.finish();
    // Without more matching changes everything of this tenant up to its newest change has been seen, so
    // the caller's own changes are not scanned again by its next pull. Cursors count this tenant's
    // changes only, so they tell nothing of how busy other tenants are.
    const qint64 nextCursor = hasMore ? lastSeq : std::max(cursor, newest);
    out += "],\"next_cursor\":";
    out += std::to_string(nextCursor);
    out += ",\"has_more\":";
    out += hasMore ? "true" : "false";
    out += '}';
    return out;
}

qint64 DevServerStore::changeCount()
{
    QSqlQuery q = prepared(m_db, QStringLiteral("SELECT count(*) FROM changes"));
    SqliteWorker::exec(q);
    return q.next() ? q.value(0).toLongLong() : 0;
}
