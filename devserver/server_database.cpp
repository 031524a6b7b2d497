/*
 * Keeps the server's data in SQLite or PostgreSQL behind one interface. A URL is parsed into its
 * parts, create() picks the engine class, and open() then connects and migrates the schema inside
 * one transaction, so it has to run before statements that use the tables. Afterwards callers work
 * through Query, which borrows a cached prepared statement from the database object, and
 * Transaction, which rolls back unless committed. The cache belongs to the connection and is
 * emptied whenever that connection is dropped. Failures are thrown as exceptions carrying the
 * driver's message.
 */
#include "server_database.h"

#include <QSqlError>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Tables as the first versions of the server made them; later versions add to them below.
constexpr std::initializer_list<const char *> kFirstTables = {
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, phone TEXT NOT NULL UNIQUE, created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tenants (id TEXT PRIMARY KEY, owner_user_id TEXT NOT NULL, "
    "business_name TEXT NOT NULL, business_type TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', "
    "address TEXT NOT NULL DEFAULT '', created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS tenants_by_owner ON tenants (owner_user_id, created_at)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, hardware_uuid TEXT NOT NULL, "
    "platform TEXT NOT NULL, created_at BIGINT NOT NULL, UNIQUE (user_id, hardware_uuid))",
    "CREATE TABLE IF NOT EXISTS otp_codes (phone TEXT PRIMARY KEY, salt TEXT NOT NULL, code_hash TEXT NOT NULL, "
    "expires_at BIGINT NOT NULL, wrong_tries INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS otp_requests (phone TEXT NOT NULL, requested_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS otp_requests_by_phone ON otp_requests (phone, requested_at)",
    "CREATE INDEX IF NOT EXISTS otp_requests_by_time ON otp_requests (requested_at)",
    "CREATE TABLE IF NOT EXISTS server_state (name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS access_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "tenant_id TEXT NOT NULL, device_id TEXT NOT NULL, expires_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "tenant_id TEXT NOT NULL, device_id TEXT NOT NULL, created_at BIGINT NOT NULL)",
};

// Version 2: what several processes on one database need to decide alike, and production's limits.
constexpr std::initializer_list<const char *> kVersion2 = {
    "CREATE INDEX IF NOT EXISTS otp_requests_by_address ON otp_requests (address, requested_at)",
    "CREATE INDEX IF NOT EXISTS access_tokens_by_device ON access_tokens (device_id)",
    "CREATE INDEX IF NOT EXISTS access_tokens_by_expiry ON access_tokens (expires_at)",
    "CREATE INDEX IF NOT EXISTS refresh_tokens_by_device ON refresh_tokens (device_id)",
    // The newest cursor of each tenant; its row is locked by a push, so pushes of one tenant number
    // their changes one after the other whichever process takes them.
    "CREATE TABLE IF NOT EXISTS tenant_cursors (tenant_id TEXT PRIMARY KEY, last_seq BIGINT NOT NULL)",
    "INSERT INTO tenant_cursors (tenant_id, last_seq) SELECT tenant_id, max(tenant_seq) FROM changes WHERE true "
    "GROUP BY tenant_id ON CONFLICT (tenant_id) DO NOTHING",
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
};

// Qt's UTF-8 decoding drops a leading U+FEFF unless told to keep it.
QString decodeKeepingBom(const QByteArray &utf8)
{
    // Without ConvertInitialBom the decoder treats U+FEFF at the start as a byte order mark and
    // swallows it, so a stored text would come back three bytes shorter.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// earlier connection. A fresh UUID lets several ServerDatabase objects live side by side.
QString newConnectionName()
{
    return QStringLiteral("rukka_server_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The engine for a single process with a single connection, which is why lock() and snapshot()
// have nothing to do. Older files are upgraded in place by looking at which columns they already
// have.
class SqliteServerDatabase final : public ServerDatabase {
public:
    explicit SqliteServerDatabase(QString path)
        : ServerDatabase(QStringLiteral("QSQLITE"))
        , m_path(std::move(path))
    {
        m_db.setDatabaseName(m_path);
    }

    void open() override
    {
        connect();
        // Set before the transaction below, because SQLite cannot switch to WAL inside one. FULL
        // then syncs the log at each commit, so a committed change survives a power cut.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        {
            // SQLite's schema changes are transactional: if a step fails, the tables and the
            // stored version both go back, and the next start repeats the whole migration.
            Transaction tx(*this);
            migrate();
            tx.commit();
        }
        // Read after migrate(), which may just have written the row. Only a file upgraded from
        // server-wide numbering has it; for others the floor is 0.
        Query floor(*this, QStringLiteral("SELECT value FROM server_state WHERE name = 'cursor_floor'"));
        floor.exec();
        m_cursorFloor = floor.next() ? floor.value(0).toLongLong() : 0;
    }
    // One process and one connection: transactions already run one at a time.
    void lock(const QString &) override {}
    void snapshot() override {}
    // SQLite drops a leading U+FEFF from text bound in UTF-16, as a QString is; bytes made text keep it.
    QVariant text(const QByteArray &utf8) const override { return utf8.isNull() ? QByteArray("", 0) : utf8; }
    qint64 cursorFloor() const override { return m_cursorFloor; }
    QString describe() const override { return QStringLiteral("sqlite:") + m_path; }

private:
    bool hasColumn(const char *table, const char *column)
    {
        Query q(*this, QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?"));
        q.bind(QString::fromLatin1(table)).bind(QString::fromLatin1(column)).exec();
        return q.next() && q.value(0).toLongLong() > 0;
    }

    void migrate()
    {
        // storedVersion() has already thrown for a newer schema, so what goes on from here is an
        // older or unversioned file. The steps below must tolerate finding their work already
        // done.
        if (storedVersion() == schemaVersion)
            return;
        execAll(kFirstTables);
        // An existing table is left as it is by IF NOT EXISTS, even when it has no tenant_seq.
        // That is why the column is looked for separately afterwards.
        execAll({"CREATE TABLE IF NOT EXISTS changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "tenant_id TEXT NOT NULL, payload_tenant_id TEXT, device_id TEXT NOT NULL, "
                 "idempotency_key TEXT NOT NULL, entity_type TEXT NOT NULL, operation TEXT NOT NULL, "
                 "occurred_at TEXT NOT NULL, received_at INTEGER NOT NULL, payload_json TEXT NOT NULL, "
                 "tenant_seq INTEGER, UNIQUE (tenant_id, idempotency_key))"});
        // A file from before cursors were counted per tenant: its changes keep their server-wide numbers
        // as cursors, so the cursors that clients hold stay valid, and every tenant's next change is
        // numbered after the newest of them (the floor), so a held cursor never passes over a new change.
        if (!hasColumn("changes", "tenant_seq")) {
            // If two tenants share changes 1 to 40 and one tenant's newest is 12, the floor is
            // still 40 for both. An empty table gives 0 through coalesce.
            execAll({"ALTER TABLE changes ADD COLUMN tenant_seq INTEGER", "UPDATE changes SET tenant_seq = seq",
                     "INSERT OR REPLACE INTO server_state (name, value) "
                     "SELECT 'cursor_floor', coalesce(max(seq), 0) FROM changes"});
        }
        // Has to follow the step above: the index needs tenant_seq to exist, and the copied seq
        // values are unique, so building it on old rows cannot fail on duplicates.
        execAll({"DROP INDEX IF EXISTS changes_by_tenant",
                 "CREATE UNIQUE INDEX IF NOT EXISTS changes_by_tenant_cursor ON changes (tenant_id, tenant_seq)"});
        // SQLite has no ADD COLUMN IF NOT EXISTS, hence the check. A NOT NULL column added to a
        // table also needs a default for the rows already there.
        if (!hasColumn("otp_requests", "address"))
            exec(QStringLiteral("ALTER TABLE otp_requests ADD COLUMN address TEXT NOT NULL DEFAULT ''"));
        // Left nullable, so refresh tokens stored before the upgrade have NULL here.
        if (!hasColumn("refresh_tokens", "expires_at"))
            exec(QStringLiteral("ALTER TABLE refresh_tokens ADD COLUMN expires_at INTEGER"));
        // Runs after the columns are added, since it indexes otp_requests.address and fills
        // tenant_cursors from changes.tenant_seq.
        execAll(kVersion2);
        // Clearing first keeps the table at one row however many upgrades a database goes through.
        exec(QStringLiteral("DELETE FROM schema_version"));
        Query(*this, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)")).bind(schemaVersion).exec();
    }

    QString m_path;
    qint64 m_cursorFloor = 0;
};

// The engine that several server processes may share. What SQLite gets from having one connection
// is done here with advisory locks and an explicit isolation level.
class PostgresServerDatabase final : public ServerDatabase {
public:
    explicit PostgresServerDatabase(const DatabaseUrl &url)
        : ServerDatabase(QStringLiteral("QPSQL"))
        , m_url(url)
    {
        m_db.setDatabaseName(url.database);
        m_db.setUserName(url.user);
        // Password, host and port are set only when given; otherwise libpq falls back to its own
        // defaults, such as the local socket for the host.
        if (!url.password.isEmpty())
            m_db.setPassword(url.password);
        if (!url.host.isEmpty())
            m_db.setHostName(url.host);
        if (url.port > 0)
            m_db.setPort(url.port);
    }

    void open() override
    {
        connect();
        Transaction tx(*this);
        // Taken before the version is read: a process that waited here then finds the version the
        // first one committed, and its migrate() returns at once.
        lock(QStringLiteral("schema")); // processes starting together migrate one after the other
        migrate();
        tx.commit();
    }
    // Needs an open transaction, as PostgreSQL releases the lock when the transaction ends;
    // outside one it would be gone after this statement. The key is hashed to 64 bits, so two
    // different keys could collide, which only makes their holders wait for each other.
    void lock(const QString &key) override
    {
        Query(*this, QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(CAST(? AS TEXT), 0))"))
            .bind(key)
            .exec();
    }
    // PostgreSQL accepts this only before the transaction's first query, so it must come right
    // after the transaction begins and cannot follow lock().
    void snapshot() override { exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ")); }
    // Handed to the driver as a QString, unlike SQLite's raw bytes, with a leading U+FEFF kept by
    // the decoder.
    QVariant text(const QByteArray &utf8) const override
    {
        return utf8.isEmpty() ? QString(QLatin1String("")) : decodeKeepingBom(utf8);
    }
    // The driver decodes texts it reads dropping a leading U+FEFF; bytes are decoded here instead.
    QString readable(const char *column) const override
    {
        // convert_to yields bytea, which arrives as a QByteArray and so takes the decoding branch
        // of textOf(). The column name is pasted into the SQL, so it must be a name written in the
        // code, not input.
        return QStringLiteral("convert_to(%1, 'UTF8')").arg(QString::fromLatin1(column));
    }
    QString describe() const override { return m_url.display(); }

private:
    void migrate()
    {
        if (storedVersion() == schemaVersion)
            return;
        execAll(kFirstTables);
        // Here tenant_seq is NOT NULL from the start, so there are no server-wide cursors to carry
        // over and cursorFloor() keeps its default of 0.
        execAll({"CREATE TABLE IF NOT EXISTS changes (seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                 "tenant_id TEXT NOT NULL, payload_tenant_id TEXT, device_id TEXT NOT NULL, "
                 "idempotency_key TEXT NOT NULL, entity_type TEXT NOT NULL, operation TEXT NOT NULL, "
                 "occurred_at TEXT NOT NULL, received_at BIGINT NOT NULL, payload_json TEXT NOT NULL, "
                 "tenant_seq BIGINT NOT NULL, UNIQUE (tenant_id, idempotency_key))",
                 "CREATE UNIQUE INDEX IF NOT EXISTS changes_by_tenant_cursor ON changes (tenant_id, tenant_seq)",
                 "ALTER TABLE otp_requests ADD COLUMN IF NOT EXISTS address TEXT NOT NULL DEFAULT ''",
                 "ALTER TABLE refresh_tokens ADD COLUMN IF NOT EXISTS expires_at BIGINT"});
        execAll(kVersion2);
        exec(QStringLiteral("DELETE FROM schema_version"));
        Query(*this, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)")).bind(schemaVersion).exec();
    }

    DatabaseUrl m_url;
};

} // namespace

DatabaseUrl DatabaseUrl::sqlite(const QString &path)
{
    DatabaseUrl url;
    url.engine = Engine::Sqlite;
    url.path = path;
    return url;
}

// Cuts the text at its separators first and percent-decodes each part afterwards, so an encoded
// separator stays inside its part. For example "ann:x%40y@db:5433/shop" after the scheme gives
// user ann, password x@y, host db, port 5433 and database shop.
DatabaseUrl DatabaseUrl::parse(const QString &text)
{
    if (text.startsWith(QLatin1String("sqlite:"))) {
        // Skips the 7 characters of "sqlite:". The rest is the path as written, without
        // percent-decoding.
        const QString path = text.mid(7);
        if (path.isEmpty())
            throw std::runtime_error("sqlite: needs the path of the database file, e.g. sqlite:/var/lib/x.sqlite");
        return sqlite(path);
    }
    const QString scheme = QStringLiteral("postgresql://");
    const QString shortScheme = QStringLiteral("postgres://");
    if (!text.startsWith(scheme) && !text.startsWith(shortScheme))
        throw std::runtime_error("the database must be sqlite:PATH or postgresql://user@host:port/database");
    // Parsed by hand: QUrl takes "user@/db" (no host, a socket folder in the query) for invalid.
    const QString rest = text.mid(text.startsWith(scheme) ? scheme.size() : shortScheme.size());
    // The first slash ends the authority, so a slash inside a user name or password has to be
    // written as %2F.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        throw std::runtime_error("the PostgreSQL URL must name a database: postgresql://user@host:port/database");
    const QString authority = rest.left(slash);
    const QString pathAndQuery = rest.mid(slash + 1);
    const qsizetype question = pathAndQuery.indexOf(QLatin1Char('?'));
    const auto decoded = [](const QString &s) { return QUrl::fromPercentEncoding(s.toUtf8()); };
    DatabaseUrl out;
    out.engine = Engine::Postgresql;
    out.database = decoded(question < 0 ? pathAndQuery : pathAndQuery.left(question));
    // The last @ splits off the host, so an unencoded @ in the password still works. The first
    // colon then ends the user name, so the password may contain colons too.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString userInfo = at < 0 ? QString() : authority.left(at);
    QString hostPort = at < 0 ? authority : authority.mid(at + 1);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    out.user = decoded(colon < 0 ? userInfo : userInfo.left(colon));
    out.password = colon < 0 ? QString() : decoded(userInfo.mid(colon + 1));
    const qsizetype portColon = hostPort.lastIndexOf(QLatin1Char(':'));
    // A colon inside brackets belongs to an IPv6 address: in "[::1]" the text from the last colon
    // still holds the ']', so no port is read. "db:" does have a port part, an empty one, and is
    // refused.
    if (portColon >= 0 && !hostPort.mid(portColon).contains(QLatin1Char(']'))) {
        bool ok = false;
        out.port = hostPort.mid(portColon + 1).toInt(&ok);
        if (!ok || out.port <= 0 || out.port > 65535)
            throw std::runtime_error("the PostgreSQL URL has a port that is not a number from 1 to 65535");
        hostPort = hostPort.left(portColon);
    }
    if (hostPort.startsWith(QLatin1Char('[')) && hostPort.endsWith(QLatin1Char(']')))
        hostPort = hostPort.mid(1, hostPort.size() - 2);
    out.host = decoded(hostPort);
    // A host in the query replaces the one before the slash: "ann@/shop?host=/run/postgresql"
    // names a socket folder. Other query items are ignored.
    if (question >= 0) {
        const QUrlQuery query(pathAndQuery.mid(question + 1));
        if (query.hasQueryItem(QStringLiteral("host")))
            out.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    }
    // Checked after decoding, so a name with %2F in it is refused like one with a plain slash.
    if (out.database.isEmpty() || out.database.contains(QLatin1Char('/')))
        throw std::runtime_error("the PostgreSQL URL must name a database: postgresql://user@host:port/database");
    return out;
}

// Puts a socket folder back into the query, as in "?host=/run/postgresql", because its slashes
// would otherwise read as the start of the database name. Parts are joined decoded, so the result
// is meant for reading.
QString DatabaseUrl::display() const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("sqlite:") + path;
    QString out = QStringLiteral("postgresql://") + user + QLatin1Char('@');
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!socket)
        out += host;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    out += QLatin1Char('/') + database;
    if (socket)
        out += QStringLiteral("?host=") + host;
    return out;
}

// Only builds the object; the caller still has to call open(). The driver is checked here so that
// a missing plugin is reported by package name instead of as a failed connection.
std::unique_ptr<ServerDatabase> ServerDatabase::create(const DatabaseUrl &url)
{
    if (url.engine == DatabaseUrl::Engine::Sqlite)
        return std::make_unique<SqliteServerDatabase>(url.path);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw std::runtime_error("Qt's PostgreSQL driver (QPSQL) is not installed; install libqt6sql6-psql");
    return std::make_unique<PostgresServerDatabase>(url);
}

ServerDatabase::ServerDatabase(const QString &driver)
    : m_connectionName(newConnectionName())
{
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
}

// The order matters: statements must go before their connection closes, and m_db must let go of
// its handle before removeDatabase(), or Qt warns that the connection is still in use.
ServerDatabase::~ServerDatabase()
{
    m_statements.clear();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void ServerDatabase::connect()
{
    if (!m_db.open())
        throw std::runtime_error("cannot open the database " + describe().toStdString() + ": " +
                                 m_db.lastError().text().toStdString());
}

// Pings with a trivial query and reopens only if that fails. No Query may be alive at this point,
// since clearing the cache destroys the statement it refers to. prepared() fills the cache again
// on demand.
bool ServerDatabase::reconnect()
{
    QSqlQuery ping(m_db);
    if (m_db.isOpen() && ping.exec(QStringLiteral("SELECT 1")))
        return true;
    m_statements.clear();
    m_db.close();
    return m_db.open();
}

// Equal SQL text shares one QSqlQuery, so two Query objects with the same text must not be in use
// at once: the second would overwrite the first one's binds and rows.
QSqlQuery &ServerDatabase::prepared(const QString &sql)
{
    std::unique_ptr<QSqlQuery> &q = m_statements[sql];
    if (!q) {
        auto fresh = std::make_unique<QSqlQuery>(m_db);
        // Rows can be read only forwards with next(), which spares the driver from caching the
        // whole result.
        fresh->setForwardOnly(true);
        if (!fresh->prepare(sql)) {
            // Removes the empty slot that the lookup created, so a later call tries to prepare
            // again.
            m_statements.erase(sql);
            throw DatabaseError(fresh->lastError().text().toStdString());
        }
        q = std::move(fresh);
    }
    return *q;
}

// For one-off statements such as schema changes: nothing is cached, and the error quotes the first
// 60 characters of the SQL to show which step failed.
void ServerDatabase::exec(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        throw DatabaseError(q.lastError().text().toStdString() + " (" + sql.left(60).toStdString() + ")");
}

void ServerDatabase::execAll(std::initializer_list<const char *> statements)
{
    for (const char *sql : statements)
        exec(QString::fromLatin1(sql));
}

// A missing version table counts as 0, and so does an empty one, where max() gives NULL. A newer
// schema throws before the migration has changed anything.
int ServerDatabase::storedVersion()
{
    if (!m_db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    Query q(*this, QStringLiteral("SELECT max(version) FROM schema_version"));
    q.exec();
    const int version = q.next() ? q.value(0).toInt() : 0;
    if (version > schemaVersion)
        throw std::runtime_error("the database was written by a newer server (schema version " +
                                 std::to_string(version) + "); update this server");
    return version;
}

// SQL NULL becomes a null QString. Bytes come from columns selected through readable() on
// PostgreSQL; other values are already decoded by the driver.
QString ServerDatabase::textOf(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return decodeKeepingBom(value.toByteArray());
    return value.toString();
}

Query &Query::exec()
{
    if (!m_q.exec())
        throw DatabaseError(m_q.lastError().text().toStdString());
    return *this;
}

Transaction::Transaction(ServerDatabase &database)
    : m_database(database)
{
    if (!m_database.db().transaction())
        throw DatabaseError(m_database.db().lastError().text().toStdString());
}

// The result of the rollback is ignored, because a destructor that may run during another
// exception must not throw.
Transaction::~Transaction()
{
    if (!m_done)
        m_database.db().rollback();
}

void Transaction::commit()
{
    if (!m_database.db().commit())
        throw DatabaseError(m_database.db().lastError().text().toStdString());
    // Reached only after a successful commit, so a failed one is still rolled back by the
    // destructor.
    m_done = true;
}
