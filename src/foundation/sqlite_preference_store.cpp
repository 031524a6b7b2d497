#include "sqlite_preference_store.h"

#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <utility>
#include <zstd.h>

namespace {
constexpr char kString = SqlitePreferenceStore::kStringKind;
constexpr char kCompressedString = SqlitePreferenceStore::kCompressedStringKind;
constexpr char kBool = SqlitePreferenceStore::kBoolKind;
} // namespace

void SqlitePreferenceStore::prepareFile(QSqlDatabase &db, const Options &options)
{
    // Only takes effect on a file that has no table yet.
    if (options.newFilePageSize > 0)
        SqliteWorker::exec(db, QStringLiteral("PRAGMA page_size=%1").arg(options.newFilePageSize));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA mmap_size=%1").arg(options.mmapBytes));
    SqliteWorker::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS preferences ("
                                          "key TEXT NOT NULL PRIMARY KEY, "
                                          "kind TEXT NOT NULL, "
                                          "value BLOB NOT NULL)"));
}

QString SqlitePreferenceStore::journalFilePath(const QString &filePath)
{
    const QFileInfo info(filePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("_journal.sqlite"));
}

namespace {

// The journal of a document is the rows of its key under the epoch its mark names. A checkpoint writes
// the document and a new epoch in one transaction of the preference file, so the rows it took in are
// never replayed again, even when the separate deletion of those rows (in the journal file) is cut off
// by a crash. A preference file without a mark for a key (an older file, a restored one) has no journal
// for it, whatever rows the journal file holds.
void attachJournal(QSqlDatabase &db, const QString &journalPath, int pageSize)
{
    QSqlQuery attach(db);
    SqliteWorker::prepare(attach, QStringLiteral("ATTACH DATABASE ? AS journal"));
    attach.addBindValue(journalPath);
    SqliteWorker::exec(attach);
    // Only takes effect on a file that has no table yet.
    if (pageSize > 0)
        SqliteWorker::exec(db, QStringLiteral("PRAGMA journal.page_size=%1").arg(pageSize));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA journal.journal_mode=WAL"));
    SqliteWorker::exec(db, QStringLiteral("PRAGMA journal.synchronous=FULL"));
    SqliteWorker::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS journal.changes ("
                                          "seq INTEGER PRIMARY KEY, "
                                          "key TEXT NOT NULL, "
                                          "epoch TEXT NOT NULL, "
                                          "record BLOB NOT NULL)"));
    SqliteWorker::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS main.journal_marks ("
                                          "key TEXT NOT NULL PRIMARY KEY, "
                                          "epoch TEXT NOT NULL)"));
}

// A whole check of the journal file: it is small (its rows are dropped at every checkpoint), so reading
// all of it once per connection costs a few milliseconds.
void checkJournal(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    SqliteWorker::prepare(query, QStringLiteral("PRAGMA journal.quick_check(1)"));
    SqliteWorker::exec(query);
    const QString result = SqliteWorker::next(query) ? query.value(0).toString() : QString();
    if (result != QLatin1String("ok"))
        throw SqliteError("the journal file fails its check: " + result.toStdString(), 11 /* SQLITE_CORRUPT */);
}

// Moves a damaged journal file (with its write-ahead log, which belongs to it) to a name of its own with
// the time, where its records stay readable; never deletes it. Gives the new name.
QString setJournalAside(const QString &journalPath)
{
    const QFileInfo info(journalPath);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = info.dir().filePath(info.completeBaseName() + QStringLiteral("_damaged_") + stamp);
    QString aside = base + QStringLiteral(".sqlite");
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + QStringLiteral("_%1.sqlite").arg(n);
    // The log first: a log left beside a new file would be played into it.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
        if (QFile::exists(journalPath + suffix) && !QFile::rename(journalPath + suffix, aside + suffix))
            throw SqliteError("cannot move the damaged journal file " + info.fileName().toStdString() + " aside");
    }
    return aside;
}

// A journal file that is not a database, or not a whole one, must not keep the preference file shut:
// it is set aside and a new one made. The books then open from their last whole documents. Any other
// failure (a file that cannot be opened now) is the store's failure, as before.
void openJournal(QSqlDatabase &db, const QString &journalPath, int pageSize)
{
    try {
        attachJournal(db, journalPath, pageSize);
        checkJournal(db);
        return;
    } catch (const SqliteError &e) {
        if (!e.damaged())
            throw;
        QSqlQuery detach(db);
        detach.exec(QStringLiteral("DETACH DATABASE journal"));
        const QString aside = setJournalAside(journalPath);
        qCWarning(lcStorage,
                  "The journal file %s is damaged (%s): kept as %s, a new one is started and the books open from "
                  "their last whole documents",
                  qUtf8Printable(QFileInfo(journalPath).fileName()), e.what(),
                  qUtf8Printable(QFileInfo(aside).fileName()));
    }
    attachJournal(db, journalPath, pageSize);
}

std::optional<QString> journalEpoch(QSqlDatabase &db, const QString &key)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    SqliteWorker::prepare(query, QStringLiteral("SELECT epoch FROM main.journal_marks WHERE key = ?"));
    query.addBindValue(key);
    SqliteWorker::exec(query);
    std::optional<QString> epoch;
    if (query.next())
        epoch = query.value(0).toString();
    return epoch;
}

void setJournalEpoch(QSqlDatabase &db, const QString &key, const QString &epoch)
{
    QSqlQuery query(db);
    SqliteWorker::prepare(query, QStringLiteral("INSERT INTO main.journal_marks(key, epoch) VALUES(?, ?) "
                                                "ON CONFLICT(key) DO UPDATE SET epoch = excluded.epoch"));
    query.addBindValue(key);
    query.addBindValue(epoch);
    SqliteWorker::exec(query);
}

QString newEpoch()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Rows of other epochs than the mark's: what a checkpoint took in (or a file restored under this one
// left behind). Never replayed; dropped here.
void dropStaleJournal(QSqlDatabase &db, const QString &key, const QString &epoch)
{
    QSqlQuery query(db);
    SqliteWorker::prepare(query, QStringLiteral("DELETE FROM journal.changes WHERE key = ? AND epoch <> ?"));
    query.addBindValue(key);
    query.addBindValue(epoch);
    SqliteWorker::exec(query);
}

// Runs `body` in one transaction, rolled back when it throws.
template <class Body>
void inTransaction(QSqlDatabase &db, Body body)
{
    SqliteWorker::exec(db, QStringLiteral("BEGIN"));
    try {
        body();
    } catch (...) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    SqliteWorker::exec(db, QStringLiteral("COMMIT"));
}

void upsertRow(QSqlDatabase &db, const QString &key, char kind, const QByteArray &stored)
{
    QSqlQuery query(db);
    SqliteWorker::prepare(query, QStringLiteral("INSERT INTO preferences(key, kind, value) VALUES(?, ?, ?) "
                                                "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, "
                                                "value = excluded.value"));
    query.addBindValue(key);
    query.addBindValue(QString(QLatin1Char(kind)));
    // A null QByteArray would bind as SQL NULL; an empty string is still a string.
    query.addBindValue(stored.isNull() ? QByteArray("", 0) : stored);
    SqliteWorker::exec(query);
}

// One frame with the content size and a checksum, so that a damaged value is told apart from text.
QByteArray compress(const QByteArray &value, int level)
{
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        throw SqliteError("cannot start compressing a preference");
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(value.size()))), Qt::Uninitialized);
    const size_t written =
        ZSTD_compress2(context.get(), out.data(), size_t(out.size()), value.constData(), size_t(value.size()));
    if (ZSTD_isError(written))
        throw SqliteError(std::string("cannot compress a preference: ") + ZSTD_getErrorName(written));
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

std::optional<qint64> SqlitePreferenceStore::statedSize(const QByteArray &stored)
{
    const unsigned long long size = ZSTD_getFrameContentSize(stored.constData(), size_t(stored.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        return std::nullopt;
    // Beyond any cap; kept from wrapping when narrowed.
    return qint64(std::min<unsigned long long>(size, std::numeric_limits<qint64>::max()));
}

QByteArray SqlitePreferenceStore::decompress(const QByteArray &stored, const QString &key)
{
    const auto damaged = [&key](const char *why) {
        return SqliteError("preference " + key.toStdString() + " is damaged: " + why);
    };
    const std::optional<qint64> stated = statedSize(stored);
    if (!stated)
        throw damaged("not a compressed value");
    // Only strings of some size are ever compressed.
    if (*stated == 0)
        throw damaged("it states no content");
    // Checked before allocating: a few bytes of a damaged or hostile file can claim gigabytes.
    if (*stated > kMaxTextBytes)
        throw damaged("its stated size is out of bounds");
    const size_t size = size_t(*stated);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const size_t read = ZSTD_decompress(out.data(), size_t(size), stored.constData(), size_t(stored.size()));
    if (ZSTD_isError(read))
        throw damaged(ZSTD_getErrorName(read));
    if (read != size)
        throw damaged("shorter than its stated size");
    return out;
}

SqlitePreferenceStore::SqlitePreferenceStore(QString filePath)
    : SqlitePreferenceStore(std::move(filePath), Options{})
{
}

SqlitePreferenceStore::SqlitePreferenceStore(QString filePath, Options options)
    : m_options(options)
    , m_worker(filePath, [options, journal = journalFilePath(filePath)](QSqlDatabase &db) {
        prepareFile(db, options);
        openJournal(db, journal, options.journalPageSize);
    })
{
}

std::optional<QByteArray> SqlitePreferenceStore::readRow(QSqlDatabase &db, const QString &key, char kind,
                                                         LastLarge &last)
{
    LastLarge previous = std::exchange(last, LastLarge{});
    QSqlQuery query(db);
    query.setForwardOnly(true);
    SqliteWorker::prepare(query, QStringLiteral("SELECT kind, value FROM preferences WHERE key = ?"));
    query.addBindValue(key);
    SqliteWorker::exec(query);
    if (!query.next())
        return std::nullopt;
    const QByteArray kindText = query.value(0).toString().toLatin1();
    char rowKind = kindText.isEmpty() ? 0 : kindText.at(0);
    QByteArray value = query.value(1).toByteArray();
    query.finish();
    // Decompressed here, on the store's thread, and only for a caller that asked for a string.
    if (rowKind == kCompressedString && kind == kString) {
        if (!previous.stored.isEmpty() && value == previous.stored) {
            value = previous.text;
        } else {
            QByteArray stored = std::move(value);
            value = decompress(stored, key);
            last = LastLarge{value, std::move(stored)};
        }
        rowKind = kString;
    }
    if (rowKind != kind)
        throw SqliteError("preference " + key.toStdString() + " holds a value of another type");
    return value;
}

QCoro::Task<std::optional<QByteArray>> SqlitePreferenceStore::read(QString key, char kind)
{
    try {
        const auto select = [key, kind, last = m_last](QSqlDatabase &db) { return readRow(db, key, kind, *last); };
        co_return co_await m_worker.call(select);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

std::pair<char, QByteArray> SqlitePreferenceStore::storedForm(char kind, const QByteArray &value,
                                                              const Options &options, const LastLarge &previous,
                                                              LastLarge &last)
{
    if (kind != kString || options.compressFromBytes <= 0 || value.size() < options.compressFromBytes)
        return {kind, value};
    // The very text of the previous write (shared, so unchanged) is compressed already.
    const bool again = !previous.stored.isEmpty() && previous.text.constData() == value.constData() &&
                       previous.text.size() == value.size();
    QByteArray compressed = again ? previous.stored : compress(value, options.compressionLevel);
    if (compressed.size() >= value.size())
        return {kind, value};
    if (!again)
        last = LastLarge{value, compressed};
    return {kCompressedString, std::move(compressed)};
}

QCoro::Task<void> SqlitePreferenceStore::write(QString key, char kind, QByteArray value)
{
    try {
        const Options options = m_options;
        const auto upsert = [key, kind, value, options, last = m_last](QSqlDatabase &db) {
            const LastLarge previous = std::exchange(*last, LastLarge{});
            const auto [storedKind, stored] = storedForm(kind, value, options, previous, *last);
            upsertRow(db, key, storedKind, stored);
        };
        co_await m_worker.call(upsert);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

QCoro::Task<void> SqlitePreferenceStore::appendJournal(QString key, QList<QByteArray> records)
{
    try {
        const auto append = [key, records](QSqlDatabase &db) {
            std::optional<QString> epoch = journalEpoch(db, key);
            if (!epoch) {
                // The first record of this document: its mark first, durable before any row under it.
                epoch = newEpoch();
                setJournalEpoch(db, key, *epoch);
            }
            inTransaction(db, [&] {
                QSqlQuery query(db);
                SqliteWorker::prepare(
                    query, QStringLiteral("INSERT INTO journal.changes(key, epoch, record) VALUES(?, ?, ?)"));
                for (const QByteArray &record : records) {
                    query.addBindValue(key);
                    query.addBindValue(*epoch);
                    query.addBindValue(record.isNull() ? QByteArray("", 0) : record);
                    SqliteWorker::exec(query);
                }
            });
        };
        co_await m_worker.call(append);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

QCoro::Task<PreferenceStore::StoredDocument> SqlitePreferenceStore::readDocument(QString key, QString backupKey)
{
    try {
        // One call on the store's thread, so that no checkpoint lands between the texts and the journal.
        const auto readAll = [key, backupKey, last = m_last](QSqlDatabase &db) {
            StoredDocument stored;
            stored.primary = readRow(db, key, kString, *last);
            stored.backup = readRow(db, backupKey, kString, *last);
            const std::optional<QString> epoch = journalEpoch(db, key);
            if (!epoch)
                return stored;
            QSqlQuery query(db);
            query.setForwardOnly(true);
            SqliteWorker::prepare(query, QStringLiteral("SELECT record FROM journal.changes "
                                                        "WHERE key = ? AND epoch = ? ORDER BY seq"));
            query.addBindValue(key);
            query.addBindValue(*epoch);
            SqliteWorker::exec(query);
            // A row that cannot be read fails the whole read: the records after it are never dropped.
            while (SqliteWorker::next(query))
                stored.journal.append(query.value(0).toByteArray());
            return stored;
        };
        co_return co_await m_worker.call(readAll);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

QCoro::Task<void> SqlitePreferenceStore::writeCheckpoint(QString journalKey,
                                                         QList<std::pair<QString, QByteArray>> texts)
{
    try {
        const Options options = m_options;
        const auto checkpoint = [journalKey, texts, options, last = m_last](QSqlDatabase &db) {
            LastLarge previous = std::exchange(*last, LastLarge{});
            // Compressed before the transaction, so that it stays short.
            QList<std::pair<QString, std::pair<char, QByteArray>>> rows;
            for (const auto &[key, text] : texts) {
                LastLarge made;
                rows.append({key, storedForm(kString, text, options, previous, made)});
                if (!made.stored.isEmpty())
                    previous = made;
            }
            *last = previous;
            const QString epoch = newEpoch();
            inTransaction(db, [&] {
                for (const auto &[key, row] : rows)
                    upsertRow(db, key, row.first, row.second);
                setJournalEpoch(db, journalKey, epoch);
            });
            // The rows just taken in are no journal any more; if this is cut off or fails (a journal file
            // damaged since it was opened) they stay, unread, and the checkpoint has still landed.
            try {
                dropStaleJournal(db, journalKey, epoch);
            } catch (const SqliteError &e) {
                qCWarning(lcStorage, "The journal of %s was written whole; its old records stay until later: %s",
                          qUtf8Printable(journalKey), e.what());
            }
        };
        co_await m_worker.call(checkpoint);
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
        const auto erase = [key, last = m_last](QSqlDatabase &db) {
            *last = LastLarge{};
            // A document goes with its journal: without the mark no row of it is read again.
            inTransaction(db, [&] {
                for (const QString &sql : {QStringLiteral("DELETE FROM preferences WHERE key = ?"),
                                           QStringLiteral("DELETE FROM main.journal_marks WHERE key = ?")}) {
                    QSqlQuery query(db);
                    SqliteWorker::prepare(query, sql);
                    query.addBindValue(key);
                    SqliteWorker::exec(query);
                }
            });
            QSqlQuery rows(db);
            SqliteWorker::prepare(rows, QStringLiteral("DELETE FROM journal.changes WHERE key = ?"));
            rows.addBindValue(key);
            SqliteWorker::exec(rows);
        };
        co_await m_worker.call(erase);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}

QCoro::Task<QStringList> SqlitePreferenceStore::journaledKeys()
{
    try {
        const auto list = [](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            SqliteWorker::prepare(query, QStringLiteral("SELECT m.key FROM main.journal_marks m WHERE EXISTS "
                                                        "(SELECT 1 FROM journal.changes c "
                                                        "WHERE c.key = m.key AND c.epoch = m.epoch) ORDER BY m.key"));
            SqliteWorker::exec(query);
            QStringList keys;
            while (query.next())
                keys.append(query.value(0).toString());
            return keys;
        };
        co_return co_await m_worker.call(list);
    } catch (const SqliteError &e) {
        throw PreferenceStoreError(e.what());
    }
}
