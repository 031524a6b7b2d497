/*
 * Feeds fuzzer input through the reader for a page of pulled changes, then gives each change's
 * payload to the decoder for its entity type. Whatever a decoder accepts is written as JSON,
 * parsed and decoded again, and must equal the first result. Input that a reader refuses with
 * DecodeError is a normal outcome and ends quietly.
 */
#include "fuzz_support.h"
#include "json_read.h"
#include "ledger_codec.h"
#include "pos_codec.h"
#include "sync_replies.h"

// A page of the server's changes, and each change's payload through the reader its store uses. A record
// a store takes must write into a document and read back as itself.
namespace {

// Takes the decoder as a parameter so that parties, ledger entries and cash entries share one
// check. It needs Record to have operator== and an overload of LedgerCodec::toJson.
template <class Record, class Read>
void readBack(const Record &record, Read read)
{
    // Goes through text instead of comparing JSON objects, so the writer's output must itself be
    // parseable.
    const std::optional<json::value> written = Json::parse(Json::write(LedgerCodec::toJson(record)));
    Fuzz::check(written && written->is_object(), "a written record is not a JSON object");
    Fuzz::check(read(written->get_object()) == record, "a received record reads back different");
}

void applyChange(const SyncReplies::PulledChange &change)
{
    // Types not listed below fall through without a check.
    const QString &type = change.entityType;
    const json::object &payload = change.payload;
    try {
        if (type == QLatin1String("party")) {
            readBack(LedgerCodec::partyFromJson(payload), LedgerCodec::partyFromJson);
        } else if (type == QLatin1String("ledger_tx")) {
            readBack(LedgerCodec::entryFromJson(payload), LedgerCodec::entryFromJson);
        } else if (type == QLatin1String("cash_entry")) {
            readBack(LedgerCodec::cashFromJson(payload), LedgerCodec::cashFromJson);
        } else if (type == QLatin1String("pos_category")) {
            // The POS readers can also decline a payload by returning an empty optional, and then
            // there is nothing to compare. That is why these two types do not use readBack().
            if (const std::optional<PosCategory> category = PosCodec::categoryFromRemote(payload)) {
                const std::optional<json::value> written = Json::parse(Json::write(PosCodec::toJson(*category)));
                // Compares optionals, so a second read that comes back empty fails as well.
                Fuzz::check(written && PosCodec::categoryFromRemote(written->get_object()) == category,
                            "a received category reads back different");
            }
        } else if (type == QLatin1String("pos_item")) {
            if (const std::optional<PosItem> item = PosCodec::itemFromRemote(payload)) {
                const std::optional<json::value> written = Json::parse(Json::write(PosCodec::toJson(*item)));
                Fuzz::check(written && PosCodec::itemFromRemote(written->get_object()) == item,
                            "a received item reads back different");
            }
        }
    } catch (const JsonRead::DecodeError &) {
        // Refused by its store and passed over.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::optional<json::object> reply = Fuzz::decodeReply(data, size);
    if (!reply)
        return 0;
    SyncReplies::PullPage page;
    try {
        // The reply is moved into the reader and must not be used after this.
        page = SyncReplies::readPullPage(std::move(*reply));
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    // Each change handles its own refusal inside applyChange(), so one bad payload does not stop
    // the rest of the page from being tested.
    for (const SyncReplies::PulledChange &change : page.changes) {
        Fuzz::check(!change.entityType.isEmpty(), "a change without a type");
        applyChange(change);
    }
    return 0;
}
