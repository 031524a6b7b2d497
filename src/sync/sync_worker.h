#pragma once

#include "api_client.h"
#include "change_notifier.h"
#include "clock.h"
#include "sync_functions.h"
#include "uuid_source.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Timing of the worker; tests shorten the period and replace the back-off wait and its jitter.
struct SyncWorkerOptions {
    std::chrono::milliseconds interval{30000};
    // The back-off wait; none: a timer on the event loop.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay;
    // The back-off's extra milliseconds; none: the system's generator.
    RandomBelow random;
};

// Keeps the machine and the server in step in the background. One pass sends what the outbox holds
// (a batch at a time), then reads the server's changes from where the last pass stopped. The worker knows
// the database and the stores only through SyncFunctions, so a pass can be tested against canned replies.
// Passes are serialised by one flag held through the back-off wait: a slow or failing server slows the
// passes down instead of stacking them up. Failures are never shown; the next pass is the retry.
//
// At exit: dispose(), make the API client give up its requests, then wait for whenIdle() before anything
// the functions use goes away.
class SyncWorker : public QObject {
    Q_OBJECT
public:
    using Options = SyncWorkerOptions;
    // The most changes one push sends.
    static constexpr int kBatchLimit = 200;

    SyncWorker(ApiClient &api, SyncFunctions functions, const Clock &clock, UuidSource &uuids, Options options = {},
               QObject *parent = nullptr);
    ~SyncWorker() override;

    // (Re)starts the periodic timer and starts a pass at once without waiting for it.
    void start();
    // One guarded pass: returns at once while another pass or its back-off wait runs. Never throws.
    QCoro::Task<void> tick();
    // The two halves of a pass; each throws when it fails.
    QCoro::Task<void> pushPending();
    QCoro::Task<void> pullRemote();
    // Stops the timer and cuts a back-off wait short; later ticks do nothing.
    void dispose();
    // While held, ticks do nothing (a pass under way still ends, a back-off wait at once); used while the
    // data files are copied or replaced.
    void setHeld(bool held)
    {
        m_held = held;
        if (held)
            m_wake.notify();
    }
    // Completes when no pass is running, or after `limit`; true when none is.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit);

    bool inFlight() const { return m_inFlight; }
    bool held() const { return m_held; }
    int failureCount() const { return m_failures; }
    bool timerActive() const { return m_timer.isActive(); }
    bool disposed() const { return m_disposed; }
    // When the last pass that succeeded ended (UTC); none before the first.
    std::optional<DateTime> lastSuccess() const { return m_lastSuccess; }

    // The push body of a batch: "batch_id", "client_timestamp", then "mutations" in queue order.
    json::object pushRequest(const QList<OutboxMutation> &batch);

Q_SIGNALS:
    // The in-flight flag or the failure count changed.
    void stateChanged();

private:
    using Request = std::function<QCoro::Task<json::object>()>;
    // Makes the request; after a 401 refreshes the token once and repeats it once.
    QCoro::Task<json::object> withTokenRefresh(Request request);
    QCoro::Task<void> wait(std::chrono::milliseconds delay);
    QString sessionScope() const;

    ApiClient &m_api;
    SyncFunctions m_functions;
    const Clock &m_clock;
    UuidSource &m_uuids;
    Options m_options;
    QTimer m_timer;
    bool m_inFlight = false;
    bool m_disposed = false;
    bool m_held = false;
    int m_failures = 0;
    ChangeNotifier m_wake{this};
    ChangeNotifier m_idle{this};
    std::optional<DateTime> m_lastSuccess;
    // The last push took a full batch, so more changes are queued.
    bool m_pushBacklog = false;
};
