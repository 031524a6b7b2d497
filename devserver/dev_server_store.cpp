/*
 * Keeps users, businesses, devices, tokens and synced changes in a SQL database, and turns parsed
 * JSON bodies into JSON replies. A client asks for a code, trades it for an access and a refresh
 * token, and the access token then yields the Caller whose tenant the profile, push and pull calls
 * work on. Input that cannot be accepted is thrown as a Refusal carrying an HTTP status and a
 * message. Pushes number a tenant's changes through its row in tenant_cursors, and pulls page
 * through those numbers. The methods share one database object, which open() must have opened
 * before requests are served.
 */
#include "dev_server_store.h"

#include "json_read.h"
#include "server_database.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QVariant>
#include <algorithm>
#include <array>
#include <limits>

namespace {

// Used by verifyOtp when a new user gives no business name, or one that is blank after trimming.
const QString kDefaultBusinessName = QStringLiteral("My Business");
// The spelling is exact and case-sensitive: "party" is accepted, while "Party" makes push reject
// that one mutation.
constexpr std::array kEntityTypes = {"party", "ledger_tx", "cash_entry", "pos_category", "pos_item"};
constexpr std::array kOperations = {"UPSERT", "DELETE", "SOFT_DELETE"};

using Refusal = DevServerStore::Refusal;

// 256 random bits from the system's generator, URL-safe.
QString randomSecret()
{
    // Eight words of 32 bits make 32 bytes, which become 43 characters of base64 once the padding
    // is left off.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Secrets are kept only as their SHA-256.
QString hashOf(const QString &secret)
{
    // The same secret gives the same 64 hex digits each time, so a token can be found by comparing
    // hashes in SQL. Login codes have only a million possible values, so they are hashed together
    // with a random salt.
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Absent and null both give nullopt, while an empty text gives a value that is empty.
// updateTenantProfile relies on the difference: the first leaves a field alone, the second clears
// it.
std::optional<QString> optionalText(const json::object &o, std::string_view key)
{
    const json::value *v = JsonRead::find(o, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw Refusal(400, QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" must be a text"));
    // The test is made on the JSON text, before the conversion, so the text returned can be bound
    // on either database engine.
    if (v->get_string().find('\0') != json::string::npos)
        throw Refusal(400, QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" holds a NUL"));
    QString text = Json::toQString(v->get_string());
    // The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
    if (text.size() > DevServerStore::maxTextLength)
        throw Refusal(400, QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" is too long"));
    return text;
}

// Surrounding spaces are removed first, so "  " is refused like an absent field. The caller
// supplies the whole message for that case; a wrong type or an overlong text is reported by
// optionalText instead.
QString requiredText(const json::object &o, std::string_view key, const QString &missing)
{
    const QString text = optionalText(o, key).value_or(QString()).trimmed();
    if (text.isEmpty())
        throw Refusal(400, missing);
    return text;
}

// The trimmed text is the key for locks, codes, request counts and users. Nothing else is
// normalised, so "12 34" and "1234" are two different phones.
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
    // A value beyond the signed range is refused instead of wrapping to a negative number, which
    // pull would take for a bad cursor. A number held as a double, such as 1.5, falls through to
    // the refusal as well.
    if (v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v->get_uint64());
    throw Refusal(400,
                  QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" must be a whole number"));
}

template <size_t N>
bool oneOf(const std::array<const char *, N> &allowed, const json::string &value)
{
    for (const char *a : allowed)
        if (value == a)
            return true;
    return false;
}

// A null QString is stored as NULL; texts from requests may be empty but are never NULL.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString text(const json::string &s)
{
    return text(Json::toQString(s));
}

QByteArray utf8(const json::string &s)
{
    // The size is passed along, so the copy does not depend on a terminating NUL.
    return QByteArray(s.data(), qsizetype(s.size()));
}

// PostgreSQL keeps no NUL in a text, so no engine is given one.
bool holdsNul(const json::string &s)
{
    return s.find('\0') != json::string::npos;
}

QString minutesText(qint64 seconds)
{
    // Rounds up, and never below one minute, so that a client who waits as told is not too early:
    // 60 seconds give 1, 61 give (61 + 59) / 60 = 2, and 0 still gives 1.
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    return minutes == 1 ? QStringLiteral("a minute") : QStringLiteral("%1 minutes").arg(minutes);
}

void appendQString(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Json::appendString(out, Json::view(utf8));
}

} // namespace

// Builds the SQLite store with default settings; the lifetime is put in afterwards because a
// delegating constructor cannot initialise members itself. The file is opened by open(), not here.
DevServerStore::DevServerStore(QString filePath, const Clock &clock, qint64 accessTokenTtlSeconds)
    : DevServerStore(ServerDatabase::create(DatabaseUrl::sqlite(filePath)), clock, Settings())
{
    m_settings.accessTokenTtlSeconds = accessTokenTtlSeconds;
}

DevServerStore::DevServerStore(std::unique_ptr<ServerDatabase> database, const Clock &clock, Settings settings)
    : m_database(std::move(database))
    , m_clock(clock)
    , m_settings(std::move(settings))
{
}

DevServerStore::~DevServerStore() = default;

qint64 DevServerStore::now() const
{
    // Times in the tables are whole seconds with the fraction cut off, so expiry comparisons work
    // at that precision.
    return m_clock.nowUtc().micros() / 1'000'000;
}

// An empty or blank body counts as an empty object, so a call whose fields are all optional needs
// no body, and one with required fields reports the field it misses. A list, a bare text or
// unparsable input is a 400.
json::object DevServerStore::bodyObject(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    std::optional<json::value> parsed = Json::parse(Json::view(body));
    if (!parsed || !parsed->is_object())
        throw Refusal(400, QStringLiteral("The body must be a JSON object"));
    return std::move(parsed->get_object());
}

// Applies from the next code request on. A count of 0 or less turns the limit per phone off.
void DevServerStore::setCodeRequestLimit(int count, qint64 windowSeconds)
{
    m_settings.codeRequestsPerPhone = count;
    m_settings.codeRequestWindowSeconds = windowSeconds;
}

void DevServerStore::open()
{
    m_database->open();
}

bool DevServerStore::healthy()
{
    return m_database->reconnect();
}

// A tenant that has never pushed has no row and counts as 0, and the result is never below the
// database's floor. With a floor of 1000, a missing row gives 1000 and a stored 1200 gives 1200.
// push continues numbering from this value, and pull caps the client's cursor with it.
qint64 DevServerStore::newestCursor(const QString &tenantId)
{
    Query q(*m_database, QStringLiteral("SELECT last_seq FROM tenant_cursors WHERE tenant_id = ?"));
    q.bind(tenantId).exec();
    const qint64 newest = q.next() ? q.value(0).toLongLong() : 0;
    return std::max(newest, m_database->cursorFloor());
}

// Runs inside the request's transaction, with the phone and the address locked, so that processes sharing
// the database count alike.
void DevServerStore::limitCodeRequests(const QString &phone, const QString &address)
{
    const int perPhone = m_settings.codeRequestsPerPhone;
    // A request without a known address is limited by its phone alone; otherwise such requests
    // would all share one count.
    const int perAddress = address.isEmpty() ? 0 : m_settings.codeRequestsPerAddress;
    const qint64 window = m_settings.codeRequestWindowSeconds;
    const qint64 t = now();
    // Clears outdated rows of every phone and address first, so the counts below need no time
    // condition. A row exactly as old as the window is already gone.
    Query(*m_database, QStringLiteral("DELETE FROM otp_requests WHERE requested_at <= ?")).bind(t - window).exec();
    const auto recent = [&](const QString &sql, const QString &key) {
        Query q(*m_database, sql);
        q.bind(key).exec();
        // An aggregate without GROUP BY always yields one row. When nothing matches, the minimum
        // is NULL and reads as 0, but the count is then 0 too and stays under any positive limit.
        q.next();
        return std::pair{q.value(0).toLongLong(), q.value(1).toLongLong()};
    };
    if (perPhone > 0) {
        const auto [count, oldest] =
            recent(QStringLiteral("SELECT count(*), min(requested_at) FROM otp_requests WHERE phone = ?"), phone);
        // Room appears when the oldest counted request leaves the window. With a limit of 5, a
        // window of 600 seconds and an oldest request at 1000, a sixth one at 1300 is told to wait
        // 1000 + 600 - 1300 = 300 seconds, or 5 minutes.
        if (count >= perPhone)
            throw Refusal(429, QStringLiteral("Too many code requests for this phone; try again in ") +
                                   minutesText(oldest + window - t));
    }
    if (perAddress > 0) {
        const auto [count, oldest] =
            recent(QStringLiteral("SELECT count(*), min(requested_at) FROM otp_requests WHERE address = ?"), address);
        if (count >= perAddress)
            throw Refusal(429, QStringLiteral("Too many code requests from this address; try again in ") +
                                   minutesText(oldest + window - t));
    }
    // Reached only by a request that passed both limits, so refused attempts are not counted and
    // do not lengthen the wait.
    Query(*m_database, QStringLiteral("INSERT INTO otp_requests (phone, address, requested_at) VALUES (?, ?, ?)"))
        .bind(phone)
        .bind(text(address))
        .bind(t)
        .exec();
}

json::object DevServerStore::requestOtp(const json::object &body, const QString &address)
{
    const QString phone = phoneOf(body);
    // Draws from 0 to 999999 and pads with zeros, so 42 becomes "000042" and the code has six
    // digits each time.
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    const QString salt = randomSecret();
    {
        Transaction tx(*m_database);
        // The phone is locked before the address in each code request, so two requests that share
        // both cannot each hold the lock the other waits for.
        m_database->lock(QStringLiteral("phone:") + phone);
        // The same condition switches the count per address on in limitCodeRequests. Changing one
        // without the other would count without the lock.
        if (!address.isEmpty() && m_settings.codeRequestsPerAddress > 0)
            m_database->lock(QStringLiteral("address:") + address);
        limitCodeRequests(phone, address);
        // A new code replaces the previous one and its count of wrong tries.
        Query(*m_database, QStringLiteral("INSERT INTO otp_codes (phone, salt, code_hash, expires_at, wrong_tries) "
                                          "VALUES (?, ?, ?, ?, 0) ON CONFLICT (phone) DO UPDATE SET "
                                          "salt = excluded.salt, code_hash = excluded.code_hash, "
                                          "expires_at = excluded.expires_at, wrong_tries = 0"))
            .bind(phone)
            .bind(salt)
            .bind(hashOf(salt + code))
            .bind(now() + otpValiditySeconds)
            .exec();
        tx.commit();
    }
    // Sending waits for the commit, so the code can be verified by the time it arrives and a slow
    // sender does not hold the transaction open. The request has been counted even if sending then
    // fails.
    if (m_settings.sendCode)
        m_settings.sendCode(phone, code);
    json::object reply{{"sent", true}, {"expires_in", otpValiditySeconds}};
    if (m_settings.codesInReplies)
        reply["dev_code"] = Json::fromQString(code);
    return reply;
}

// Checks the code, then finds or creates the user, the first business and the device, and issues
// tokens for them in one transaction. The failure paths for a code commit before they throw,
// because what they changed must outlast the refusal.
json::object DevServerStore::verifyOtp(const json::object &body)
{
    const QString phone = phoneOf(body);
    const QString code = requiredText(body, "code", QStringLiteral("Code is required"));
    const QString hardwareUuid = requiredText(body, "hardware_uuid", QStringLiteral("hardware_uuid is required"));
    const QString platform = optionalText(body, "platform").value_or(QString()).trimmed();
    // Names a new user's first business; ignored for a user who has one already.
    const QString givenName = optionalText(body, "business_name").value_or(QString()).trimmed().left(100);
    // One reading of the clock serves the expiry test and the creation times of the new rows.
    const qint64 t = now();

    Transaction tx(*m_database);
    // One sign-in of a phone at a time, in every process: the code is spent once, the user made once.
    m_database->lock(QStringLiteral("phone:") + phone);
    Query find(*m_database, QStringLiteral("SELECT salt, code_hash, expires_at, wrong_tries "
                                           "FROM otp_codes WHERE phone = ?"));
    find.bind(phone).exec();
    const bool found = find.next();
    const auto drop = [&] {
        Query(*m_database, QStringLiteral("DELETE FROM otp_codes WHERE phone = ?")).bind(phone).exec();
    };
    // A missing code and an expired one get the same answer. A code is already expired in the
    // second that equals expires_at.
    if (!found || find.value(2).toLongLong() <= t) {
        // The open SELECT is ended before its row is deleted, so no cursor is left reading the
        // table being changed.
        find.finish();
        drop();
        // Without this commit the refusal would leave the transaction unfinished and the expired
        // code would not be removed for certain.
        tx.commit();
        throw Refusal(400, QStringLiteral("No valid code for this phone; request a new one"));
    }
    // The columns are copied out first, since the result can no longer be read after finish().
    const QString salt = find.value(0).toString();
    const QString codeHash = find.value(1).toString();
    const int wrongTries = find.value(3).toInt();
    find.finish();
    if (hashOf(salt + code) != codeHash) {
        // wrongTries holds the failures before this one. If the maximum were 5, a stored 4 would
        // make this the fifth, and the code is deleted rather than counted up.
        const bool spent = wrongTries + 1 >= otpMaxWrongTries;
        if (spent)
            drop();
        else
            Query(*m_database, QStringLiteral("UPDATE otp_codes SET wrong_tries = wrong_tries + 1 WHERE phone = ?"))
                .bind(phone)
                .exec();
        // The new count or the deletion has to be stored before the throw. If it were lost with
        // the refusal, a code could be guessed at without limit.
        tx.commit();
        if (spent)
            throw Refusal(429, QStringLiteral("Too many wrong codes; request a new one"));
        throw Refusal(400, QStringLiteral("Invalid code"));
    }
    // The code is spent in the same transaction that stores the tokens, so both take effect
    // together at the final commit.
    drop();

    // The user, created at the first sign-in together with a first business.
    QString userId;
    {
        // The inner block ends this query before the INSERT below; the tenant and device lookups
        // are scoped the same way.
        Query user(*m_database, QStringLiteral("SELECT id FROM users WHERE phone = ?"));
        user.bind(phone).exec();
        if (user.next())
            userId = user.value(0).toString();
    }
    if (userId.isEmpty()) {
        userId = m_uuids.newId();
        Query(*m_database, QStringLiteral("INSERT INTO users (id, phone, created_at) VALUES (?, ?, ?)"))
            .bind(userId)
            .bind(phone)
            .bind(t)
            .exec();
    }

    QString tenantId;
    QString businessName;
    {
        // Picks the oldest business, with the id breaking ties between equal times, so a user with
        // several gets the same one at each sign-in.
        Query tenant(*m_database, QStringLiteral("SELECT id, %1 FROM tenants WHERE owner_user_id = ? "
                                                 "ORDER BY created_at, id LIMIT 1")
                                      .arg(m_database->readable("business_name")));
        tenant.bind(userId).exec();
        if (tenant.next()) {
            tenantId = tenant.value(0).toString();
            businessName = ServerDatabase::textOf(tenant.value(1));
        }
    }
    // Covers a new user and also an existing one who owns no business. The sign-in phone becomes
    // the business phone, which the profile update can change later without touching the user.
    if (tenantId.isEmpty()) {
        tenantId = m_uuids.newId();
        businessName = givenName.isEmpty() ? kDefaultBusinessName : givenName;
        Query(*m_database, QStringLiteral("INSERT INTO tenants (id, owner_user_id, business_name, business_type, "
                                          "phone, address, created_at) VALUES (?, ?, ?, '', ?, '', ?)"))
            .bind(tenantId)
            .bind(userId)
            .bind(businessName)
            .bind(phone)
            .bind(t)
            .exec();
    }

    // One device per user and installation, so that signing in again keeps the device id.
    QString deviceId;
    {
        // The lookup needs both values, so one installation used by two users gets a separate
        // device id for each.
        Query device(*m_database, QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND hardware_uuid = ?"));
        device.bind(userId).bind(hardwareUuid).exec();
        if (device.next())
            deviceId = device.value(0).toString();
    }
    if (deviceId.isEmpty()) {
        deviceId = m_uuids.newId();
        Query(*m_database, QStringLiteral("INSERT INTO devices (id, user_id, hardware_uuid, platform, created_at) "
                                          "VALUES (?, ?, ?, ?, ?)"))
            .bind(deviceId)
            .bind(userId)
            .bind(hardwareUuid)
            .bind(text(platform))
            .bind(t)
            .exec();
    }

    // The tokens are bound to this user, tenant and device; later requests take all three from the
    // token's row.
    const Tokens tokens = issueTokens(userId, tenantId, deviceId);
    tx.commit();

    // Lists only the business the tokens were issued for, even if the user owns more.
    json::array tenants;
    tenants.emplace_back(
        json::object{{"id", Json::fromQString(tenantId)}, {"business_name", Json::fromQString(businessName)}});
    return json::object{{"access_token", Json::fromQString(tokens.accessToken)},
                        {"refresh_token", Json::fromQString(tokens.refreshToken)},
                        {"token_type", "Bearer"},
                        {"expires_in", m_settings.accessTokenTtlSeconds},
                        {"device_id", Json::fromQString(deviceId)},
                        {"user", json::object{{"id", Json::fromQString(userId)}, {"phone", Json::fromQString(phone)}}},
                        {"tenants", std::move(tenants)}};
}

// Must run inside the caller's transaction, so that the token is stored together with the sign-in
// or refresh it belongs to. The plain token exists only in the return value; the table gets its
// hash.
QString DevServerStore::issueAccessToken(const QString &userId, const QString &tenantId, const QString &deviceId)
{
    const qint64 t = now();
    // Expired tokens of all users are cleared here, so the table is trimmed whenever somebody
    // signs in or refreshes.
    Query(*m_database, QStringLiteral("DELETE FROM access_tokens WHERE expires_at <= ?")).bind(t).exec();
    const QString token = randomSecret();
    Query(*m_database, QStringLiteral("INSERT INTO access_tokens (token_hash, user_id, tenant_id, device_id, "
                                      "expires_at) VALUES (?, ?, ?, ?, ?)"))
        .bind(hashOf(token))
        .bind(userId)
        .bind(tenantId)
        .bind(deviceId)
        .bind(t + m_settings.accessTokenTtlSeconds)
        .exec();
    return token;
}

QString DevServerStore::issueRefreshToken(const QString &userId, const QString &tenantId, const QString &deviceId)
{
    const qint64 t = now();
    const QString token = randomSecret();
    // A lifetime of 0 or less is stored as NULL, which the lookup in refreshToken reads as no
    // expiry. With a lifetime of 100, a token made at 1000 is refused from 1100 on.
    const qint64 ttl = m_settings.refreshTokenTtlSeconds;
    Query(*m_database, QStringLiteral("INSERT INTO refresh_tokens (token_hash, user_id, tenant_id, device_id, "
                                      "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)"))
        .bind(hashOf(token))
        .bind(userId)
        .bind(tenantId)
        .bind(deviceId)
        .bind(t)
        .bind(ttl > 0 ? QVariant(t + ttl) : QVariant(QMetaType::fromType<qint64>()))
        .exec();
    return token;
}

DevServerStore::Tokens DevServerStore::issueTokens(const QString &userId, const QString &tenantId,
                                                   const QString &deviceId)
{
    return Tokens{issueAccessToken(userId, tenantId, deviceId), issueRefreshToken(userId, tenantId, deviceId)};
}

// Gives a new access token for the user, tenant and device recorded with the refresh token, so
// nothing but the token is taken from the body. With rotation on, the refresh token is replaced in
// the same transaction.
json::object DevServerStore::refreshToken(const json::object &body)
{
    const QString refresh = requiredText(body, "refresh_token", QStringLiteral("refresh_token is required"));
    const QString hash = hashOf(refresh);
    Transaction tx(*m_database);
    QString userId, tenantId, deviceId;
    {
        Query find(*m_database, QStringLiteral("SELECT user_id, tenant_id, device_id FROM refresh_tokens "
                                               "WHERE token_hash = ? AND (expires_at IS NULL OR expires_at > ?)"));
        find.bind(hash).bind(now()).exec();
        // Unknown, expired and already spent tokens all get the same 401, so the client's only way
        // on is a new sign-in.
        if (!find.next())
            throw Refusal(401, QStringLiteral("Invalid refresh token"));
        userId = find.value(0).toString();
        tenantId = find.value(1).toString();
        deviceId = find.value(2).toString();
    }
    json::object reply;
    reply["access_token"] = Json::fromQString(issueAccessToken(userId, tenantId, deviceId));
    reply["token_type"] = "Bearer";
    reply["expires_in"] = m_settings.accessTokenTtlSeconds;
    // Without rotation the client keeps using the token it has, and the reply holds no
    // refresh_token.
    if (m_settings.rotateRefreshTokens) {
        // Spent by whichever refresh deletes it first, in any process; a copy used later is refused.
        Query spend(*m_database, QStringLiteral("DELETE FROM refresh_tokens WHERE token_hash = ?"));
        spend.bind(hash).exec();
        // The SELECT above may have seen a row that another process deleted in the meantime. No
        // row affected means that one won; the throw comes before the commit, so the access token
        // issued above is not handed out.
        if (spend.rowsAffected() != 1)
            throw Refusal(401, QStringLiteral("Invalid refresh token"));
        reply["refresh_token"] = Json::fromQString(issueRefreshToken(userId, tenantId, deviceId));
    }
    tx.commit();
    return reply;
}

// Ends the device's sessions and gives the number of tokens removed: two refresh tokens and one
// access token give 3, an unknown device 0. The device row stays, so a later sign-in finds the
// same id.
int DevServerStore::revokeDevice(const QString &deviceId)
{
    Transaction tx(*m_database);
    Query refresh(*m_database, QStringLiteral("DELETE FROM refresh_tokens WHERE device_id = ?"));
    refresh.bind(deviceId).exec();
    Query access(*m_database, QStringLiteral("DELETE FROM access_tokens WHERE device_id = ?"));
    access.bind(deviceId).exec();
    const int ended = refresh.rowsAffected() + access.rowsAffected();
    tx.commit();
    return ended;
}

// Gives nullopt instead of throwing for a missing, malformed, unknown or expired token, so the
// caller chooses the reply. The scheme must be spelled "Bearer " exactly. The table is asked each
// time, so a revoked device is shut out at its next request.
std::optional<DevServerStore::Caller> DevServerStore::authenticate(const QByteArray &authorization)
{
    static const QByteArray prefix = "Bearer ";
    if (!authorization.startsWith(prefix))
        return std::nullopt;
    const QString token = QString::fromLatin1(authorization.mid(prefix.size()).trimmed());
    if (token.isEmpty())
        return std::nullopt;
    Query find(*m_database, QStringLiteral("SELECT user_id, tenant_id, device_id FROM access_tokens "
                                           "WHERE token_hash = ? AND expires_at > ?"));
    find.bind(hashOf(token)).bind(now()).exec();
    if (!find.next())
        return std::nullopt;
    return Caller{find.value(0).toString(), find.value(1).toString(), find.value(2).toString()};
}

// Opens no transaction of its own, so updateTenantProfile can call it within its own and read back
// what it has just written.
json::object DevServerStore::profileOf(const QString &tenantId)
{
    const ServerDatabase &db = *m_database;
    Query q(*m_database, QStringLiteral("SELECT %1, %2, %3, %4 FROM tenants WHERE id = ?")
                             .arg(db.readable("business_name"), db.readable("business_type"), db.readable("phone"),
                                  db.readable("address")));
    q.bind(tenantId).exec();
    if (!q.next())
        throw Refusal(404, QStringLiteral("Unknown tenant"));
    return json::object{{"business_name", Json::fromQString(ServerDatabase::textOf(q.value(0)))},
                        {"business_type", Json::fromQString(ServerDatabase::textOf(q.value(1)))},
                        {"phone", Json::fromQString(ServerDatabase::textOf(q.value(2)))},
                        {"address", Json::fromQString(ServerDatabase::textOf(q.value(3)))}};
}

json::object DevServerStore::tenantProfile(const Caller &caller)
{
    // The tenant comes from the token, never from the body, so a caller reaches only the business
    // it signed in to.
    return profileOf(caller.tenantId);
}

// Changes only the fields given as texts: {"phone": ""} clears the phone and keeps the other
// three, and a null counts as not given. A bad value in a later field throws before the commit, so
// the earlier ones are not kept alone.
json::object DevServerStore::updateTenantProfile(const Caller &caller, const json::object &body)
{
    static constexpr std::array columns = {"business_name", "business_type", "phone", "address"};
    Transaction tx(*m_database);
    for (const char *column : columns) {
        const std::optional<QString> value = optionalText(body, column);
        if (!value)
            continue;
        // The column name is one of the four constants above, never text from the request.
        Query(*m_database,
              QStringLiteral("UPDATE tenants SET %1 = CAST(? AS TEXT) WHERE id = ?").arg(QString::fromLatin1(column)))
            .bind(m_database->text(value->toUtf8()))
            .bind(caller.tenantId)
            .exec();
    }
    // For an unknown tenant the updates match no row without an error, and this read then answers
    // 404.
    json::object profile = profileOf(caller.tenantId);
    tx.commit();
    return profile;
}

// Stores a batch of changes under consecutive numbers and answers with one result per mutation, in
// the order sent. A faulty mutation is rejected alone and the rest go on; only a faulty or
// oversized list refuses the whole push.
json::object DevServerStore::push(const Caller &caller, const QString &deviceId, const json::object &body)
{
    const json::value *mutations = JsonRead::find(body, "mutations");
    if (!mutations || !mutations->is_array())
        throw Refusal(400, QStringLiteral("mutations must be a list"));
    const json::array &list = mutations->get_array();
    if (list.size() > size_t(maxMutationsPerPush))
        throw Refusal(413, QStringLiteral("At most %1 mutations per push").arg(maxMutationsPerPush));

    const qint64 t = now();
    ServerDatabase &db = *m_database;
    Transaction tx(db);
    // The tenant's cursor row, locked until the end: pushes of one tenant, in any process, number their
    // changes one after the other, and a pull never sees a later number before an earlier one.
    Query(db, QStringLiteral("INSERT INTO tenant_cursors (tenant_id, last_seq) VALUES (?, ?) "
                             "ON CONFLICT (tenant_id) DO NOTHING"))
        .bind(caller.tenantId)
        .bind(db.cursorFloor())
        .exec();
    Query(db, QStringLiteral("UPDATE tenant_cursors SET last_seq = last_seq WHERE tenant_id = ?"))
        .bind(caller.tenantId)
        .exec();
    // Read only after the row is locked. An earlier read could give two pushes the same starting
    // number.
    const qint64 firstCursor = newestCursor(caller.tenantId);
    qint64 lastCursor = firstCursor;
    json::array results;
    results.reserve(list.size());
    for (const json::value &element : list) {
        // Stays null until a text key is found. The lambda below refers to this variable, so later
        // rejections name the key and earlier ones carry null.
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
        // The key is echoed before its content is checked, so the client can match a rejection for
        // an empty or overlong key. The limit of 200 below counts bytes, not characters.
        if (k && k->is_string())
            key = *k;
        if (!k || !k->is_string() || k->get_string().empty() || k->get_string().size() > 200 ||
            holdsNul(k->get_string())) {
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
        // A null or absent tenantId is stored as NULL. A text is stored as sent, even when it
        // differs from the caller's tenant; pull then leaves that change out.
        const json::value *payloadTenant = JsonRead::find(payload->get_object(), "tenantId");
        if (payloadTenant && !payloadTenant->is_null() &&
            (!payloadTenant->is_string() || holdsNul(payloadTenant->get_string()))) {
            rejected("payload tenantId must be a text");
            continue;
        }
        const json::value *occurredAt = JsonRead::find(m, "occurred_at");
        if (occurredAt && !occurredAt->is_null() &&
            (!occurredAt->is_string() || occurredAt->get_string().size() > 64 || holdsNul(occurredAt->get_string()))) {
            rejected("occurred_at must be a date-time text");
            continue;
        }
        std::string payloadText;
        // A number that is not finite cannot be written as JSON. Catching the error here rejects
        // this mutation and lets the rest of the batch continue.
        try {
            payloadText = Json::write(*payload);
        } catch (const Json::WriteError &) {
            rejected("payload holds a number that is not finite");
            continue;
        }
        // Idempotent by the unique (tenant, key): a repeat inserts nothing, without a read before.
        Query insert(db, QStringLiteral("INSERT INTO changes (tenant_id, payload_tenant_id, device_id, "
                                        "idempotency_key, entity_type, operation, occurred_at, received_at, "
                                        "payload_json, tenant_seq) VALUES (?, CAST(? AS TEXT), ?, CAST(? AS TEXT), "
                                        "?, ?, CAST(? AS TEXT), ?, ?, ?) "
                                        "ON CONFLICT (tenant_id, idempotency_key) DO NOTHING"));
        insert.bind(caller.tenantId)
            .bind(payloadTenant && payloadTenant->is_string() ? db.text(utf8(payloadTenant->get_string()))
                                                              : QVariant(QMetaType::fromType<QString>()))
            .bind(text(deviceId))
            .bind(db.text(utf8(k->get_string())))
            .bind(text(type->get_string()))
            .bind(text(operation->get_string()))
            .bind(db.text(occurredAt && occurredAt->is_string() ? utf8(occurredAt->get_string()) : QByteArray()))
            .bind(t)
            .bind(QString::fromUtf8(payloadText.data(), qsizetype(payloadText.size())))
            .bind(lastCursor + 1)
            .exec();
        // One row means stored; none means the tenant has used the key before, perhaps earlier in
        // this batch. Only the key is compared, so a repeat with another payload leaves the first
        // one in place.
        const bool applied = insert.rowsAffected() == 1;
        // A repeat uses up no number. Starting from 7, a new change, a repeat and another new
        // change give 8, nothing and 9, so the tenant's sequence has no gaps.
        if (applied)
            ++lastCursor;
        results.emplace_back(json::object{{"idempotency_key", key}, {"status", applied ? "APPLIED" : "DEDUPLICATED"}});
    }
    // Stored in the same transaction as the changes, so the next push continues after the last
    // number used. A batch of repeats and rejections leaves the cursor as it was.
    if (lastCursor != firstCursor)
        Query(db, QStringLiteral("UPDATE tenant_cursors SET last_seq = ? WHERE tenant_id = ?"))
            .bind(lastCursor)
            .bind(caller.tenantId)
            .exec();
    tx.commit();
    json::object reply{{"results", std::move(results)}};
    if (const json::value *batch = JsonRead::find(body, "batch_id"); batch && batch->is_string())
        reply["batch_id"] = *batch;
    return reply;
}

// Gives one page of the tenant's changes after the client's cursor, in order, with the cursor to
// send next. The reply is written as text directly, so stored payloads go out without being parsed
// again.
std::string DevServerStore::pull(const Caller &caller, const QString &deviceId, const json::object &body)
{
    qint64 cursor = wholeNumber(body, "cursor", 0);
    if (cursor < 0)
        throw Refusal(400, QStringLiteral("cursor must be 0 or more"));
    // A limit out of range is corrected, not refused: 0 or a negative number gives pages of one,
    // and a large number gives the maximum.
    const qint64 limit = std::clamp<qint64>(wholeNumber(body, "limit", defaultPullLimit), 1, maxPullLimit);
    const json::value *bootstrap = JsonRead::find(body, "bootstrap");
    if (bootstrap && !bootstrap->is_null() && !bootstrap->is_bool())
        throw Refusal(400, QStringLiteral("bootstrap must be true or false"));
    // Starts from the first change, whatever cursor was sent along, though a negative cursor has
    // been refused by then.
    if (bootstrap && bootstrap->is_bool() && bootstrap->get_bool())
        cursor = 0;
    // A device catching up (after a restore, or with its cursor lost) asks for its own changes too.
    const json::value *includeOwn = JsonRead::find(body, "include_own");
    if (includeOwn && !includeOwn->is_null() && !includeOwn->is_bool())
        throw Refusal(400, QStringLiteral("include_own must be true or false"));
    const bool ownToo = includeOwn && includeOwn->is_bool() && includeOwn->get_bool();

    // One snapshot for the newest cursor and the page, so that a push committed in between is neither
    // skipped nor handed out twice.
    Transaction tx(*m_database);
    // Has to come before the first read of the transaction, or the newest cursor and the page
    // could show different states.
    m_database->snapshot();
    const qint64 newest = newestCursor(caller.tenantId);
    // A cursor from before the data folder was reset is brought back to the tenant's newest change.
    cursor = std::min(cursor, newest);

    Query q(*m_database,
            QStringLiteral("SELECT tenant_seq, %1, entity_type, operation, %2, payload_json "
                           "FROM changes WHERE tenant_id = ? AND tenant_seq > ? AND (? = 1 OR device_id <> ?) "
                           "AND (payload_tenant_id IS NULL OR payload_tenant_id = ?) ORDER BY tenant_seq LIMIT ?")
                .arg(m_database->readable("idempotency_key"), m_database->readable("occurred_at")));
    q.bind(caller.tenantId)
        .bind(cursor)
        .bind(ownToo ? 1 : 0)
        .bind(text(deviceId))
        .bind(caller.tenantId)
        .bind(limit + 1) // one more tells whether another page follows
        .exec();

    std::string out;
    // An estimate of 256 bytes per change that saves repeated growth; longer payloads still fit,
    // as the string grows when needed.
    out.reserve(size_t(limit) * 256);
    out += "{\"changes\":[";
    qint64 count = 0;
    // Starts at the capped cursor and then follows the last change written, which is where the
    // next page must continue.
    qint64 lastSeq = cursor;
    bool hasMore = false;
    while (q.next()) {
        // The extra row is noticed but not written. With a limit of 2 and matches 5, 6 and 8, the
        // page holds 5 and 6 and next_cursor is 6, so 8 opens the next page. Had only 5 and 6
        // matched while the newest change was 9, next_cursor would be 9.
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
        appendQString(out, ServerDatabase::textOf(q.value(1)));
        out += ",\"entity_type\":";
        appendQString(out, q.value(2).toString());
        out += ",\"operation\":";
        appendQString(out, q.value(3).toString());
        out += ",\"occurred_at\":";
        appendQString(out, ServerDatabase::textOf(q.value(4)));
        out += ",\"payload\":";
        out += q.value(5).toString().toStdString(); // written by our JSON writer when it was pushed
        out += '}';
        ++count;
    }
    q.finish();
    tx.commit();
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

// Counts the stored changes of all tenants together, not those of one caller.
qint64 DevServerStore::changeCount()
{
    Query q(*m_database, QStringLiteral("SELECT count(*) FROM changes"));
    q.exec();
    return q.next() ? q.value(0).toLongLong() : 0;
}
