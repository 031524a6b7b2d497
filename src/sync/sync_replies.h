#pragma once

#include "json.h"

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

// The server's answers to a push and to a pull, read into plain values before anything acts on them.
namespace SyncReplies {

// A change the server will not take however often it is sent (status REJECTED), with its reason.
struct Refusal {
    QString idempotencyKey;
    QString reason;
};
// The keys a push reply confirms (status APPLIED or DEDUPLICATED) and those it refuses, in reply order.
// A malformed result ends the reading with `error` set; the results before it still count.
struct PushResults {
    QStringList confirmed;
    QList<Refusal> refused;
    std::optional<std::string> error;
};
// No "results" (or null) confirms nothing; "results" that is not a list throws JsonRead::DecodeError.
PushResults readPushResults(const json::object &reply);

struct PulledChange {
    QString entityType;
    json::object payload;
};
struct PullPage {
    std::optional<qint64> nextCursor;
    bool hasMore = false;
    std::vector<PulledChange> changes; // the well-formed changes, in page order
};
// Changes without a type or an object payload are passed over. "changes" that is neither a list nor
// null throws JsonRead::DecodeError.
PullPage readPullPage(json::object page);

} // namespace SyncReplies
