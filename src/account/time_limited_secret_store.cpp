#include "time_limited_secret_store.h"

#include "change_notifier.h"

#include <QDeadlineTimer>
#include <QObject>
#include <exception>

namespace {

// What an operation ended with. Shared by the operation and its caller, so either may go first.
struct Outcome {
    bool finished = false;
    std::optional<QByteArray> value;
    std::exception_ptr error;
    QObject context;
    ChangeNotifier notifier{&context};
};

// Runs the operation to its end, whoever still waits for it.
QCoro::Task<void> runDetached(std::shared_ptr<Outcome> outcome,
                              std::function<QCoro::Task<std::optional<QByteArray>>()> operation)
{
    try {
        outcome->value = co_await operation();
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    outcome->notifier.notify();
}

} // namespace

TimeLimitedSecretStore::TimeLimitedSecretStore(std::unique_ptr<SecretStore> inner, std::chrono::milliseconds limit)
    : m_inner(std::move(inner))
    , m_limit(limit)
{
}

QCoro::Task<std::optional<QByteArray>> TimeLimitedSecretStore::limited(Operation operation, const char *what)
{
    // A keyring that let one request run out of time is taken as hung for the rest of the run: waiting
    // the whole limit again at every change of the session would make each one take seconds.
    if (m_timedOut)
        throw SecretStoreError(std::string(what) + ": the keyring did not answer earlier");
    const auto outcome = std::make_shared<Outcome>();
    runDetached(outcome, std::move(operation));
    const QDeadlineTimer deadline(m_limit);
    while (!outcome->finished && !deadline.hasExpired()) {
        const std::chrono::milliseconds remaining(deadline.remainingTime());
        co_await outcome->notifier.wait(remaining);
    }
    if (!outcome->finished) {
        m_timedOut = true;
        throw SecretStoreError(std::string(what) + ": the keyring did not answer in time");
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::optional<QByteArray>(outcome->value);
}

QCoro::Task<std::optional<QByteArray>> TimeLimitedSecretStore::read(QString key)
{
    const Operation operation = [inner = m_inner, key]() { return inner->read(key); };
    co_return co_await limited(operation, "reading a secret failed");
}

QCoro::Task<void> TimeLimitedSecretStore::write(QString key, QByteArray secret)
{
    const Operation operation = [inner = m_inner, key, secret]() -> QCoro::Task<std::optional<QByteArray>> {
        co_await inner->write(key, secret);
        co_return std::nullopt;
    };
    co_await limited(operation, "storing a secret failed");
}

QCoro::Task<void> TimeLimitedSecretStore::remove(QString key)
{
    const Operation operation = [inner = m_inner, key]() -> QCoro::Task<std::optional<QByteArray>> {
        co_await inner->remove(key);
        co_return std::nullopt;
    };
    co_await limited(operation, "removing a secret failed");
}
