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

// Whose pull position: the signed-in user and the business the server's changes belong to.
struct CursorOwner {
    QString userId;
    QString tenantId;

    friend bool operator==(const CursorOwner &, const CursorOwner &) = default;
};

// Where a user's pulls of one business stand. While catching up (a first pull on this machine) the
// pull asks for this machine's own changes too.
struct PullPosition {
    qint64 cursor = 0;
    bool caughtUp = false;

    friend bool operator==(const PullPosition &, const PullPosition &) = default;
};

// A queued change the server refused: kept out of the push and shown to the user.
struct RefusedChange {
    qint64 id = 0;
    QString entityType;
    QString operation;
    QString payloadJson;
    DateTime createdAt; // when the change was made, whole seconds, UTC
    DateTime refusedAt;
    QString reason;

    friend bool operator==(const RefusedChange &, const RefusedChange &) = default;
};
