#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// The platform's store could not be reached or refused the operation.
struct SecretStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where secrets (the session's tokens) live instead of a file: the platform's credential store.
// Every operation throws SecretStoreError when the store cannot do it.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // No value when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QByteArray secret) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};
