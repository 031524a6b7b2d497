#pragma once

#include "preference_store.h"
#include "sqlite_worker.h"

#include <memory>

// The preference store as one table in its own SQLite file (WAL, synchronous FULL): every write is one
// transaction, so a document is either wholly written or not at all, even through a crash.
class SqlitePreferenceStore final : public PreferenceStore {
public:
    explicit SqlitePreferenceStore(QString filePath);

    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) override;
    QCoro::Task<void> setUtf8(QString key, QByteArray value) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<void> setBool(QString key, bool value) override;
    QCoro::Task<void> remove(QString key) override;

    void close() { m_worker.close(); }
    static QString defaultFileName() { return QStringLiteral("rukkabooks_preferences.sqlite"); }

private:
    QCoro::Task<std::optional<QByteArray>> read(QString key, char kind);
    QCoro::Task<void> write(QString key, char kind, QByteArray value);

    SqliteWorker m_worker;
};
