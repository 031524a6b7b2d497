/*
 * Holds secrets in a map behind an availability check. The three store operations run the check
 * first, so a failure leaves the map untouched; peek skips it.
 */
#include "memory_secret_store.h"

void MemorySecretStore::check(const char *what) const
{
    if (m_unavailable)
        throw SecretStoreError(std::string(what) + ": no secret store available");
}

std::optional<QByteArray> MemorySecretStore::peek(const QString &key) const
{
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString key)
{
    check("reading a secret failed");
    co_return peek(key);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QByteArray secret)
{
    check("storing a secret failed");
    m_secrets.insert(key, secret);
    // Without a co_await in the body, this makes the function a coroutine, so an exception from
    // check reaches the caller through the task.
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    check("removing a secret failed");
    m_secrets.remove(key);
    co_return;
}
