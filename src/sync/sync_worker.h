#pragma once

#include "api_client.h"
#include "clock.h"
#include "sync_functions.h"
#include "uuid_source.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Brings the server up to date with the machine and the machine with the server. A pass pushes one
// batch of queued changes, deletes those the server confirmed, then pulls the server's changes page by
// page from the stored cursor and hands each to its store. Passes run every 30 seconds and whenever
// asked; they never overlap, and a failed pass holds off the next one by an exponential back-off.
//
// Nothing of a pass reaches the user. Destroy the worker only when no pass is running or after the
// event loop has stopped (a suspended pass is then never resumed); dispose() first.
// How often passes run, and the back-off's wait and random source (tests replace them).
struct SyncWorkerOptions {
    std::chrono::milliseconds interval{30000};
    // The back-off wait; none: a timer on the event loop.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay;
    // The back-off's extra milliseconds; none: the system's generator.
    RandomBelow random;
};

class SyncWorker : public QObject {
    Q_OBJECT
public:
    using Options = SyncWorkerOptions;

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
    // Stops the timer; later ticks do nothing.
    void dispose();

    bool inFlight() const { return m_inFlight; }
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

    ApiClient &m_api;
    SyncFunctions m_functions;
    const Clock &m_clock;
    UuidSource &m_uuids;
    Options m_options;
    QTimer m_timer;
    bool m_inFlight = false;
    bool m_disposed = false;
    int m_failures = 0;
    std::optional<DateTime> m_lastSuccess;
};
