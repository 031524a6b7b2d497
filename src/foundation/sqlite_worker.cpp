/*
 * Keeps one SQLite connection on a single pool thread. A job queued by `call` takes the connection
 * from `database`, which opens the file on first use, and its result or error text travels back to
 * the awaiting caller. `close` drops the connection, and a later job opens it again. The static
 * helpers turn a failed statement into a SqliteError.
 */
#include "sqlite_worker.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Qt registers connections by name for the whole process, so two workers sharing a name would
// replace each other's connection.
QAtomicInt connectionCounter;

int resultCode(const QSqlError &error)
{
    bool ok = false;
    // The driver gives the code as text; text that is not a number counts as 0.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}
} // namespace

bool SqliteError::damaged() const
{
    // The primary code is the low byte of an extended one.
    const int primary = code & 0xff;
    // For example, the extended code 267 is 0x10B, whose low byte is 11.
    return primary == 11 || primary == 26;
}

SqliteWorker::SqliteWorker(QString filePath, std::function<void(QSqlDatabase &)> onOpen)
    : m_filePath(std::move(filePath))
    , m_connectionName(QStringLiteral("rukka-sqlite-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_onOpen(std::move(onOpen))
{
    // One thread that never expires: a connection must be used on the thread that opened it.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

SqliteWorker::~SqliteWorker()
{
    close();
}

void SqliteWorker::close()
{
    QFuture<void> done = QtConcurrent::run(&m_pool, [this] {
        if (!m_db)
            return;
        m_db->close();
        // Qt wants no handle left on a connection when its name is removed, so the member goes
        // first.
        m_db.reset();
        QSqlDatabase::removeDatabase(m_connectionName);
    });
    done.waitForFinished();
}

QSqlDatabase &SqliteWorker::database()
{
    if (m_db)
        return *m_db;
    // SQLite creates a missing file but not its folder.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open()) {
        const QString message = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw SqliteError(QStringLiteral("cannot open %1: %2").arg(m_filePath, message).toStdString());
    }
    m_db = db;
    // A failing `onOpen` leaves `m_db` empty, so the next job opens the file and runs the set-up
    // again.
    try {
        if (m_onOpen)
            m_onOpen(*m_db);
    } catch (...) {
        m_db->close();
        m_db.reset();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
    return *m_db;
}

void SqliteWorker::exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw SqliteError(query.lastError().text().toStdString(), resultCode(query.lastError()));
}

void SqliteWorker::exec(QSqlQuery &query)
{
    if (!query.exec())
        throw SqliteError(query.lastError().text().toStdString(), resultCode(query.lastError()));
}

void SqliteWorker::prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw SqliteError(query.lastError().text().toStdString(), resultCode(query.lastError()));
}

bool SqliteWorker::next(QSqlQuery &query)
{
    if (query.next())
        return true;
    if (query.lastError().isValid())
        throw SqliteError(query.lastError().text().toStdString(), resultCode(query.lastError()));
    return false;
}
