#pragma once

#include "change_notifier.h"
#include "preference_store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <variant>

// The preference store in memory, for tests: faults can be switched on, operations delayed or held
// until released, and every write is logged in order.
class MemoryPreferenceStore final : public QObject, public PreferenceStore {
    Q_OBJECT
public:
    struct Write {
        QString key;
        std::optional<QByteArray> value; // no value for a removal
    };

    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) override;
    QCoro::Task<void> setUtf8(QString key, QByteArray value) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<void> setBool(QString key, bool value) override;
    QCoro::Task<void> remove(QString key) override;

    // Direct access for tests, bypassing faults and delays.
    void put(const QString &key, const QByteArray &utf8) { m_values.insert(key, utf8); }
    void putBool(const QString &key, bool value) { m_values.insert(key, value); }
    std::optional<QByteArray> peek(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }
    const QList<Write> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }

    // Faults and timing.
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    // Writes to keys that start with `prefix` fail; an empty prefix switches this off.
    void setFailWritesForPrefix(const QString &prefix) { m_failPrefix = prefix; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    // While held, reads wait until released.
    void holdReads(bool held);
    int pendingReads() const { return m_pendingReads; }

private:
    template <typename T>
    QCoro::Task<std::optional<T>> read(QString key);
    QCoro::Task<void> waitWhileHeld();
    QCoro::Task<void> pause();
    QCoro::Task<void> beforeWrite(const QString &key);

    QHash<QString, std::variant<QByteArray, bool>> m_values;
    QList<Write> m_writes;
    bool m_failReads = false;
    bool m_failWrites = false;
    QString m_failPrefix;
    int m_delayMs = 0;
    bool m_readsHeld = false;
    ChangeNotifier m_readsReleased{this};
    int m_pendingReads = 0;
};
