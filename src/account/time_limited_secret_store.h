#pragma once

#include "secret_store.h"

#include <chrono>
#include <functional>
#include <memory>

// Puts a time limit on every operation of another secret store. A desktop keyring can leave a request
// unanswered for ever (a locked or hung Secret Service), and start-up must not wait on it. An operation
// that runs out of time fails as an unreachable store does, so the session then lasts for this run only.
// The late operation is left to finish on its own and its answer is dropped; later operations of the run
// fail at once.
class TimeLimitedSecretStore final : public SecretStore {
public:
    TimeLimitedSecretStore(std::unique_ptr<SecretStore> inner, std::chrono::milliseconds limit);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray secret) override;
    QCoro::Task<void> remove(QString key) override;

private:
    using Operation = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    QCoro::Task<std::optional<QByteArray>> limited(Operation operation, const char *what);

    // Shared with operations still running after their caller gave up on them.
    std::shared_ptr<SecretStore> m_inner;
    std::chrono::milliseconds m_limit;
    bool m_timedOut = false;
};
