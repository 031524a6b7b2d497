#pragma once

#include "secret_store.h"

// Secrets in the platform's credential store through QtKeychain: Secret Service on Linux, Credential
// Manager on Windows, Keychain on macOS. Its plain-text fallback stays off: without a reachable store
// every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Rukka Books"));

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray secret) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
