#include "sqlite_preference_store.h"

#include <QSqlQuery>
#include <QVariant>

namespace {
constexpr char kString = 's';
constexpr char kBool = 'b';

void openPreferences(QSqlDatabase &db)
{
    SqliteWorker::exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
    SqliteWorker::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS preferences ("
                                          "key TEXT NOT NULL PRIMARY KEY, "
                                          "kind TEXT NOT NULL, "
                                          "value BLOB NOT NULL)"));
}
} // namespace

SqlitePreferenceStore::SqlitePreferenceStore(QString filePath)
    : m_worker(std::move(filePath), openPreferences)
{
}

QCoro::Task<std::optional<QByteArray>> SqlitePreferenceStore::read(QString key, char kind)
{
    struct Row {
        bool found = false;
        char kind = 0;
        QByteArray value;
    };
    Row row;
    try {
        const auto select = [key](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            SqliteWorker::prepare(query, QStringLiteral("SELECT kind, value FROM preferences WHERE key = ?"));
            query.addBindValue(key);
            SqliteWorker::exec(query);
            Row r;
            if (query.next()) {
                r.found = true;
                const QByteArray kind = query.value(0).toString().toLatin1();
                r.kind = kind.isEmpty() ? 0 : kind.at(0);
                r.value = query.value(1).toByteArray();
            }
            return r;
        };
        row = co_await m_worker.call(select);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
    if (!row.found)
        co_return std::nullopt;
    if (row.kind != kind)
        throw PreferenceStoreError("preference " + key.toStdString() + " holds a value of another type");
    co_return row.value;
}

QCoro::Task<void> SqlitePreferenceStore::write(QString key, char kind, QByteArray value)
{
    try {
        const auto upsert = [key, kind, value](QSqlDatabase &db) {
            QSqlQuery query(db);
            SqliteWorker::prepare(query, QStringLiteral("INSERT INTO preferences(key, kind, value) VALUES(?, ?, ?) "
                                                        "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, "
                                                        "value = excluded.value"));
            query.addBindValue(key);
            query.addBindValue(QString(QLatin1Char(kind)));
            // A null QByteArray would bind as SQL NULL; an empty string is still a string.
            query.addBindValue(value.isNull() ? QByteArray("", 0) : value);
            SqliteWorker::exec(query);
        };
        co_await m_worker.call(upsert);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

QCoro::Task<std::optional<QByteArray>> SqlitePreferenceStore::getUtf8(QString key)
{
    co_return co_await read(std::move(key), kString);
}

QCoro::Task<void> SqlitePreferenceStore::setUtf8(QString key, QByteArray value)
{
    co_await write(std::move(key), kString, std::move(value));
}

QCoro::Task<std::optional<bool>> SqlitePreferenceStore::getBool(QString key)
{
    const std::optional<QByteArray> value = co_await read(std::move(key), kBool);
    if (!value)
        co_return std::nullopt;
    co_return *value == "1";
}

QCoro::Task<void> SqlitePreferenceStore::setBool(QString key, bool value)
{
    const QByteArray text(value ? "1" : "0");
    co_await write(std::move(key), kBool, text);
}

QCoro::Task<void> SqlitePreferenceStore::remove(QString key)
{
    try {
        const auto erase = [key](QSqlDatabase &db) {
            QSqlQuery query(db);
            SqliteWorker::prepare(query, QStringLiteral("DELETE FROM preferences WHERE key = ?"));
            query.addBindValue(key);
            SqliteWorker::exec(query);
        };
        co_await m_worker.call(erase);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}
