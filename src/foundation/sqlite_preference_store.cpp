#include "sqlite_preference_store.h"

#include <QSqlQuery>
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

namespace {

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
    , m_worker(std::move(filePath), [options](QSqlDatabase &db) { prepareFile(db, options); })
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
        const auto select = [key, kind, last = m_last](QSqlDatabase &db) {
            LastLarge previous = std::exchange(*last, LastLarge{});
            QSqlQuery query(db);
            query.setForwardOnly(true);
            SqliteWorker::prepare(query, QStringLiteral("SELECT kind, value FROM preferences WHERE key = ?"));
            query.addBindValue(key);
            SqliteWorker::exec(query);
            Row r;
            if (query.next()) {
                r.found = true;
                const QByteArray stored = query.value(0).toString().toLatin1();
                r.kind = stored.isEmpty() ? 0 : stored.at(0);
                r.value = query.value(1).toByteArray();
            }
            query.finish();
            // Decompressed here, on the store's thread, and only for a caller that asked for a string.
            if (r.kind == kCompressedString && kind == kString) {
                if (!previous.stored.isEmpty() && r.value == previous.stored) {
                    r.value = previous.text;
                } else {
                    QByteArray stored = std::move(r.value);
                    r.value = decompress(stored, key);
                    *last = LastLarge{r.value, std::move(stored)};
                }
                r.kind = kString;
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
        const Options options = m_options;
        const auto upsert = [key, kind, value, options, last = m_last](QSqlDatabase &db) {
            const LastLarge previous = std::exchange(*last, LastLarge{});
            char storedKind = kind;
            QByteArray stored = value;
            if (kind == kString && options.compressFromBytes > 0 && value.size() >= options.compressFromBytes) {
                // The very text of the previous write (shared, so unchanged) is compressed already.
                const bool again = !previous.stored.isEmpty() && previous.text.constData() == value.constData() &&
                                   previous.text.size() == value.size();
                QByteArray compressed = again ? previous.stored : compress(value, options.compressionLevel);
                if (compressed.size() < value.size()) {
                    stored = std::move(compressed);
                    storedKind = kCompressedString;
                    if (!again)
                        *last = LastLarge{value, stored};
                }
            }
            QSqlQuery query(db);
            SqliteWorker::prepare(query, QStringLiteral("INSERT INTO preferences(key, kind, value) VALUES(?, ?, ?) "
                                                        "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, "
                                                        "value = excluded.value"));
            query.addBindValue(key);
            query.addBindValue(QString(QLatin1Char(storedKind)));
            // A null QByteArray would bind as SQL NULL; an empty string is still a string.
            query.addBindValue(stored.isNull() ? QByteArray("", 0) : stored);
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
        const auto erase = [key, last = m_last](QSqlDatabase &db) {
            *last = LastLarge{};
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
