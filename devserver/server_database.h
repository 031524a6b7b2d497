#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <stdexcept>

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the server keeps its data: "sqlite:PATH" or "postgresql://user[:password]@[host][:port]/db[?host=DIR]".
struct DatabaseUrl {
    enum class Engine { Sqlite, Postgresql };
    Engine engine = Engine::Sqlite;
    QString path; // SQLite file
    QString user;
    QString password;
    QString host; // a name, an address, or a folder holding the Unix socket
    int port = -1;
    QString database;

    // Throws std::runtime_error saying what is wrong.
    static DatabaseUrl parse(const QString &url);
    static DatabaseUrl sqlite(const QString &path);
    // For logs and messages: never the password.
    QString display() const;
};

// The storage interface: one connection to the server's database, its schema, and what the two engines
// do differently. Statements themselves are the same text on both engines, always prepared.
class ServerDatabase {
public:
    static constexpr int schemaVersion = 2;

    static std::unique_ptr<ServerDatabase> create(const DatabaseUrl &url);
    virtual ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    // Connects, then creates or brings the schema to `schemaVersion`. Throws std::runtime_error.
    virtual void open() = 0;
    // Until the current transaction ends, no other transaction (of any process) that takes the same key
    // goes on.
    virtual void lock(const QString &key) = 0;
    // Every read of the current transaction, which has just begun, sees one snapshot.
    virtual void snapshot() = 0;
    // A text from a request, bound so that the engine stores it byte for byte (used with CAST(? AS TEXT)).
    virtual QVariant text(const QByteArray &utf8) const = 0;
    // The SQL that reads a text column so that textOf() gives it back byte for byte (a leading U+FEFF too).
    virtual QString readable(const char *column) const { return QString::fromLatin1(column); }
    static QString textOf(const QVariant &value);
    // Cursors below which no tenant's new change may be numbered (files from before per-tenant cursors).
    virtual qint64 cursorFloor() const { return 0; }
    virtual QString describe() const = 0;

    QSqlDatabase &db() { return m_db; }
    // The prepared statement for `sql`, prepared once per connection.
    QSqlQuery &prepared(const QString &sql);
    void exec(const QString &sql);
    // After a failed statement: whether the connection still answers, reconnecting once if not.
    bool reconnect();

protected:
    explicit ServerDatabase(const QString &driver);
    // Runs `statements` in order.
    void execAll(std::initializer_list<const char *> statements);
    int storedVersion();
    void connect();

    QString m_connectionName;
    QSqlDatabase m_db;
    // By pointer: a statement in use stays where it is while others are added.
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
};

// One statement's use: binds in order, runs, and lets go of its rows at the end of the scope.
class Query {
public:
    Query(ServerDatabase &database, const QString &sql)
        : m_q(database.prepared(sql))
    {
    }
    ~Query() { m_q.finish(); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(const QVariant &value)
    {
        m_q.bindValue(m_next++, value);
        return *this;
    }
    Query &exec();
    bool next() { return m_q.next(); }
    QVariant value(int i) const { return m_q.value(i); }
    int rowsAffected() const { return m_q.numRowsAffected(); }
    void finish() { m_q.finish(); }

private:
    QSqlQuery &m_q;
    int m_next = 0;
};

// Rolls back unless committed, so that a refusal halfway leaves nothing behind.
class Transaction {
public:
    explicit Transaction(ServerDatabase &database);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    ServerDatabase &m_database;
    bool m_done = false;
};
