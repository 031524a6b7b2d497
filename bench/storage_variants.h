#pragma once

#include "sqlite_preference_store.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The preference store's settings compared side by side in one run. Variant 0 is the store as it was
// before large values were compressed (values as they are, SQLite's default page size, no memory map);
// the others add one step at a time; 4 is the store's default.
namespace StorageVariants {

constexpr int count = 6;
// The store as it is by default.
constexpr int standard = 4;

inline SqlitePreferenceStore::Options options(int variant)
{
    SqlitePreferenceStore::Options o;
    switch (variant) {
    case 0:
        o.compressFromBytes = 0;
        o.newFilePageSize = 0;
        break;
    case 1:
        o.compressFromBytes = 0;
        break;
    case 2:
        o.compressFromBytes = 0;
        o.newFilePageSize = 0;
        o.mmapBytes = 256 * 1024 * 1024;
        break;
    case 3:
        o.newFilePageSize = 0;
        break;
    case 5:
        o.mmapBytes = 256 * 1024 * 1024;
        break;
    default:
        break;
    }
    return o;
}

inline const char *label(int variant)
{
    static const char *const labels[] = {"before: plain, 4 KB pages",  "plain, 64 KB pages",
                                         "plain, 4 KB pages, mmap",    "zstd, 4 KB pages",
                                         "default: zstd, 64 KB pages", "zstd, 64 KB pages, mmap"};
    return labels[variant];
}

// Bytes a key's value takes in the file, read through a connection of its own.
inline qint64 storedBytes(const QString &path, const QString &key)
{
    qint64 bytes = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-inspect"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT length(value) FROM preferences WHERE key = ?"));
            q.addBindValue(key);
            if (q.exec() && q.next())
                bytes = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-inspect"));
    return bytes;
}

// The process's write counters (/proc/self/io): bytes handed to write() (every file, WAL included) and
// bytes the kernel counted as going to the disk.
struct WriteCounters {
    qint64 written = 0; // wchar
    qint64 toDisk = 0;  // write_bytes
};

inline WriteCounters writeCounters()
{
    WriteCounters c;
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly))
        return c;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            c.written = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("write_bytes:"))
            c.toDisk = line.mid(12).trimmed().toLongLong();
    }
    return c;
}

// A key's value as stored (compressed or not), read through a connection of its own.
inline QByteArray storedValue(const QString &path, const QString &key)
{
    QByteArray value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-value"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT value FROM preferences WHERE key = ?"));
            q.addBindValue(key);
            if (q.exec() && q.next())
                value = q.value(0).toByteArray();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-value"));
    return value;
}

} // namespace StorageVariants
