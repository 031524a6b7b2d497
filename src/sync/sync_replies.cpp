#include "sync_replies.h"

#include "json_read.h"
#include "numbers.h"

#include <boost/json/array.hpp>
#include <cmath>
#include <limits>

namespace {

// The cursor a page names: an integer, or the integer part of another number. No value for anything
// else, and for a number beyond 64 bits.
std::optional<qint64> cursorOf(const json::value *v)
{
    if (!v)
        return std::nullopt;
    if (v->is_int64())
        return v->get_int64();
    if (v->is_uint64()) {
        if (v->get_uint64() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v->get_uint64());
    }
    if (v->is_double())
        return Numbers::roundToInt64(std::trunc(v->get_double()));
    return std::nullopt;
}

// The text form of a change's type; no value when it is absent or null, or holds a number too large
// to write (1e400), which would otherwise fail every pull of its page.
std::optional<QString> typeText(const json::value *v)
{
    if (!v || v->is_null())
        return std::nullopt;
    if (v->is_string())
        return Json::toQString(v->get_string());
    try {
        return QString::fromStdString(Json::write(*v));
    } catch (const Json::WriteError &) {
        return std::nullopt;
    }
}

bool confirms(const QString &status)
{
    return status == QLatin1String("APPLIED") || status == QLatin1String("DEDUPLICATED");
}

// What the server said of a refused change, as text for the user to read; a reason that is not text is
// not shown.
QString refusalReason(const json::object &result)
{
    const json::value *reason = result.if_contains("reason");
    if (!reason || !reason->is_string() || reason->get_string().empty())
        return QStringLiteral("The server gave no reason.");
    // A reason is shown in a list row: a page-long one says nothing more.
    constexpr qsizetype kLongest = 500;
    return Json::toQString(reason->get_string()).left(kLongest);
}

} // namespace

namespace SyncReplies {

PushResults readPushResults(const json::object &reply)
{
    PushResults out;
    const json::value *results = JsonRead::find(reply, "results");
    if (!results || results->is_null())
        return out;
    if (!results->is_array())
        throw JsonRead::DecodeError("push reply: \"results\" is not a list");
    try {
        for (const json::value &result : results->get_array()) {
            if (!result.is_object())
                throw JsonRead::DecodeError("push reply: a result is not an object");
            const json::object &o = result.get_object();
            const std::optional<QString> key = JsonRead::optionalString(o, "idempotency_key");
            const std::optional<QString> status = JsonRead::optionalString(o, "status");
            if (key && status && confirms(*status))
                out.confirmed.append(*key);
            else if (key && status && *status == QLatin1String("REJECTED"))
                out.refused.append(Refusal{*key, refusalReason(o)});
        }
    } catch (const JsonRead::DecodeError &e) {
        out.error = e.what();
    }
    return out;
}

PullPage readPullPage(json::object page)
{
    PullPage out;
    out.nextCursor = cursorOf(JsonRead::find(page, "next_cursor"));
    const json::value *more = JsonRead::find(page, "has_more");
    out.hasMore = more && more->is_bool() && more->get_bool();
    json::value *changes = page.if_contains("changes");
    if (!changes || changes->is_null())
        return out;
    if (!changes->is_array())
        throw JsonRead::DecodeError("pull reply: \"changes\" is not a list");
    for (json::value &change : changes->get_array()) {
        if (!change.is_object())
            continue;
        json::object &c = change.get_object();
        const std::optional<QString> type = typeText(c.if_contains("entity_type"));
        json::value *payload = c.if_contains("payload");
        if (!type || type->isEmpty() || !payload || !payload->is_object())
            continue;
        out.changes.push_back(PulledChange{*type, std::move(payload->get_object())});
    }
    return out;
}

} // namespace SyncReplies
