#pragma once

#include "date_time.h"

#include <QString>
#include <optional>

// One queued local change, as read from the outbox.
struct SyncOutboxData {
    qint64 id = 0;
    QString idempotencyKey;
    QString entityType;
    QString operation;
    QString payloadJson;
    qint64 retryCount = 0;
    std::optional<QString> lastError;
    DateTime createdAt; // whole seconds, UTC

    friend bool operator==(const SyncOutboxData &, const SyncOutboxData &) = default;
};

// The one row of the pull position.
struct SyncStateData {
    qint64 id = 1;
    QString deviceId;
    qint64 serverCursor = 0;
    std::optional<DateTime> lastPulledAt; // whole seconds, UTC
    std::optional<DateTime> lastPushedAt;

    friend bool operator==(const SyncStateData &, const SyncStateData &) = default;
};
