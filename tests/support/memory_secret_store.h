#pragma once

#include "secret_store.h"

#include <QHash>

// Secrets in memory, for tests. When unavailable, every operation fails as a platform store without a
// backend does.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray secret) override;
    QCoro::Task<void> remove(QString key) override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    void put(const QString &key, const QByteArray &secret) { m_secrets.insert(key, secret); }
    std::optional<QByteArray> peek(const QString &key) const;
    bool isEmpty() const { return m_secrets.isEmpty(); }
    const QHash<QString, QByteArray> &all() const { return m_secrets; }

private:
    void check(const char *what) const;

    QHash<QString, QByteArray> m_secrets;
    bool m_unavailable = false;
};
