/*
 * Turns the keychain library's signal-driven jobs into coroutines that return a value or throw.
 * Each operation builds a job in its own frame, hands it to the shared wait, and inspects the
 * job's error only afterwards. Errors become SecretStoreError, except a missing entry, which is a
 * normal result for reading and removing.
 */
#include "keychain_secret_store.h"

#include "change_notifier.h"

#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Starts the job and waits for its end. The job may end before the wait begins, so the flag is what
// counts, not the notification.
QCoro::Task<void> run(QKeychain::Job &job)
{
    bool finished = false;
    ChangeNotifier ended(&job);
    // Connected before the start, so that a job ending at once still sets the flag.
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished, &ended] {
        finished = true;
        ended.notify();
    });
    job.start();
    while (!finished)
        co_await ended.wait();
}

[[noreturn]] void fail(const QKeychain::Job &job, const char *what)
{
    throw SecretStoreError(std::string(what) + ": " + job.errorString().toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    // The job lives in this coroutine's frame; deleting itself after finishing would free memory
    // it does not own.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    co_await run(job);
    // Tested before the general error check, so an absent key gives no value instead of an
    // exception.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        fail(job, "reading a secret failed");
    co_return job.binaryData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QByteArray secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setBinaryData(secret);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        fail(job, "storing a secret failed");
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    co_await run(job);
    // A missing entry passes, so removing a key twice succeeds both times.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        fail(job, "removing a secret failed");
}
