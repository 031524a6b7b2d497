#include "fuzz_support.h"
#include "json_read.h"
#include "sync_replies.h"

#include <boost/json/array.hpp>

// The reply to a push: only keys the reply names as applied can be confirmed, and only those it names as
// refused leave the queue that way, each with a reason a list row can show.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<json::object> reply = Fuzz::decodeReply(data, size);
    if (!reply)
        return 0;
    SyncReplies::PushResults results;
    try {
        results = SyncReplies::readPushResults(*reply);
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    const json::value *list = JsonRead::find(*reply, "results");
    const size_t named = list && list->is_array() ? list->get_array().size() : 0;
    Fuzz::check(size_t(results.confirmed.size() + results.refused.size()) <= named, "more outcomes than results");
    for (const SyncReplies::Refusal &refusal : results.refused)
        Fuzz::check(!refusal.reason.isEmpty() && refusal.reason.size() <= 500, "a refusal's reason out of bounds");
    return 0;
}
