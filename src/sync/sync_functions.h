#pragma once

#include "outbox_mutation.h"
#include "sync_rows.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

// What the sync worker needs from the rest of the application, as plain functions, so that it knows
// neither the database nor the stores. makeSyncFunctions() builds them from the real objects.
struct SyncFunctions {
    // The oldest queued changes, at most one batch, in queue order.
    std::function<QCoro::Task<QList<OutboxMutation>>()> loadPending;
    // Removes the queued change the server confirmed.
    std::function<QCoro::Task<void>(QString idempotencyKey)> markPushed;
    // Where the signed-in user's pulls of this business stand (cursor 0, not caught up, when never).
    std::function<QCoro::Task<PullPosition>()> readCursor;
    // Stores the position after a page; may finish storing in the background (see settleCursor).
    std::function<QCoro::Task<void>(PullPosition position)> saveCursor;
    // Takes a change the server refused out of the push queue, keeping it with the reason for the user.
    // None: it stays queued.
    std::function<QCoro::Task<void>(QString idempotencyKey, QString reason)> markRefused;
    // Hands one pulled change to the store that owns its kind of record; other kinds are ignored.
    std::function<QCoro::Task<void>(QString entityType, json::object payload)> applyRemote;
    // True when a new access token was obtained.
    std::function<QCoro::Task<bool>()> refreshToken;
    // Whether pulled changes may be applied now: the server sends the sign-in business's changes, so
    // they are taken only while that business is current. None: always.
    std::function<bool()> pullAllowed;
    // Who the pass works for (user and business); a pass whose session changes stops applying pulled
    // changes, which belong to the session it started with. None: never checked.
    std::function<QString()> sessionScope;
    // Completes once every cursor handed to saveCursor is stored; a pull ends with it. None: saveCursor
    // stores at once.
    std::function<QCoro::Task<void>()> settleCursor;
};
